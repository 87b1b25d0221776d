// Loading and saving documents as files.
//
// Byte forms read by LoadFile:
//   | offset | size     | meaning                                                        |
//   |--------|----------|----------------------------------------------------------------|
//   | 0      | 2        | FF FE: the rest is UTF-16LE, read in blocks of 2048 code units  |
//   |        |          | (an odd last byte is ignored)                                   |
//   | 0      | n        | anything else: 8-bit text, each byte the character of the same |
//   |        |          | value, CR LF read as LF                                         |
// SaveFile writes FF FE and then the indented form with encoded values in UTF-16LE, so that
// what it writes reads back.
//
// Files are opened by their UTF-16 names (CreateFileW), so that a name outside the ANSI code page
// of a Windows system opens; a name given as bytes is read by the platform's one file-name
// conversion (UTF-8) first.

#include "xml/WideXml.h"

#include <algorithm>
#include <vector>

#include "platform/FileNames.h"
#include "platform/Files.h"

namespace {

// Reads the whole file; false on a read error.
bool ReadAll(HANDLE file, std::vector<unsigned char>& bytes) {
  unsigned char block[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, block, sizeof block, &got, nullptr)) return false;
    if (got == 0) return true;
    bytes.insert(bytes.end(), block, block + got);
  }
}

bool WriteAll(HANDLE file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

std::u16string DecodeFileBytes(const unsigned char* bytes, std::size_t size) {
  std::u16string text;
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    constexpr std::size_t kBlockUnits = 2048;
    const std::size_t units = (size - 2) / 2;
    text.reserve(units);
    for (std::size_t blockStart = 0; blockStart < units; blockStart += kBlockUnits) {
      const std::size_t blockEnd = std::min(units, blockStart + kBlockUnits);
      for (std::size_t i = blockStart; i < blockEnd; ++i) {
        const std::size_t at = 2 + 2 * i;
        text.push_back(static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8)));
      }
    }
    return text;
  }
  text.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') continue;
    text.push_back(static_cast<char16_t>(bytes[i]));
  }
  return text;
}

}  // namespace

bool WideXmlDocument::LoadFile(const char* path) {
  if (path == nullptr) return LoadFile(static_cast<const char16_t*>(nullptr));
  return LoadFile(FileNameFromNative(path).c_str());
}

bool WideXmlDocument::LoadFile(const char16_t* path) {
  Clear();
  ClearError();
  if (path == nullptr) {
    SetError(WideXmlErrorId::OpeningFile);
    return false;
  }
  // The document's value is the name of the file it came from.
  SetValue(path);

  // Only a file on disk is a document: a folder does not open as a file, and a FIFO, socket or
  // device (refused by the open or told by its type) would be read without end or wait for a
  // peer; all are refused like a missing file.
  UniqueFileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) {
    SetError(WideXmlErrorId::OpeningFile);
    return false;
  }
  std::vector<unsigned char> bytes;
  if (!ReadAll(file.get(), bytes)) {
    SetError(WideXmlErrorId::Error);
    return false;
  }
  if (bytes.empty()) return false;
  return ParseFileBytes(bytes.data(), bytes.size()).Succeeded();
}

WideXmlParseResult WideXmlDocument::ParseFileBytes(const unsigned char* bytes, std::size_t size) {
  const std::u16string text = DecodeFileBytes(bytes, size);
  return Parse(text);
}

bool WideXmlDocument::SaveFile(const char* path) const {
  if (path == nullptr) return false;
  return SaveFile(FileNameFromNative(path).c_str());
}

bool WideXmlDocument::SaveFile(const char16_t* path) const {
  if (path == nullptr) return false;
  std::u16string text;
  PrintIndented(text, 0, true);
  // UTF-16LE with its byte-order mark, written into a vector of the final size.
  std::vector<unsigned char> bytes(2 + 2 * text.size());
  bytes[0] = 0xFF;
  bytes[1] = 0xFE;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 + 2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
    bytes[3 + 2 * i] = static_cast<unsigned char>(text[i] >> 8);
  }
  UniqueFileHandle file(
      CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  if (!WriteAll(file.get(), bytes.data(), bytes.size())) return false;
  return CloseHandle(file.release()) != FALSE;
}
