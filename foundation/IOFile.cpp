/*
 * Writes text lines to a file as UTF-16LE or UTF-8 on top of the base file object. Open puts a
 * byte-order mark at the start of a new or truncated file, while OpenRaw leaves the start of the
 * file to the caller. Both line writers gather text and line end in one buffer and hand it to a
 * single Write, so success rests on one byte count.
 */
#include "foundation/IOFile.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/TextConversion.h"

namespace {

const BYTE ByteOrderMark[2] = {0xFF, 0xFE};  // UTF-16 little-endian

bool FileExists(const TStringEx& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

size_t LengthOf(const WCHAR* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Low byte first, whatever the byte order of the machine: 0x20AC is stored as AC 20.
void AppendUtf16(std::vector<BYTE>& out, WCHAR unit) {
  out.push_back(static_cast<BYTE>(unit));
  out.push_back(static_cast<BYTE>(unit >> 8));
}

// UTF-16 to UTF-8 with the system conversion (an unpaired surrogate becomes U+FFFD).
bool AppendUtf8(std::vector<BYTE>& out, const WCHAR* text, size_t length) {
  // One UTF-16 unit gives at most three UTF-8 bytes, so this bound keeps the byte count within
  // int: 715827882 units need at most 2147483646 bytes.
  if (length > static_cast<size_t>(std::numeric_limits<int>::max() / 3)) return false;
  int units = static_cast<int>(length);
  int needed = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  size_t start = out.size();
  out.resize(start + static_cast<size_t>(needed));
  int made = WideCharToMultiByte(CP_UTF8, 0, text, units, reinterpret_cast<LPSTR>(out.data() + start),
                                 needed, nullptr, nullptr);
  out.resize(start + static_cast<size_t>(std::max(made, 0)));
  return made == needed;
}

}  // namespace

TIOFile::~TIOFile() { TFileEx::Close(); }

bool TIOFile::Open(const TStringEx& path, bool write, bool truncate) {
  // Asked before the base open, which may create the file and so change the answer.
  bool existed = FileExists(path);
  TStringEx previous(GetPath());
  if (!TFileEx::Open(path, write, truncate)) return false;
  if (existed && !truncate) return true;
  DWORD written = 0;
  if (TFileEx::Write(ByteOrderMark, sizeof ByteOrderMark, written) && written == sizeof ByteOrderMark)
    return true;
  // A failed open leaves the object as it was before: closed, with the path it had.
  DWORD error = GetLastError();
  // The error is fetched before the clean-up and set again after it, because closing may replace
  // it.
  TFileEx::Close();
  RestorePath(previous);
  SetLastError(error);
  return false;
}

bool TIOFile::Reopen(bool write, bool truncate) {
  TStringEx stored(GetPath());
  // Goes through the virtual Open, so a truncating reopen writes the mark again.
  return Open(stored, write, truncate);
}

bool TIOFile::OpenRaw(const TStringEx& path, bool write, bool truncate) {
  return TFileEx::Open(path, write, truncate);
}

bool TIOFile::WriteLine(const WCHAR* text, bool lineEnd) {
  if (!HasHandle() || text == nullptr || text[0] == 0) return false;
  size_t length = LengthOf(text);
  std::vector<BYTE> bytes;
  // Room for the text and two line-end units: "AB" reserves (2 + 2) * 2 = 8 bytes.
  bytes.reserve((length + 2) * 2);
  for (size_t i = 0; i < length; ++i) AppendUtf16(bytes, text[i]);
  if (lineEnd) {
    AppendUtf16(bytes, u'\r');
    AppendUtf16(bytes, u'\n');
  }
  DWORD written = 0;
  return Write(bytes.data(), static_cast<DWORD>(bytes.size()), written) && written == bytes.size();
}

bool TIOFile::WriteLineUtf8(const WCHAR* text, bool lineEnd) {
  if (!HasHandle() || text == nullptr || text[0] == 0) return false;
  std::vector<BYTE> bytes;
  if (!AppendUtf8(bytes, text, LengthOf(text))) return false;
  if (lineEnd) {
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  DWORD written = 0;
  return Write(bytes.data(), static_cast<DWORD>(bytes.size()), written) && written == bytes.size();
}
