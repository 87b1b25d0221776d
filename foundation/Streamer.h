#pragma once
// TStreamer: writes parameters as records into a byte sink and reads them back.
//
// Errors throw `new TException` (empty message); the caller catches `TException*` and deletes
// it. They are: no writer (Write) or no reader (Read); a write the sink refuses; a record of
// another type code than the parameter's, or no record at all; a length field that is negative
// or larger than what is left to read (a malformed stream, never an allocation of that size).
// A fixed-size value cut short by the end of the data leaves its remaining bytes unchanged.

#include "foundation/StreamParam.h"
#include "platform/Types.h"

// Where records are read from.
class IStreamBufferReader {
 public:
  virtual ~IStreamBufferReader() = default;
  // Reads at most `length` bytes (what remains, when less); `read` gets the count. True when
  // at least one byte was read.
  virtual bool Read(void* destination, int length, int& read) = 0;
  // The bytes still to be read.
  virtual int GetRemaining() const = 0;
};

// Where records are written to.
class IStreamBufferWriter {
 public:
  virtual ~IStreamBufferWriter() = default;
  // Appends `length` bytes; `written` gets the count. True when `length` is 0 or every byte
  // was written.
  virtual bool Write(const void* source, int length, int& written) = 0;
};

class TStreamer {
 public:
  // Either may be null: a streamer for reading only or for writing only.
  TStreamer(IStreamBufferReader* reader, IStreamBufferWriter* writer) noexcept
      : reader(reader), writer(writer) {}
  virtual ~TStreamer() = default;

  // Writes one record: type code, length for the variable kinds, data.
  virtual void Write(TStreamParam& param);
  // Reads one record into `param`.
  virtual void Read(TStreamParam& param);

 private:
  IStreamBufferReader* reader;
  IStreamBufferWriter* writer;
};
