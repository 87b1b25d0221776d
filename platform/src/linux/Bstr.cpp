// BSTR strings and task memory.

#include "platform/Bstr.h"

#include <cstring>
#include <limits>

#include "Allocation.h"

namespace {

// Block layout, as drawn in Bstr.h: 8 bytes of header (the last 4 of them the byte length),
// the characters, a 0 WCHAR.
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kLengthOffset = 4;
// The largest byte length the 32-bit prefix can describe with room for header and terminator.
constexpr std::size_t kMaxBytes = std::numeric_limits<UINT>::max() - kHeaderBytes - sizeof(WCHAR);

unsigned char* BlockOf(BSTR bstr) { return reinterpret_cast<unsigned char*>(bstr) - kHeaderBytes; }

UINT StoredByteLength(BSTR bstr) {
  UINT bytes = 0;
  std::memcpy(&bytes, BlockOf(bstr) + kLengthOffset, sizeof bytes);
  return bytes;
}

// A new BSTR of `bytes` bytes copied from `source` (zero-filled when null), terminated.
BSTR AllocateBytes(const void* source, std::size_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  // Without a source the block comes zeroed from calloc, which knows when fresh pages are zero
  // already: a large string to be written by its caller is not written twice.
  const std::size_t blockBytes = kHeaderBytes + bytes + sizeof(WCHAR);
  auto* block = static_cast<unsigned char*>(
      source != nullptr ? platform_internal::Allocate(blockBytes, platform_internal::BlockKind::Bstr)
                        : platform_internal::AllocateZeroed(blockBytes, platform_internal::BlockKind::Bstr));
  if (block == nullptr) return nullptr;
  const UINT length = static_cast<UINT>(bytes);
  std::memset(block, 0, kLengthOffset);
  std::memcpy(block + kLengthOffset, &length, sizeof length);
  unsigned char* text = block + kHeaderBytes;
  if (source != nullptr) std::memmove(text, source, bytes);
  text[bytes] = 0;
  text[bytes + 1] = 0;
  return reinterpret_cast<BSTR>(text);
}

std::size_t TerminatedLength(const OLECHAR* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

extern "C" BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  return AllocateBytes(psz, TerminatedLength(psz) * sizeof(OLECHAR));
}

extern "C" BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  return AllocateBytes(strIn, static_cast<std::size_t>(ui) * sizeof(OLECHAR));
}

extern "C" BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocateBytes(psz, len); }

extern "C" INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (pbstr == nullptr) return FALSE;
  // Allocate before freeing: the source may lie inside the old string.
  BSTR fresh = SysAllocStringLen(psz, len);
  if (fresh == nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

extern "C" INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  const std::size_t length = psz == nullptr ? 0 : TerminatedLength(psz);
  if (length > kMaxBytes / sizeof(OLECHAR)) return FALSE;
  return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(length));
}

extern "C" void SysFreeString(BSTR bstrString) {
  if (bstrString == nullptr) return;
  platform_internal::Free(BlockOf(bstrString), platform_internal::BlockKind::Bstr);
}

extern "C" UINT SysStringLen(BSTR pbstr) {
  if (pbstr == nullptr) return 0;
  return StoredByteLength(pbstr) / sizeof(OLECHAR);
}

extern "C" UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  return StoredByteLength(bstr);
}

extern "C" LPVOID CoTaskMemAlloc(SIZE_T cb) {
  // A request for 0 bytes still gives a distinct block the caller frees as any other.
  return platform_internal::Allocate(cb, platform_internal::BlockKind::TaskMemory);
}

extern "C" LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (pv == nullptr) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    platform_internal::Free(pv, platform_internal::BlockKind::TaskMemory);
    return nullptr;
  }
  return platform_internal::Reallocate(pv, cb);
}

extern "C" void CoTaskMemFree(LPVOID pv) { platform_internal::Free(pv, platform_internal::BlockKind::TaskMemory); }
