#pragma once
// TFileEx: a thin file object over a Win32 file handle.
//
// Open modes (every file is opened readable):
//   OpenExisting(path, false)  open existing, read only             share read and write
//   OpenExisting(path, true)   open existing, read and write        share read and write
//   Open(path, true, true)     create or truncate, read and write   share read
//   Open(path, true, false)    open or create, read and write,      share read
//                              positioned at the end
//   Open(path, false, any)     create new (fails when it exists),   share read
//                              read and write
// A directory is refused with ERROR_ACCESS_DENIED, as Windows refuses to open one as a file.
//
// Share modes hold between the file objects of every process on this machine: an open that
// needs write access fails with ERROR_SHARING_VIOLATION while another open does not share
// write, and an open that does not share write fails while another open has write access.
// Read access is shared by every mode.
//
// Every operation reports failure by its result and leaves the last error as the failing call
// set it (Win32 codes); a refusal that needs no system call (a file already open, an empty
// path) leaves the last error alone. Nothing throws. Every operation but the opens returns false when no
// file is open.

#include "foundation/StringEx.h"
#include "platform/Files.h"
#include "platform/Types.h"

class TFileEx {
 public:
  // Seek origins.
  static constexpr DWORD SeekBegin = 0;
  static constexpr DWORD SeekCurrent = 1;
  static constexpr DWORD SeekEnd = 2;

  TFileEx() noexcept = default;
  TFileEx(const TFileEx&) = delete;
  TFileEx& operator=(const TFileEx&) = delete;

  virtual ~TFileEx();

  // Opens an existing file; fails when a file is already open. On success stores `path`.
  virtual bool OpenExisting(const TStringEx& path, bool writable);
  virtual bool OpenExisting(const TStringEx& path);
  // Opens the stored path again, read only.
  virtual bool OpenExisting();
  // Fails when a file is open or `path` is empty; see the modes above. Sets the open flag to
  // the result and, on success, stores `path`.
  virtual bool Open(const TStringEx& path, bool write, bool truncate);
  // Open with the stored path.
  virtual bool Reopen(bool write, bool truncate);
  // Closes the file and clears the open flag; false when nothing was open.
  virtual bool Close();
  // Reads up to `size` bytes (fewer only at the end of the file); true with 0 bytes at the end.
  virtual bool Read(void* buffer, DWORD size, DWORD& bytesRead);
  // Writes all `size` bytes; `bytesWritten` tells how many made it when it fails.
  virtual bool Write(const void* buffer, DWORD size, DWORD& bytesWritten);
  virtual bool Flush();
  // Moves the position; a position before the start fails with ERROR_NEGATIVE_SEEK. A failed
  // seek leaves the position where it was.
  virtual bool Seek(LONGLONG distance, DWORD origin);
  // The 32-bit form: also fails (ERROR_INVALID_PARAMETER) when the new position does not fit
  // in 32 bits.
  virtual bool Seek32(LONG distance, DWORD origin);
  // False also for a null output; the 32-bit form fails (ERROR_ARITHMETIC_OVERFLOW) past 2 GiB.
  virtual bool GetPosition(LONGLONG* position);
  virtual bool GetPosition32(INT* position);
  // The size of the open file, asked of its handle: the file that was opened, whatever the
  // path names by now. False also for a null output.
  virtual bool GetSize(ULONGLONG* size);
  // Ends the file at the current position.
  virtual bool Truncate();

  // The path of the last successful open.
  const TStringEx& GetPath() const { return path; }
  // The result of the last Open with a path (cleared by Close).
  bool IsOpen() const { return isOpen != 0; }
  // True while a file handle is held (after any successful open).
  bool HasHandle() const { return handle.valid(); }

 protected:
  // Opens `path` with the access, share mode and disposition of one mode; true with the
  // handle held. Does not touch `path` or `isOpen`.
  bool OpenHandle(const TStringEx& filePath, DWORD access, DWORD share, DWORD disposition);
  // Puts back the path an open replaced, for a derived open that fails after the file opened.
  void RestorePath(const TStringEx& previous) { path = previous; }

 private:
  UniqueFileHandle handle;  // the open file, if any
  TStringEx path;
  BOOL isOpen = FALSE;
};
