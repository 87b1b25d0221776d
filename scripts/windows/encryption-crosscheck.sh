#!/usr/bin/env bash
# The encryption cross-check of the Windows build: what its EncryptPassword and its session
# compute under Wine, checked on the Linux side by the openssl command, as the receiving side
# of the product would check it.
#   scripts/windows/encryption-crosscheck.sh <build folder>
# Run by scripts/test-windows.sh after ctest, in the same Wine prefix (WINEPREFIX and the rest
# set). For each key of 512, 1024, 2048 and 4096 bits (made by make-test-keys.sh):
#   - passwords of 57 and 58 characters: every block of the text is byte for byte openssl's raw
#     PKCS#1 v1.5 signature (block type 1, no digest) of the same plain bytes, and
#     `openssl pkeyutl -verifyrecover` of the blocks gives back the password's UTF-16LE bytes
#     and terminator;
#   - a block type 2 made with the public key opens with `openssl pkeyutl -decrypt`;
#   - key files the module must refuse (cut, truncated, with a byte after the key, PKCS#8, PEM,
#     SubjectPublicKeyInfo, the public key) give E_FAIL and no text.
# A check that needs what Wine's bcrypt lacks is reported as skipped with the reason the
# program gives. Exits non-zero when any check that ran failed.
set -euo pipefail
build=${1:?usage: encryption-crosscheck.sh <build folder>}
program=$build/tests/manager/windows/encryption_crosscheck.exe
keys=$build/test-keys
scripts/windows/make-test-keys.sh "$keys"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0 failed=0 skipped=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "encryption cross-check FAILED: $*"; }
skip() { skipped=$((skipped + 1)); echo "encryption cross-check skipped: $*"; }

windows_path() { winepath -w "$1" 2>/dev/null; }
password_of() {
  local n=$1 i text=""
  for ((i = 0; i < n; i++)); do text+=$(printf "\\x$(printf %x $((97 + i % 26)))"); done
  printf '%s' "$text"
}
# EncryptPassword by the Windows build: "<hresult> <text> <unavailable reason>" lines in $work/out.
encrypt() {  # <private key> <public key> <password>
  rm -f "$work/out"
  wine "$program" password "$(windows_path "$1")" "$(windows_path "$2")" "$3" "$(windows_path "$work")\\out" \
    >/dev/null 2>&1 </dev/null || true
  tr -d '\r' <"$work/out" 2>/dev/null || true
}
field() { sed -n "s/^$1 //p"; }

for bits in 512 1024 2048 4096; do
  dir=$keys/keys$bits
  block_bytes=$((bits / 8))
  plain_block=$((block_bytes - 11))

  for length in 57 58; do
    password=$(password_of "$length")
    what="$bits-bit key, $length characters"
    result=$(encrypt "$dir/private.der" "$dir/public.der" "$password")
    hresult=$(field hresult <<<"$result")
    text=$(field text <<<"$result")
    reason=$(field unavailable <<<"$result")
    if [[ -n $reason ]]; then
      skip "$what: $reason"
      continue
    fi
    if [[ $hresult != 0x00000000 ]]; then
      fail "$what: EncryptPassword answered ${hresult:-nothing}"
      continue
    fi
    { printf '%s' "$password" | iconv -f ASCII -t UTF-16LE; printf '\0\0'; } >"$work/plain"
    plain_bytes=$(stat -c %s "$work/plain")
    blocks=$(((plain_bytes + plain_block - 1) / plain_block))
    if [[ ! $text =~ ^[0-9A-F]+$ ]] || ((${#text} != 2 * block_bytes * blocks)); then
      fail "$what: ${#text} characters, not $((2 * block_bytes * blocks)) upper-case hex digits"
      continue
    fi
    rm -f "$work"/slice.* "$work/recovered"
    split -b "$plain_block" -a 4 -d "$work/plain" "$work/slice."
    index=0 same=yes
    for slice in "$work"/slice.*; do
      hex=${text:$((index * 2 * block_bytes)):$((2 * block_bytes))}
      # (Each pair of digits as a \xHH escape of printf's format: the bytes, zeros included.)
      printf "$(sed 's/../\\x&/g' <<<"$hex")" >"$work/block"
      # openssl's own block of the same bytes (pkeyutl signs at most 64 bytes without a digest;
      # the older rsautl signs any block the key holds, alike).
      if (($(stat -c %s "$slice") <= 64)); then
        openssl pkeyutl -sign -keyform DER -inkey "$dir/private.der" -pkeyopt rsa_padding_mode:pkcs1 \
          -in "$slice" -out "$work/expected"
      else
        openssl rsautl -sign -keyform DER -inkey "$dir/private.der" -in "$slice" -out "$work/expected" 2>/dev/null
      fi
      cmp -s "$work/block" "$work/expected" || same=no
      openssl pkeyutl -verifyrecover -pubin -keyform DER -inkey "$dir/public.der" -pkeyopt rsa_padding_mode:pkcs1 \
        -in "$work/block" >>"$work/recovered" 2>/dev/null || same=no
      index=$((index + 1))
    done
    if [[ $same == yes ]] && cmp -s "$work/recovered" "$work/plain"; then
      pass
    else
      fail "$what: the blocks are not openssl's, or do not give the password back"
    fi
  done

  # Block type 2 with the public key, opened by openssl with the private key.
  rm -f "$work/type2" "$work/opened"
  if wine "$program" type2 "$(windows_path "$dir/public.der")" "$(windows_path "$dir/plain.bin")" \
    "$(windows_path "$work")\\type2" >/dev/null 2>&1 </dev/null &&
    openssl pkeyutl -decrypt -keyform DER -inkey "$dir/private.der" -pkeyopt rsa_padding_mode:pkcs1 \
      -in "$work/type2" -out "$work/opened" 2>/dev/null &&
    cmp -s "$work/opened" "$dir/plain.bin"; then
    pass
  else
    fail "$bits-bit key: the public key's block type 2 does not open with openssl"
  fi
done

# Key files the module refuses: E_FAIL (0x80004005) and no text, on Wine too.
dir=$keys/keys1024
for bad in cut.der truncated.der trailing.der private.p8.der private.pem public.spki.der public.der; do
  result=$(encrypt "$dir/$bad" "$dir/public.der" "secret")
  if [[ $(field hresult <<<"$result") == 0x80004005 && -z $(field text <<<"$result") ]]; then
    pass
  else
    fail "the key file $bad: $(field hresult <<<"$result") '$(field text <<<"$result")' instead of E_FAIL"
  fi
done

echo "encryption cross-check: $passed checks passed, $failed failed, $skipped skipped under Wine"
((failed == 0))
