// The three install folders and the installed state, with a copy of the module placed in a
// temporary install folder of the test's own.

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "support/TestProcess.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs the manager's folder and installed-state methods against a module copy in a temporary tree,
// adding and removing files around it between calls. SetUp registers the copy before it creates
// the manager, because creation goes through that registration. Path and Installed wrap the calls
// and check their HRESULT, so the tests compare only the answers. The install folder lies at
// a/b/c/install, so three levels up is root/a, still inside the temporary tree.
class InstallFolders : public testing::Test {
 protected:
  void SetUp() override {
    // The expected paths are compared as text, so symbolic links in the temporary path are
    // resolved first.
    root = fs::canonical(extinfo::test::MakeTempSubfolder("folders")).string();
    install = root + "/a/b/c/install/";
    ASSERT_EQ(RegisterModule(InstallModuleCopy(install)), S_OK);
    manager = CreateManager();
    ASSERT_TRUE(manager);
  }

  std::optional<std::u16string> Path(HRESULT (STDMETHODCALLTYPE IExtensionManager::*method)(BSTR*), HRESULT expected = S_OK) {
    UniqueBstr text;
    EXPECT_EQ(((*manager).*method)(text.put()), expected);
    return TextOf(text.get());
  }

  VARIANT_BOOL Installed(ULONG type) {
    // 5 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that answers S_OK without
    // writing the flag fails the caller's comparison.
    VARIANT_BOOL installed = 5;
    EXPECT_EQ(manager->GetExtensionInstalled(type, &installed), S_OK);
    return installed;
  }

  // Declared first and so destroyed last, after the manager pointer has been released.
  ComThread com;
  std::string root;
  std::string install;
  ComPtr<IExtensionManager> manager;
};

TEST_F(InstallFolders, TheExtensionsFolderIsTheModulesOwnFolder) {
  EXPECT_EQ(Path(&IExtensionManager::GetExtensionsPath), NativePath(install));
}

TEST_F(InstallFolders, TheCameraFolderIsCamFilesBesideTheModuleElseTheDevelopmentFolder) {
  // Neither exists: E_FAIL, and the variable keeps what it held.
  UniqueBstr mine(SysAllocString(u"kept"));
  // Shares the string that mine owns; after the failed call mine still frees it, once.
  BSTR variable = mine.get();
  EXPECT_EQ(manager->GetCameraPath(&variable), E_FAIL);
  EXPECT_EQ(variable, mine.get());

  // The development tree's folder, three levels up, returned with its ".." steps.
  fs::create_directories(root + "/a/Video/GenericArchiver/GenericExtension/CamFiles");
  EXPECT_EQ(Path(&IExtensionManager::GetCameraPath),
            NativePath(install + "../../../Video/GenericArchiver/GenericExtension/CamFiles/"));

  // "Cam Files" beside the module wins once it exists; nothing is cached.
  fs::create_directories(install + "Cam Files");
  // Both folders exist now, and the same manager gave the other answer a moment ago, so this shows
  // both the precedence and the fresh lookup.
  EXPECT_EQ(Path(&IExtensionManager::GetCameraPath), NativePath(install + "Cam Files/"));

  fs::remove_all(root + "/a/Video");
  EXPECT_EQ(Path(&IExtensionManager::GetCameraPath), NativePath(install + "Cam Files/"));
}

TEST_F(InstallFolders, TheDriversFolderIsDriversBesideTheModuleElseTheModulesFolder) {
  // Unlike the camera folder, a missing Drivers folder is no failure: the call still answers S_OK.
  EXPECT_EQ(Path(&IExtensionManager::GetGenericPlusDriversPath), NativePath(install));
  fs::create_directories(install + "Drivers");
  EXPECT_EQ(Path(&IExtensionManager::GetGenericPlusDriversPath), NativePath(install + "Drivers/"));
}

