#pragma once
// TIOFile: a file object that writes text lines, as UTF-16LE (a file it creates or truncates
// starts with the byte-order mark FF FE) or as UTF-8.
//
// Virtual operations: those of TFileEx in the same order (with its own destructor, Open and
// Reopen), then OpenRaw, WriteLine, WriteLineUtf8.

#include "foundation/FileEx.h"

class TIOFile : public TFileEx {
 public:
  TIOFile() noexcept = default;
  ~TIOFile() override;

  // TFileEx::Open; when the file did not exist before or is truncated, then writes the
  // byte-order mark, and fails (closing the file) unless both bytes were written.
  bool Open(const TStringEx& path, bool write, bool truncate) override;
  // Open with a copy of the stored path.
  bool Reopen(bool write, bool truncate) override;

  // TFileEx::Open without a byte-order mark.
  virtual bool OpenRaw(const TStringEx& path, bool write, bool truncate);
  // Writes `text` as UTF-16LE, then "\r\n" in UTF-16 when `lineEnd`; false without a file or
  // for a null or empty text. True only when every byte was written.
  virtual bool WriteLine(const WCHAR* text, bool lineEnd);
  // The same in UTF-8 (an unpaired surrogate becomes U+FFFD); the line end is the bytes CR LF.
  virtual bool WriteLineUtf8(const WCHAR* text, bool lineEnd);
};
