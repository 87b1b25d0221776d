// FormatMessageW over the system's message table, and the local memory it allocates with.

#include "platform/TextConversion.h"

#include <cstring>

#include "Allocation.h"

namespace {

// Turns Win32 codes and HRESULTs into English text from a fixed, compile-time table, and hands out
// the local memory that such text may be returned in. FormatMessageW drives the path: it checks
// the flags and language, finds the text through LookUp and FindMessage, refuses texts with
// inserts unless told to ignore them, and then copies the text either to the caller's buffer or to
// a LocalAlloc block. The caller owns that block and gives it back through LocalFree. The table is
// constant; failures are reported as a zero result plus the thread's last error.
struct SystemMessage {
  // Unsigned, so failure HRESULTs such as E_NOTIMPL (0x80004001) sort after the small Win32 codes.
  DWORD id;
  // Points to a string literal, which lives as long as the program: lookups hand out this pointer
  // and nothing frees it.
  const WCHAR* text;
};

// The English texts of the Win32 codes the platform returns and of the COM HRESULTs, as the
// system words them (every text ends with "\r\n"). Sorted by id for the binary search.
constexpr SystemMessage kMessages[] = {
    {ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, u"Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, u"The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command.\r\n"},
    {ERROR_BAD_FORMAT, u"An attempt was made to load a program with an incorrect format.\r\n"},
    {ERROR_INVALID_ACCESS, u"The access code is invalid.\r\n"},
    {ERROR_INVALID_DATA, u"The data is invalid.\r\n"},
    {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_NOT_SAME_DEVICE, u"The system cannot move the file to a different disk drive.\r\n"},
    {ERROR_NO_MORE_FILES, u"There are no more files.\r\n"},
    {ERROR_WRITE_PROTECT, u"The media is write protected.\r\n"},
    {ERROR_NOT_READY, u"The device is not ready.\r\n"},
    {ERROR_SEEK, u"The drive cannot locate a specific area or track on the disk.\r\n"},
    {ERROR_WRITE_FAULT, u"The system cannot write to the specified device.\r\n"},
    {ERROR_READ_FAULT, u"The system cannot read from the specified device.\r\n"},
    {ERROR_GEN_FAILURE, u"A device attached to the system is not functioning.\r\n"},
    {ERROR_SHARING_VIOLATION,
     u"The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_LOCK_VIOLATION,
     u"The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {ERROR_HANDLE_EOF, u"Reached the end of the file.\r\n"},
    {ERROR_HANDLE_DISK_FULL, u"The disk is full.\r\n"},
    {ERROR_NOT_SUPPORTED, u"The request is not supported.\r\n"},
    {ERROR_BAD_NETPATH, u"The network path was not found.\r\n"},
    {ERROR_FILE_EXISTS, u"The file exists.\r\n"},
    {ERROR_CANNOT_MAKE, u"The directory or file cannot be created.\r\n"},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect.\r\n"},
    {ERROR_BROKEN_PIPE, u"The pipe has been ended.\r\n"},
    {ERROR_BUFFER_OVERFLOW, u"The file name is too long.\r\n"},
    {ERROR_DISK_FULL, u"There is not enough space on the disk.\r\n"},
    {ERROR_CALL_NOT_IMPLEMENTED, u"This function is not supported on this system.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found.\r\n"},
    {ERROR_NEGATIVE_SEEK,
     u"An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {ERROR_DIR_NOT_EMPTY, u"The directory is not empty.\r\n"},
    {ERROR_BAD_PATHNAME, u"The specified path is invalid.\r\n"},
    {ERROR_BUSY, u"The requested resource is in use.\r\n"},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists.\r\n"},
    {ERROR_BAD_EXE_FORMAT, u"%1 is not a valid Win32 application.\r\n"},
    {ERROR_ENVVAR_NOT_FOUND, u"The system could not find the environment option that was entered.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long.\r\n"},
    {ERROR_MORE_DATA, u"More data is available.\r\n"},
    {ERROR_NO_MORE_ITEMS, u"No more data is available.\r\n"},
    {ERROR_DIRECTORY, u"The directory name is invalid.\r\n"},
    {ERROR_NOT_OWNER, u"Attempt to release mutex not owned by caller.\r\n"},
    {ERROR_MR_MID_NOT_FOUND,
     u"The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {ERROR_INVALID_ADDRESS, u"Attempt to access invalid address.\r\n"},
    {ERROR_ARITHMETIC_OVERFLOW, u"Arithmetic result exceeded 32 bits.\r\n"},
    {ERROR_OPERATION_ABORTED,
     u"The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
    {ERROR_NOACCESS, u"Invalid access to memory location.\r\n"},
    {ERROR_INVALID_FLAGS, u"Invalid flags.\r\n"},
    {ERROR_BADDB, u"The configuration registry database is corrupt.\r\n"},
    {ERROR_BADKEY, u"The configuration registry key is invalid.\r\n"},
    {ERROR_CANTOPEN, u"The configuration registry key could not be opened.\r\n"},
    {ERROR_CANTREAD, u"The configuration registry key could not be read.\r\n"},
    {ERROR_CANTWRITE, u"The configuration registry key could not be written.\r\n"},
    {ERROR_REGISTRY_CORRUPT,
     u"The registry is corrupted. The structure of one of the files containing registry data is "
     u"corrupted, or the system's memory image of the file is corrupted, or the file could not be "
     u"recovered because the alternate copy or log was absent or corrupted.\r\n"},
    {ERROR_REGISTRY_IO_FAILED,
     u"An I/O operation initiated by the registry failed unrecoverably. The registry could not read "
     u"in, or write out, or flush, one of the files that contain the system's image of the "
     u"registry.\r\n"},
    {ERROR_KEY_DELETED, u"Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {ERROR_KEY_HAS_CHILDREN,
     u"Cannot create a symbolic link in a registry key that already has subkeys or values.\r\n"},
    {ERROR_NO_UNICODE_TRANSLATION,
     u"No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {ERROR_DLL_INIT_FAILED, u"A dynamic link library (DLL) initialization routine failed.\r\n"},
    {ERROR_IO_DEVICE, u"The request could not be performed because of an I/O device error.\r\n"},
    {ERROR_POSSIBLE_DEADLOCK, u"A potential deadlock condition has been detected.\r\n"},
    {ERROR_NOT_FOUND, u"Element not found.\r\n"},
    {ERROR_CANCELLED, u"The operation was canceled by the user.\r\n"},
    {ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle.\r\n"},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired.\r\n"},
    {ERROR_DATATYPE_MISMATCH, u"The data supplied is of wrong type.\r\n"},
    {ERROR_UNSUPPORTED_TYPE, u"Data of this type is not supported.\r\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, u"The specified image file did not contain a resource section.\r\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, u"The specified resource type cannot be found in the image file.\r\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, u"The specified resource name cannot be found in the image file.\r\n"},
    {ERROR_RESOURCE_LANG_NOT_FOUND,
     u"The specified resource language ID cannot be found in the image file.\r\n"},
    {ERROR_CANT_RESOLVE_FILENAME, u"The name of the file cannot be resolved by the system.\r\n"},
    {static_cast<DWORD>(E_NOTIMPL), u"Not implemented\r\n"},
    {static_cast<DWORD>(E_NOINTERFACE), u"No such interface supported\r\n"},
    {static_cast<DWORD>(E_POINTER), u"Invalid pointer\r\n"},
    {static_cast<DWORD>(E_ABORT), u"Operation aborted\r\n"},
    {static_cast<DWORD>(E_FAIL), u"Unspecified error\r\n"},
    {static_cast<DWORD>(E_UNEXPECTED), u"Catastrophic failure\r\n"},
    {static_cast<DWORD>(RPC_E_CHANGED_MODE), u"Cannot change thread mode after it is set.\r\n"},
    {static_cast<DWORD>(DISP_E_EXCEPTION), u"Exception occurred.\r\n"},
    {static_cast<DWORD>(TYPE_E_REGISTRYACCESS), u"Error accessing the OLE registry.\r\n"},
    {static_cast<DWORD>(TYPE_E_LIBNOTREGISTERED), u"Library not registered.\r\n"},
    {static_cast<DWORD>(TYPE_E_CANTLOADLIBRARY), u"Error loading type library/DLL.\r\n"},
    {static_cast<DWORD>(CLASS_E_NOAGGREGATION), u"Class does not support aggregation (or class object is remote)\r\n"},
    {static_cast<DWORD>(CLASS_E_CLASSNOTAVAILABLE), u"ClassFactory cannot supply requested class\r\n"},
    {static_cast<DWORD>(REGDB_E_READREGDB), u"Could not read key from registry\r\n"},
    {static_cast<DWORD>(REGDB_E_WRITEREGDB), u"Could not write key to registry\r\n"},
    {static_cast<DWORD>(REGDB_E_KEYMISSING), u"Could not find the key in the registry\r\n"},
    {static_cast<DWORD>(REGDB_E_INVALIDVALUE), u"Invalid value for registry\r\n"},
    {static_cast<DWORD>(REGDB_E_CLASSNOTREG), u"Class not registered\r\n"},
    {static_cast<DWORD>(REGDB_E_IIDNOTREG), u"Interface not registered\r\n"},
    {static_cast<DWORD>(CO_E_NOTINITIALIZED), u"CoInitialize has not been called.\r\n"},
    {static_cast<DWORD>(CO_E_CLASSSTRING), u"Invalid class string\r\n"},
    {static_cast<DWORD>(CO_E_IIDSTRING), u"Invalid interface string\r\n"},
    {static_cast<DWORD>(CO_E_APPNOTFOUND), u"Application not found\r\n"},
    {static_cast<DWORD>(CO_E_DLLNOTFOUND), u"DLL for class not found\r\n"},
    {static_cast<DWORD>(CO_E_ERRORINDLL), u"Error in the DLL\r\n"},
};

// Compares each id with the one before it, at compile time. Equal ids count as unsorted too, so a
// code cannot be listed twice with the search finding one or the other by chance.
constexpr bool IsSorted() {
  for (std::size_t i = 1; i < sizeof kMessages / sizeof kMessages[0]; ++i)
    if (kMessages[i - 1].id >= kMessages[i].id) return false;
  return true;
}
// A misplaced entry stops the build here; otherwise FindMessage could turn to the wrong half and
// report a listed code as unknown.
static_assert(IsSorted(), "the message table is searched by halving: keep it sorted by id");

// Binary search over the half-open range [low, high). A wanted id, if listed, stays inside that
// range; when the range becomes empty the id is not in the table and the result is null.
const WCHAR* FindMessage(DWORD id) {
  std::size_t low = 0, high = sizeof kMessages / sizeof kMessages[0];
  while (low < high) {
    // Rounds down, so mid is below high and both branches shrink the range: with low 4 and high 7,
    // mid is 5, leaving either 6..7 or 4..5.
    const std::size_t mid = low + (high - low) / 2;
    if (kMessages[mid].id == id) return kMessages[mid].text;
    if (kMessages[mid].id < id)
      low = mid + 1;
    else
      high = mid;
  }
  return nullptr;
}

// Tries the id exactly as given first, so HRESULTs with their own entry keep their own text. Only
// then is a wrapped Win32 code unpacked.
const WCHAR* LookUp(DWORD id) {
  if (const WCHAR* text = FindMessage(id)) return text;
  // An HRESULT of the Win32 facility reads as its Win32 code.
  const auto hr = static_cast<HRESULT>(id);
  // For example, 0x80070005 is a failure of facility 7 (Win32) with code 5, so it gets the text of
  // ERROR_ACCESS_DENIED. Without the failure bit, 0x00070005 is not unpacked and stays unknown.
  if (FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32) return FindMessage(HRESULT_CODE(hr));
  return nullptr;
}

// Accepts any sublanguage of English as well as the neutral language, since the table has one set
// of texts.
bool LanguageAvailable(DWORD language) {
  // The low ten bits of a language id are the primary language: 0x0409 and 0x0809 both give 9
  // (English), while 0x0407 gives 7 and is refused.
  const WORD primary = static_cast<WORD>(language & 0x3FF);
  // The range test is needed because the mask drops the high bits: 0x10409 would otherwise pass as
  // English.
  return language <= 0xFFFF && (primary == LANG_NEUTRAL || primary == LANG_ENGLISH);
}

// Looks for a numbered insert, %1 to %9, as in the text of ERROR_BAD_EXE_FORMAT. Reading text[1]
// stays within the string, because text[0] is then a percent sign and at worst the terminator
// follows.
bool HasInsert(const WCHAR* text) {
  for (; *text != 0; ++text)
    if (text[0] == u'%' && text[1] >= u'1' && text[1] <= u'9') return true;
  return false;
}

// Counts 16-bit units without the terminator. The C library's wcslen does not fit here, as wchar_t
// on Linux is 32 bits wide.
std::size_t Length(const WCHAR* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Lets a failing check set the error and return in one statement. Zero is unambiguous as a failure
// because every text in the table has at least its line ending.
DWORD Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

// Only LMEM_ZEROINIT changes the outcome; the other flag bits are not looked at. A null result
// comes with ERROR_NOT_ENOUGH_MEMORY.
extern "C" HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  // LocalFree passes the same kind; the two must stay in step if either changes.
  constexpr auto kind = platform_internal::BlockKind::LocalMemory;
  void* block = (uFlags & LMEM_ZEROINIT) != 0 ? platform_internal::AllocateZeroed(uBytes, kind)
                                               : platform_internal::Allocate(uBytes, kind);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

// Returns null in every case, which is the Win32 sign of success, so callers can write the result
// back over their pointer.
extern "C" HLOCAL LocalFree(HLOCAL hMem) {
  platform_internal::Free(hMem, platform_internal::BlockKind::LocalMemory);
  return nullptr;
}

// Returns the number of characters stored, without the terminator, or zero with the last error
// set. The source pointer is ignored and the argument list is never read, so inserts are not
// expanded.
extern "C" DWORD FormatMessageW(DWORD dwFlags, LPCVOID /*lpSource*/, DWORD dwMessageId, DWORD dwLanguageId,
                                LPWSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  const bool allocate = (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
  // Checked first, because in both modes the pointer is written through.
  if (lpBuffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // With the allocate flag, lpBuffer is really the address of the caller's pointer. Clearing it
  // before the remaining checks means that a later failure leaves null there, not a stale value
  // that the caller might free.
  if (allocate) *reinterpret_cast<LPWSTR*>(lpBuffer) = nullptr;
  // The system table is the only source served: a request must name it and must not ask for a
  // caller's format string.
  if ((dwFlags & FORMAT_MESSAGE_FROM_STRING) != 0 || (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0)
    return Fail(ERROR_INVALID_PARAMETER);
  // Tested before the lookup, so an unsupported language is reported as such even when the code is
  // unknown as well.
  if (!LanguageAvailable(dwLanguageId)) return Fail(ERROR_RESOURCE_LANG_NOT_FOUND);
  const WCHAR* text = LookUp(dwMessageId);
  if (text == nullptr) return Fail(ERROR_MR_MID_NOT_FOUND);
  // No insert can be filled from an argument list this table never reads.
  const bool ignoreInserts = (dwFlags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  // With FORMAT_MESSAGE_IGNORE_INSERTS the text goes out with its "%1" unchanged; without the flag
  // such a text fails, while texts that have no insert work either way.
  if (!ignoreInserts && HasInsert(text)) return Fail(ERROR_INVALID_PARAMETER);
  (void)Arguments;

  const std::size_t length = Length(text);
  if (allocate) {
    // In this mode nSize is a minimum in characters, not a limit. "Access is denied." with its
    // line ending has 19 characters, so nSize 0 allocates 20 and nSize 64 allocates 64.
    const std::size_t chars = length + 1 > nSize ? length + 1 : nSize;
    auto* block = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, chars * sizeof(WCHAR)));
    // The caller's pointer is still null here, as it is set only after the copy.
    if (block == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    // The extra character copies the terminator. Room beyond it, when nSize asked for more, is not
    // filled.
    std::memcpy(block, text, (length + 1) * sizeof(WCHAR));
    *reinterpret_cast<LPWSTR*>(lpBuffer) = block;
    return static_cast<DWORD>(length);
  }
  // The terminator must fit too: a text of 19 characters needs nSize 20. A short buffer is left
  // untouched rather than given a cut-off text.
  if (length + 1 > nSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(lpBuffer, text, (length + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(length);
}