TEST_F(InstallFolders, FolderMethodsRefuseANullPointer) {
  EXPECT_EQ(manager->GetExtensionsPath(nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->GetCameraPath(nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->GetGenericPlusDriversPath(nullptr), E_INVALIDARG);
}

TEST_F(InstallFolders, FolderMethodsOverwriteTheVariableWithoutReleasingIt) {
  fs::create_directories(install + "Cam Files");
  UniqueBstr mine(SysAllocString(u"the caller's"));
  for (auto method : {&IExtensionManager::GetExtensionsPath, &IExtensionManager::GetCameraPath,
                      &IExtensionManager::GetGenericPlusDriversPath}) {
    // Set again in each round, since the string the previous round returned has been freed.
    BSTR variable = mine.get();
    ASSERT_EQ(((*manager).*method)(&variable), S_OK);
    EXPECT_NE(variable, mine.get());
    SysFreeString(variable);
  }
  // Still readable after three calls, so no method freed the string it found in the variable.
  EXPECT_EQ(TextOf(mine.get()), u"the caller's");
}

TEST_F(InstallFolders, AnExtensionIsInstalledWhenItsDriverFileIsBesideTheModule) {
  EXPECT_EQ(Installed(4), VARIANT_FALSE);
  CreateFile(install + "AxisExtension.dll");
  EXPECT_EQ(Installed(4), VARIANT_TRUE);
  // Type 8 has another driver, SonyExtension.dll, so the Axis file must not make it count.
  EXPECT_EQ(Installed(8), VARIANT_FALSE);
}

TEST_F(InstallFolders, AFolderNamedLikeTheDriverCountsAndTwoTypesShareOneDriver) {
  EXPECT_EQ(Installed(7), VARIANT_FALSE);
  EXPECT_EQ(Installed(9), VARIANT_FALSE);
  // A directory, not a file: the name's existence is enough, and both types change together.
  fs::create_directories(install + "GEExtension.dll");
  EXPECT_EQ(Installed(7), VARIANT_TRUE);
  EXPECT_EQ(Installed(9), VARIANT_TRUE);
}

TEST_F(InstallFolders, ADriverInTheCurrentFolderCountsToo) {
  const std::string elsewhere = root + "/elsewhere";
  CreateFile(elsewhere + "/SonyExtension.dll");
  const fs::path previous = fs::current_path();
  // The current folder belongs to the whole process, so it is put back before the test ends; the
  // last check then shows that the answer follows it.
  fs::current_path(elsewhere);
  EXPECT_EQ(Installed(8), VARIANT_TRUE);
  EXPECT_EQ(Installed(22), VARIANT_FALSE);
  fs::current_path(previous);
  EXPECT_EQ(Installed(8), VARIANT_FALSE);
}

// A thread without COM cannot reach the manager: the check falls back to the current folder.
TEST_F(InstallFolders, WithoutComOnTheThreadOnlyTheCurrentFolderIsConsulted) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows lets a thread without COM use the process's multithreaded apartment, so the manager "
                  "is reached from it";
#endif
  CreateFile(install + "PelcoExtension.dll");
  ComPtr<IExtensionInfo> pelco;
  // Created directly instead of asked through the manager, so that the second thread can call the
  // object itself.
  ASSERT_EQ(CoCreateInstance(CLSID_PelcoExtensionInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionInfo,
                             pelco.PutVoid()),
            S_OK);
  VARIANT_BOOL here = 5;
  ASSERT_EQ(pelco->GetExtensionInstalled(&here), S_OK);
  EXPECT_EQ(here, VARIANT_TRUE);
  VARIANT_BOOL elsewhere = 5;
  // The driver lies only beside the module, not in the current folder, so the answer turns to
  // false once the manager is out of reach. The join comes before the flag is read.
  std::thread([&] { (void)pelco->GetExtensionInstalled(&elsewhere); }).join();
  EXPECT_EQ(elsewhere, VARIANT_FALSE);
}

}  // namespace
}  // namespace e2e
