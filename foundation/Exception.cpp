/*
 * Holds one message and passes it in and out by TStringEx assignment.
 */
#include "foundation/Exception.h"

TException::TException(const WCHAR* text) : message(text) {}

TException::TException(const TException& other) : message(other.message) {}

TException& TException::operator=(const TException& other) {
  if (this != &other) message = other.message;
  return *this;
}

// Virtual, so deleting through a caught TException pointer also destroys a derived object
// properly.
TException::~TException() = default;

bool TException::GetMessage(TStringEx& out) const {
  out = message;
  return true;
}

void TException::SetMessage(const TStringEx& text) { message = text; }
