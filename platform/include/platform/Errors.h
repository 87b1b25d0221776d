#pragma once
// HRESULT and Win32 error codes with their Windows values.

#include "platform/Types.h"

// Only the sign counts, so S_FALSE (1) is a success as well; comparing with S_OK instead would
// treat it as a failure.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr DWORD FACILITY_WIN32 = 7;
inline constexpr DWORD FACILITY_ITF = 4;

// The fields are joined without masking, so a code above 0xFFFF would spill into the facility
// bits. Severity 1, facility 4 and code 0x200 give 0x80040200, the value of SELFREG_E_TYPELIB.
constexpr HRESULT MAKE_HRESULT(DWORD severity, DWORD facility, DWORD code) {
  return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}
// Zero stays S_OK, and a value with the top bit set is taken as an HRESULT already and passes
// unchanged, so converting twice does no harm. Any other code keeps its low 16 bits under facility
// 7: ERROR_ACCESS_DENIED (5) becomes 0x80070005, which is E_ACCESSDENIED.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  return static_cast<HRESULT>(error) <= 0
             ? static_cast<HRESULT>(error)
             : static_cast<HRESULT>((error & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
// Gives back the Win32 code only when the facility is FACILITY_WIN32: E_INVALIDARG yields 0x57,
// that is 87, ERROR_INVALID_PARAMETER. For REGDB_E_CLASSNOTREG it yields 0x154, which is no Win32
// code for that failure.
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFFu; }
// The cast to DWORD comes before the shift so that no sign bits move in, and the mask drops the
// severity and the bits next to it: 0x80070057 gives 0x8007, then 7.
constexpr DWORD HRESULT_FACILITY(HRESULT hr) { return (static_cast<DWORD>(hr) >> 16) & 0x1FFFu; }

// Pastes the suffix u onto the argument, which must therefore be a bare literal; a constant's name
// would turn into another identifier. The cast then makes a value such as 0x80004005 the negative
// HRESULT that FAILED looks for.
#define EXTINFO_HR(value) static_cast<HRESULT>(value##u)

inline constexpr HRESULT S_OK = 0;
// A success other than S_OK. RETURN_IF_FAILED carries on past it and drops the value, so a caller
// that needs the difference has to keep the HRESULT itself.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = EXTINFO_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = EXTINFO_HR(0x80004002);
inline constexpr HRESULT E_POINTER = EXTINFO_HR(0x80004003);
inline constexpr HRESULT E_ABORT = EXTINFO_HR(0x80004004);
inline constexpr HRESULT E_FAIL = EXTINFO_HR(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = EXTINFO_HR(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = EXTINFO_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = EXTINFO_HR(0x80070006);
// Equals HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY), code 14. ERROR_NOT_ENOUGH_MEMORY (8) converts to
// 0x80070008 instead, so a comparison with E_OUTOFMEMORY does not match it.
inline constexpr HRESULT E_OUTOFMEMORY = EXTINFO_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = EXTINFO_HR(0x80070057);
// From here to CO_E_ERRORINDLL the facility is 4 (FACILITY_ITF), so the low 16 bits of these
// values must not be read as Win32 codes.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = EXTINFO_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = EXTINFO_HR(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = EXTINFO_HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = EXTINFO_HR(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = EXTINFO_HR(0x80040152);
inline constexpr HRESULT REGDB_E_INVALIDVALUE = EXTINFO_HR(0x80040153);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = EXTINFO_HR(0x80040154);
inline constexpr HRESULT REGDB_E_IIDNOTREG = EXTINFO_HR(0x80040155);
inline constexpr HRESULT SELFREG_E_TYPELIB = EXTINFO_HR(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = EXTINFO_HR(0x80040201);
inline constexpr HRESULT CO_E_NOTINITIALIZED = EXTINFO_HR(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = EXTINFO_HR(0x800401F3);
inline constexpr HRESULT CO_E_IIDSTRING = EXTINFO_HR(0x800401F4);
inline constexpr HRESULT CO_E_APPNOTFOUND = EXTINFO_HR(0x800401F5);
inline constexpr HRESULT CO_E_DLLNOTFOUND = EXTINFO_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = EXTINFO_HR(0x800401F9);
inline constexpr HRESULT RPC_E_CHANGED_MODE = EXTINFO_HR(0x80010106);
inline constexpr HRESULT DISP_E_EXCEPTION = EXTINFO_HR(0x80020009);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = EXTINFO_HR(0x8002801C);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = EXTINFO_HR(0x8002801D);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = EXTINFO_HR(0x80029C4A);

// The Win32 error codes. An enumeration (every code is positive), so that a code compares
// without a cast, as code written for the SDK compares it, both with the LONG the registry
// functions return and with the DWORD of GetLastError, without a warning even inside a
// template such as a test assertion; it converts to either wherever one is expected.
enum Win32ErrorCode {
  ERROR_SUCCESS = 0,
  NO_ERROR = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_BAD_FORMAT = 11,
  ERROR_INVALID_ACCESS = 12,
  ERROR_INVALID_DATA = 13,
  ERROR_OUTOFMEMORY = 14,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_NO_MORE_FILES = 18,
  ERROR_WRITE_PROTECT = 19,
  ERROR_NOT_READY = 21,
  ERROR_BAD_LENGTH = 24,
  ERROR_SEEK = 25,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_HANDLE_EOF = 38,
  ERROR_HANDLE_DISK_FULL = 39,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_BAD_NETPATH = 53,
  ERROR_FILE_EXISTS = 80,
  ERROR_CANNOT_MAKE = 82,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BROKEN_PIPE = 109,
  ERROR_BUFFER_OVERFLOW = 111,
  ERROR_DISK_FULL = 112,
  ERROR_CALL_NOT_IMPLEMENTED = 120,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_MOD_NOT_FOUND = 126,
  ERROR_PROC_NOT_FOUND = 127,
  ERROR_NEGATIVE_SEEK = 131,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_BAD_PATHNAME = 161,
  ERROR_BUSY = 170,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_ENVVAR_NOT_FOUND = 203,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_MORE_DATA = 234,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_DIRECTORY = 267,
  ERROR_NOT_OWNER = 288,
  ERROR_MR_MID_NOT_FOUND = 317,
  ERROR_INVALID_ADDRESS = 487,
  ERROR_ARITHMETIC_OVERFLOW = 534,
  ERROR_ABANDONED_WAIT_0 = 735,
  ERROR_OPERATION_ABORTED = 995,
  ERROR_NOACCESS = 998,
  ERROR_INVALID_FLAGS = 1004,
  ERROR_BADDB = 1009,
  ERROR_BADKEY = 1010,
  ERROR_CANTOPEN = 1011,
  ERROR_CANTREAD = 1012,
  ERROR_CANTWRITE = 1013,
  ERROR_REGISTRY_CORRUPT = 1015,
  ERROR_REGISTRY_IO_FAILED = 1016,
  ERROR_KEY_DELETED = 1018,
  ERROR_KEY_HAS_CHILDREN = 1020,
  ERROR_NO_UNICODE_TRANSLATION = 1113,
  ERROR_DLL_INIT_FAILED = 1114,
  ERROR_IO_DEVICE = 1117,
  ERROR_POSSIBLE_DEADLOCK = 1131,
  ERROR_NOT_FOUND = 1168,
  ERROR_INVALID_WINDOW_HANDLE = 1400,
  ERROR_CANCELLED = 1223,
  ERROR_TIMEOUT = 1460,
  ERROR_DATATYPE_MISMATCH = 1629,
  ERROR_UNSUPPORTED_TYPE = 1630,
  ERROR_RESOURCE_DATA_NOT_FOUND = 1812,
  ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
  ERROR_RESOURCE_NAME_NOT_FOUND = 1814,
  ERROR_RESOURCE_LANG_NOT_FOUND = 1815,
  ERROR_CANT_RESOLVE_FILENAME = 1921,
};

// The calling thread's last Win32 error code, as the Win32 functions of the platform leave it.
extern "C" EXTINFO_EXPORT DWORD WINAPI GetLastError();
// The stored code is what HResultFromLastError reads later: 5 comes out as E_ACCESSDENIED, while 0
// comes out as E_FAIL. Read it right after the failing call, since another call on the same thread
// may replace it.
extern "C" EXTINFO_EXPORT void WINAPI SetLastError(DWORD dwErrCode);

// The Win32 error code that stands for a POSIX errno value (ENOENT -> ERROR_FILE_NOT_FOUND,
// EACCES -> ERROR_ACCESS_DENIED, ...); ERROR_GEN_FAILURE for a value with no closer code.
extern "C" EXTINFO_EXPORT DWORD Win32ErrorFromErrno(int error);
// SetLastError(Win32ErrorFromErrno(errno)); returns the code it set.
extern "C" EXTINFO_EXPORT DWORD SetLastErrorFromErrno();

// HRESULT_FROM_WIN32(GetLastError()), or E_FAIL when the last error is 0, so that a failure is
// never reported as success.
extern "C" EXTINFO_EXPORT HRESULT HResultFromLastError();

// Linear COM methods: each step returns its failure at once. Both evaluate their arguments once.
//   RETURN_IF_FAILED(expression)  returns the HRESULT of `expression` when it failed
//   RETURN_HR_IF(hr, condition)   returns `hr` when `condition` holds
#define RETURN_IF_FAILED(expression)                      \
  do {                                                    \
    const HRESULT extinfoReturnedHr_ = (expression);      \
    if (FAILED(extinfoReturnedHr_)) return extinfoReturnedHr_; \
  } while (false)
// The value `hr` is evaluated only when the condition holds, and it is returned untested, so a
// success code can leave the method early too. The do/while (false) makes the macro a single
// statement that needs its semicolon, which keeps it usable in an if/else without braces.
#define RETURN_HR_IF(hr, condition) \
  do {                              \
    if (condition) return (hr);     \
  } while (false)
