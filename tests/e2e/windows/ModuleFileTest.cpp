// What the DLL file carries for the system: its version resource as version.dll reads it and its
// exports by ordinal as the loader resolves them. (What the file imports and the exact export
// table are checked on Linux with objdump, by scripts/windows/binary-checks.sh; the type library
// and the string table by tests/module/windows/ModuleResourcesTest.cpp.)

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "platform/VersionInfo.h"

namespace e2e {
namespace {

constexpr DWORD Pair(DWORD high, DWORD low) { return high << 16 | low; }

HMODULE Module() {
  const HMODULE module = LoadLibraryW(U16(BuiltModulePath()).c_str());
  EXPECT_NE(module, nullptr) << BuiltModulePath();
  return module;
}

class ModuleFile : public testing::Test {
 protected:
  // The version resource's block, read as version.dll reads it for any program.
  std::vector<BYTE> VersionBlock() {
    const std::u16string path = U16(BuiltModulePath());
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    EXPECT_GT(size, 0u) << "no version resource";
    std::vector<BYTE> block(size);
    if (size > 0) {
      EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    }
    return block;
  }

  std::optional<std::u16string> Text(const std::vector<BYTE>& block, const std::u16string& name) {
    void* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &translation, &length) || length < 4)
      return std::nullopt;
    WORD language = 0;
    WORD codePage = 0;
    std::memcpy(&language, translation, 2);
    std::memcpy(&codePage, static_cast<BYTE*>(translation) + 2, 2);
    WCHAR hex[9];
    const char16_t* digits = u"0123456789ABCDEF";
    const DWORD code = Pair(language, codePage);
    for (int i = 0; i < 8; ++i) hex[i] = digits[(code >> (28 - 4 * i)) & 0xF];
    hex[8] = 0;
    void* text = nullptr;
    const std::u16string query = u"\\StringFileInfo\\" + std::u16string(hex) + u"\\" + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &text, &length) || text == nullptr) return std::nullopt;
    std::u16string value(static_cast<const WCHAR*>(text), length);
    while (!value.empty() && value.back() == u'\0') value.pop_back();
    return value;
  }
};

TEST_F(ModuleFile, TheVersionResourceGivesTheProductsVersionAndNames) {
  const std::vector<BYTE> block = VersionBlock();
  ASSERT_FALSE(block.empty());
  void* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &fixed, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO info{};
  std::memcpy(&info, fixed, sizeof info);
  EXPECT_EQ(info.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(info.dwFileVersionMS, Pair(5, 7));
  EXPECT_EQ(info.dwFileVersionLS, Pair(529, 12));
  EXPECT_EQ(info.dwProductVersionMS, Pair(5, 7));
  EXPECT_EQ(info.dwProductVersionLS, Pair(529, 12));

  for (const char16_t* name : {u"FileDescription", u"InternalName", u"OriginalFilename"})
    EXPECT_EQ(Text(block, name), u"ExtensionInfo") << U8(name);
  for (const char16_t* name : {u"FileVersion", u"ProductVersion"}) EXPECT_EQ(Text(block, name), u"5.7.529.12") << U8(name);
}

// Ordinals 1 to 14 are the fourteen functions in this order, and there is no fifteenth.
TEST_F(ModuleFile, ExportsTheFourteenFunctionsByTheirOrdinals) {
  const HMODULE module = Module();
  ASSERT_NE(module, nullptr);
  const char* names[] = {"DllCanUnloadNow",
                         "DllGetClassObject",
                         "DllRegisterServer",
                         "DllUnregisterServer",
                         "Module_ListSpecificDebugCommands",
                         "Module_ParseDebugArg",
                         "Module_ParseDebugArgEx",
                         "Module_ParseStatusArg",
                         "Module_SetConsoleListener",
                         "Module_SetPrintCurrentMod",
                         "Module_SetPrintThreadId",
                         "Module_SetPutString",
                         "Module_SetTimeStamp",
                         "Module_SpecificDebugCommand"};
  for (UINT_PTR ordinal = 1; ordinal <= 14; ++ordinal) {
    const char* name = names[ordinal - 1];
    void* byName = GetProcAddress(module, name);
    EXPECT_NE(byName, nullptr) << name;
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(ordinal)), byName) << "ordinal " << ordinal;
  }
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(UINT_PTR{15})), nullptr);
  // Undecorated names only: no standard-call decoration leaks out of the .def file.
  EXPECT_EQ(GetProcAddress(module, "DllCanUnloadNow@0"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "_DllCanUnloadNow@0"), nullptr);
}

}  // namespace
}  // namespace e2e
