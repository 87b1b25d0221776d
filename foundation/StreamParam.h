#pragma once
// Parameters of the binary parameter stream: one typed value each, written by TStreamer as a
// record and read back into the same kind of parameter.
//
// Record layout (no padding, little-endian):
//
//   offset | size        | meaning
//   -------+-------------+---------------------------------------------------------------
//   0      | 1           | type code
//   1      | 4           | data length (variable-length kinds only)
//   1 or 5 | size / len  | data
//
// Kinds:
//
//   code | data size | data                                        | parameter
//   -----+-----------+---------------------------------------------+----------------------------
//    1   | 1         | BYTE                                        | TStreamParam(BYTE*)
//    2   | 2         | WORD                                        | TStreamParam(WORD*)
//    3   | 4         | DWORD                                       | TStreamParam(DWORD*)
//    4   | 1         | bool (0 or 1)                               | TStreamParam(bool*)
//    5   | 2         | SHORT                                       | TStreamParam(SHORT*)
//    6   | 4         | INT: counts, extension type numbers         | TStreamParam(INT*)
//    7   | 8         | LONGLONG                                    | TStreamParam(LONGLONG*)
//    8   | 16        | GUID: Data1, Data2, Data3 LE, then Data4    | TStreamParam(GUID*)
//    9   | length    | 8-bit text with its terminating zero        | TStreamParamString
//   10   | length    | BSTR characters and a terminating zero char | TStreamParamBString
//   11   | length    | block of bytes                              | TStreamParamByte
//   12   | 1         | CHAR                                        | TStreamParam(CHAR*)
//   14   | 8         | ULONGLONG                                   | TStreamParam(ULONGLONG*)
//   15   | length    | TStringEx characters, 2 bytes each, no      | TStreamParamStr
//        |           | terminator                                  |
//   16   | 8         | double                                      | TStreamParam(double*)
//   17   | 4         | float                                       | TStreamParam(float*)
//
// A fixed-size parameter points at the caller's variable: the variable is read when writing
// and filled when reading. A variable-length parameter owns what it receives.

#include <cstddef>

#include "foundation/StringEx.h"
#include "platform/Guid.h"
#include "platform/Types.h"

// Type codes of the parameter kinds.
enum TStreamParamType : int {
  StreamParamByte = 1,
  StreamParamWord = 2,
  StreamParamDword = 3,
  StreamParamBool = 4,
  StreamParamShort = 5,
  StreamParamInt = 6,
  StreamParamInt64 = 7,
  StreamParamGuid = 8,
  StreamParamString = 9,
  StreamParamBString = 10,
  StreamParamBytes = 11,
  StreamParamChar = 12,
  StreamParamUInt64 = 14,
  StreamParamStringEx = 15,
  StreamParamDouble = 16,
  StreamParamFloat = 17,
};

class TStreamParam {
 public:
  // Fixed-size kinds, bound to the caller's variable.
  explicit TStreamParam(BYTE* value) noexcept;       // 1
  explicit TStreamParam(WORD* value) noexcept;       // 2
  explicit TStreamParam(DWORD* value) noexcept;      // 3
  explicit TStreamParam(bool* value) noexcept;       // 4
  explicit TStreamParam(SHORT* value) noexcept;      // 5
  explicit TStreamParam(INT* value) noexcept;        // 6
  explicit TStreamParam(LONGLONG* value) noexcept;   // 7
  explicit TStreamParam(GUID* value) noexcept;       // 8
  explicit TStreamParam(CHAR* value) noexcept;       // 12
  explicit TStreamParam(ULONGLONG* value) noexcept;  // 14
  explicit TStreamParam(double* value) noexcept;     // 16
  explicit TStreamParam(float* value) noexcept;      // 17

  TStreamParam(const TStreamParam&) = delete;
  TStreamParam& operator=(const TStreamParam&) = delete;

  virtual ~TStreamParam();
  virtual bool HasType(int code) const;
  virtual BYTE GetType() const;
  // True for the fixed-size kinds: no length field in the record.
  virtual bool IsFixedSize() const;
  // The bytes to write (GetSize() of them).
  virtual const void* GetWriteData() const;
  // Where a read puts GetSize() bytes.
  virtual void* GetReadTarget();
  virtual int GetSize() const;
  // Prepares to receive `size` bytes. A fixed-size kind accepts only its own size.
  virtual bool SetSize(int size);
  // Called before the record is written and after it was read.
  virtual void BeforeWrite();
  virtual void AfterRead();

 protected:
  TStreamParam(int typeCode, int dataSize, void* data) noexcept
      : typeCode(typeCode), dataSize(dataSize), data(data) {}

  // SetSize of a kind that owns what it receives: `release` frees what `owned` held, then
  // `allocate(size)` gives the (zeroed) buffer for `size` bytes, the data from then on. A failed
  // allocation leaves no data behind. False for a negative size.
  template <typename Owned, typename Release, typename Allocate>
  bool ReceiveInto(Owned*& owned, int size, Release release, Allocate allocate) {
    if (size < 0) return false;
    release(owned);
    owned = nullptr;
    data = nullptr;
    dataSize = 0;
    owned = allocate(static_cast<std::size_t>(size));
    data = owned;
    dataSize = size;
    return true;
  }

  int typeCode;
  int dataSize;
  void* data;  // not owned
};

// Code 9: 8-bit text with its terminating zero.
class TStreamParamString : public TStreamParam {
 public:
  TStreamParamString() noexcept;                    // for reading
  explicit TStreamParamString(const CHAR* text);    // for writing; null writes ""
  ~TStreamParamString() override;

  bool IsFixedSize() const override;
  bool SetSize(int size) override;
  void AfterRead() override;

  // The text received (always terminated), or the text bound for writing.
  const CHAR* GetText() const;

 private:
  CHAR* owned = nullptr;
};

// Code 10: BSTR characters with a terminating zero character.
class TStreamParamBString : public TStreamParam {
 public:
  TStreamParamBString() noexcept;                   // for reading
  explicit TStreamParamBString(BSTR text);          // for writing (not taken over); null writes ""
  ~TStreamParamBString() override;

  bool IsFixedSize() const override;
  bool SetSize(int size) override;
  void AfterRead() override;

  // The string received; null before a read. Its length excludes the received terminator.
  BSTR GetBstr() const { return owned; }
  // Hands the received string to the caller, who frees it with SysFreeString.
  BSTR Detach();

 private:
  BSTR owned = nullptr;
};

// Code 11: a block of bytes.
class TStreamParamByte : public TStreamParam {
 public:
  TStreamParamByte() noexcept;                       // for reading
  TStreamParamByte(const void* bytes, int length);   // for writing (not copied)
  ~TStreamParamByte() override;

  bool IsFixedSize() const override;
  bool SetSize(int size) override;

  const BYTE* GetBytes() const { return static_cast<const BYTE*>(data); }

 private:
  BYTE* owned = nullptr;
};

// Code 15: the characters of a TStringEx, 2 bytes each, no terminator. Writing takes the
// bound string's characters; reading resizes it to length/2 characters and fills it (a
// length of 0 empties it).
class TStreamParamStr : public TStreamParam {
 public:
  explicit TStreamParamStr(TStringEx& text) noexcept;
  ~TStreamParamStr() override;

  bool IsFixedSize() const override;
  bool SetSize(int size) override;
  void BeforeWrite() override;
  void AfterRead() override;

 private:
  TStringEx& text;
  int received = 0;
};
