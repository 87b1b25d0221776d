#pragma once
// Helpers of the configuration tests: text comparison, fixture paths, scratch files, and a
// stand-in extension manager registered for CLSID_ExtensionManager in the test process.

#include <string>
#include <string_view>
#include <vector>

#include "config/XmlConfigData.h"
#include "foundation/FileSystem.h"
#include "foundation/StringEx.h"
#include "platform/Types.h"

namespace config_test {

// The text of a TStringEx as a std::u16string, which GoogleTest prints readably.
std::u16string Text(const TStringEx& text);
std::u16string Text(const TStringExList& paths, std::u16string_view separator = u"|");

// The path of a fixture file or folder below tests/config/data.
TStringEx DataPath(const char* relative);
// UTF-16 path <-> the narrow path the test's file calls use (UTF-8).
std::string Narrow(const TStringEx& path);
TStringEx Wide(const std::string& path);

// A new empty folder of this test process, ending in '/'.
TStringEx ScratchFolder(const std::string& hint);
// folder + name.
TStringEx PathIn(const TStringEx& folder, const char16_t* name);
// Writes `bytes` as the whole content of `path`.
void WriteBytes(const TStringEx& path, std::string_view bytes);

// Every path of `paths` with `folder` cut off its front and the system's separator written as
// '/' (for readable expectations that hold on both systems).
TStringExList RelativeTo(const TStringEx& folder, const TStringExList& paths);

// One expected row of a tag table.
struct TagRow {
  int id;
  int type;
  const char16_t* name;
};
// Checks the table row by row (id, type, name; nothing omitted while default).
void ExpectTable(const TXmlConfigTag* tags, int count, const std::vector<TagRow>& expected);

// What the stand-in manager answers.
struct ManagerFolders {
  std::u16string cameraFolder;
  std::u16string driversFolder;
  HRESULT cameraResult = S_OK;
  HRESULT driversResult = S_OK;
};

// Initialises COM on the calling thread and registers a class object for
// CLSID_ExtensionManager whose objects answer the folder queries with `folders`; undone when
// the object is destroyed.
class ScopedManagerRegistration {
 public:
  explicit ScopedManagerRegistration(const ManagerFolders& folders);
  ScopedManagerRegistration(const ScopedManagerRegistration&) = delete;
  ScopedManagerRegistration& operator=(const ScopedManagerRegistration&) = delete;
  ~ScopedManagerRegistration();

  bool Registered() const { return cookie != 0; }
  // Stand-in manager objects alive right now (process-wide), and created since this
  // registration was made (whatever earlier cases of the process created).
  static int LiveManagers();
  int CreatedManagers() const;

 private:
  int createdBefore;
  DWORD cookie = 0;
  bool comInitialised = false;
};

}  // namespace config_test
