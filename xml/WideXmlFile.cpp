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

#include "xml/WideXml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Closes on every return, keeping errno of the failure that led there.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd < 0) return;
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  int Get() const { return fd; }
  bool IsValid() const { return fd >= 0; }
  bool Close() {
    const int result = ::close(fd);
    fd = -1;
    return result == 0;
  }

 private:
  int fd;
};

// Reads the whole file; false on a read error.
bool ReadAll(int fd, std::vector<unsigned char>& bytes) {
  unsigned char block[4096];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.insert(bytes.end(), block, block + got);
  }
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::u16string DecodeFileBytes(const std::vector<unsigned char>& bytes) {
  std::u16string text;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    constexpr std::size_t kBlockUnits = 2048;
    const std::size_t units = (bytes.size() - 2) / 2;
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
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(static_cast<char16_t>(bytes[i]));
  }
  return text;
}

}  // namespace

bool WideXmlDocument::LoadFile(const char* path) {
  Clear();
  ClearError();
  if (path == nullptr) {
    SetError(WideXmlErrorId::OpeningFile);
    return false;
  }
  // The document's value is the name of the file it came from.
  std::u16string name;
  for (const char* c = path; *c != 0; ++c) name.push_back(static_cast<unsigned char>(*c));
  SetValue(name);

  // Opened without waiting, so that a FIFO without a writer cannot block the open; only a
  // regular file is a document. A folder opens on POSIX, and a FIFO, socket or device would be
  // read without end or wait for a peer: all are refused like a missing file.
  FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!file.IsValid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SetError(WideXmlErrorId::OpeningFile);
    return false;
  }
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    SetError(WideXmlErrorId::OpeningFile);
    return false;
  }
  std::vector<unsigned char> bytes;
  if (!ReadAll(file.Get(), bytes)) {
    SetError(WideXmlErrorId::Error);
    return false;
  }
  if (bytes.empty()) return false;
  const std::u16string text = DecodeFileBytes(bytes);
  return Parse(text).Succeeded();
}

bool WideXmlDocument::SaveFile(const char* path) const {
  if (path == nullptr) return false;
  std::u16string text;
  PrintIndented(text, 0, true);
  std::vector<unsigned char> bytes;
  bytes.reserve(2 + 2 * text.size());
  bytes.push_back(0xFF);
  bytes.push_back(0xFE);
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
  }
  FileDescriptor file(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.IsValid()) return false;
  if (!WriteAll(file.Get(), bytes.data(), bytes.size())) return false;
  return file.Close();
}
