#pragma once
// TException: the foundation's error object.
//
// The system reports failures through return values and HRESULTs; the one thrower is the
// parameter streamer, which creates a TException on the heap and throws the pointer. The code
// that catches it owns it and deletes it, so every catch site catches `TException*`.

#include "foundation/StringEx.h"

class TException {
 public:
  TException() = default;                      // null message
  explicit TException(const WCHAR* text);
  TException(const TException& other);
  TException& operator=(const TException& other);
  virtual ~TException();

  // `out` becomes a copy of the message; always true.
  virtual bool GetMessage(TStringEx& out) const;
  virtual void SetMessage(const TStringEx& text);

 private:
  TStringEx message;
};
