#!/usr/bin/env bash
# Makes the RSA key files of the Windows build's encryption tests with the openssl command, on
# the Linux side (the tests run under Wine, where there is no openssl), and what openssl itself
# computes with them, for the tests to compare with:
#   scripts/windows/make-test-keys.sh <folder>
# For each size <bits> in 512 1024 2048 4096, <folder>/keys<bits>/ holds
#   private.der public.der          PKCS#1 DER: the key files the module reads
#   private.pem private.p8.der public.spki.der
#                                   the same keys as PEM, PKCS#8 and SubjectPublicKeyInfo
#   truncated.der cut.der trailing.der
#                                   the private key cut to half, its last byte cut, a byte added
#   plain.bin                       six plain bytes ("ab" in UTF-16LE and its terminator)
#   plain.sign.bin                  plain.bin signed raw (PKCS#1 v1.5 block type 1, no digest)
#   plain.type2.bin                 plain.bin encrypted with the public key (block type 2)
#   padding.<kind>.bin              (1024 bits only) blocks exponentiated with the private key
#                                   as they are, whose type-1 padding is good (good: 117 data
#                                   bytes 'x') or wrong (short: seven 0xFF; notff: a 0xFE among
#                                   them; type2: block type 2; nozero: no zero after them)
#   fits.txt fits.hex               the longest password of one block, and its encryption as
#   over.txt over.hex               the module writes it (upper-case hex of the type-1 blocks of
#                                   its UTF-16LE bytes and terminator); one character more
# Keys already made are kept: remove the folder to make new ones.
set -euo pipefail
folder=${1:?usage: make-test-keys.sh <folder>}
mkdir -p "$folder"

# The password of n characters the tests use: a, b, ... z, a, ...
password_of() {
  local n=$1 i text=""
  for ((i = 0; i < n; i++)); do text+=$(printf "\\x$(printf %x $((97 + i % 26)))"); done
  printf '%s' "$text"
}

# The raw PKCS#1 v1.5 signature (block type 1, no digest) of file $2 with key $1 into $3.
# pkeyutl takes at most 64 bytes without a digest ("too long to be a hash"); the older rsautl,
# which OpenSSL 3 keeps, pads and signs any block that fits the key, with the same result.
raw_sign() {
  if (($(stat -c %s "$2") <= 64)); then
    openssl pkeyutl -sign -keyform DER -inkey "$1" -pkeyopt rsa_padding_mode:pkcs1 -in "$2" -out "$3"
  else
    openssl rsautl -sign -keyform DER -inkey "$1" -in "$2" -out "$3" 2>/dev/null
  fi
}

# The module's text for a password with the private key $1 and plain block size $2.
encrypt_like_the_module() {
  local key=$1 plain_block=$2 text=$3 work
  work=$(mktemp -d)
  # UTF-16LE code units and the two bytes of the terminator.
  { printf '%s' "$text" | iconv -f ASCII -t UTF-16LE; printf '\0\0'; } >"$work/plain"
  split -b "$plain_block" -a 4 -d "$work/plain" "$work/block."
  for block in "$work"/block.*; do
    raw_sign "$key" "$block" "$block.sig"
    od -An -v -tx1 "$block.sig" | tr -d ' \n' | tr a-f A-F
  done
  rm -r "$work"
}

for bits in 512 1024 2048 4096; do
  dir=$folder/keys$bits
  [[ -f $dir/over.hex ]] && continue
  rm -rf "$dir"
  mkdir -p "$dir"
  openssl genrsa -traditional -out "$dir/private.pem" "$bits" 2>/dev/null
  openssl rsa -in "$dir/private.pem" -outform DER -traditional -out "$dir/private.der" 2>/dev/null
  openssl rsa -in "$dir/private.pem" -RSAPublicKey_out -outform DER -out "$dir/public.der" 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$dir/private.pem" -outform DER -out "$dir/private.p8.der"
  openssl rsa -in "$dir/private.pem" -pubout -outform DER -out "$dir/public.spki.der" 2>/dev/null

  size=$(stat -c %s "$dir/private.der")
  head -c $((size / 2)) "$dir/private.der" >"$dir/truncated.der"
  head -c $((size - 1)) "$dir/private.der" >"$dir/cut.der"
  { cat "$dir/private.der"; printf '\0'; } >"$dir/trailing.der"

  printf 'a\0b\0\0\0' >"$dir/plain.bin"
  raw_sign "$dir/private.der" "$dir/plain.bin" "$dir/plain.sign.bin"
  openssl pkeyutl -encrypt -pubin -keyform DER -inkey "$dir/public.der" -pkeyopt rsa_padding_mode:pkcs1 \
    -in "$dir/plain.bin" -out "$dir/plain.type2.bin"

  if ((bits == 1024)); then
    data=$(printf 'x%.0s' $(seq 117))
    ff() { local i; for ((i = 0; i < $1; i++)); do printf '\xff'; done; }
    { printf '\x00\x01'; ff 8; printf '\x00%s' "$data"; } >"$dir/padding.good.raw"
    { printf '\x00\x01'; ff 7; printf '\x00x%s' "$data"; } >"$dir/padding.short.raw"
    { printf '\x00\x01'; ff 3; printf '\xfe'; ff 4; printf '\x00%s' "$data"; } >"$dir/padding.notff.raw"
    { printf '\x00\x02'; printf '\x11%.0s' $(seq 8); printf '\x00%s' "$data"; } >"$dir/padding.type2.raw"
    { printf '\x00\x01'; ff 126; } >"$dir/padding.nozero.raw"
    for raw in "$dir"/padding.*.raw; do
      openssl rsautl -sign -raw -keyform DER -inkey "$dir/private.der" -in "$raw" -out "${raw%.raw}.bin" 2>/dev/null
      rm "$raw"
    done
  fi

  plain_block=$((bits / 8 - 11))
  fits=$(((plain_block - 2) / 2))
  password_of "$fits" >"$dir/fits.txt"
  password_of $((fits + 1)) >"$dir/over.txt"
  # Written last: its presence says the folder is complete.
  encrypt_like_the_module "$dir/private.der" "$plain_block" "$(cat "$dir/fits.txt")" >"$dir/fits.hex"
  encrypt_like_the_module "$dir/private.der" "$plain_block" "$(cat "$dir/over.txt")" >"$dir/over.hex.part"
  mv "$dir/over.hex.part" "$dir/over.hex"
done
