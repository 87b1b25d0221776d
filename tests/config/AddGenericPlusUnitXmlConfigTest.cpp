// Generic Plus driver descriptors: their table, model lists, and the drivers folder.

#include "config/AddGenericPlusUnitXmlConfig.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/ConfigTestSupport.h"
#include "platform/Com.h"

using config_test::DataPath;
using config_test::ManagerFolders;
using config_test::ScopedManagerRegistration;
using config_test::Text;

namespace {

using Driver = TAddGenericPlusUnitXmlConfig;

const std::u16string kZeroGuid = u"{00000000-0000-0000-0000-000000000000}";


TEST(AddGenericPlusUnitXmlConfig, FreshObjectHasAnEmptyDriverName) {
  Driver driver;
  // Starts as "x" so that the empty text below must have been written by GetString: a fresh driver
  // answers with success and an empty name, not with an untouched argument.
  TStringEx name = u"x";
  ASSERT_TRUE(driver.GetString(Driver::DriverName, name));
  EXPECT_EQ(Text(name), u"");
}

// Each variable starts at a value other than the expected default (a non-zero GUID, port 0,
// false). A getter that returned true without writing its output would therefore fail here.
TEST(AddGenericPlusUnitXmlConfig, MissingElementsReadBackAsDefaults) {
  Driver driver(u"<AddGenericPlusUnitXMLConfig><DriverName>D</DriverName></AddGenericPlusUnitXMLConfig>");
  GUID guid = {1, 2, 3, {4}};
  ASSERT_TRUE(driver.GetGuid(Driver::DriverIdGuid, guid));
  EXPECT_TRUE(guid == GUID_NULL);
  INT port = 0;
  ASSERT_TRUE(driver.GetInt(Driver::FromCommandPort, port));
  EXPECT_EQ(port, 80);
  bool manual = false;
  ASSERT_TRUE(driver.GetBool(Driver::SupportsManualAdd, manual));
  EXPECT_TRUE(manual);
}

// One text for ReadModelList. `result` and `models` are judged separately, because a list can be
// reported as false and still deliver the models that were readable.
struct ModelListCase {
  const char* what;
  std::u16string xml;
  bool result;
  // One line per model: manufacturer|name|description|preferred|https
  std::vector<std::u16string> models;
};

// googletest finds this overload by argument-dependent lookup and prints the case's title instead
// of the bytes of the struct, so it has to stay in the namespace of ModelListCase.
void PrintTo(const ModelListCase& c, std::ostream* out) { *out << c.what; }

// Any non-zero flag is written as 1. An empty field leaves two bars side by side: model M2 of
// manufacturer V without a description, preferred and without HTTPS, becomes "V|M2||1|0".
std::u16string Describe(const TUnitModelInfo& model) {
  return Text(model.manufacturer) + u"|" + Text(model.name) + u"|" + Text(model.description) + u"|" +
         (model.isPreferred != 0 ? u"1" : u"0") + u"|" + (model.supportsHttps != 0 ? u"1" : u"0");
}

class ReadModelListCases : public testing::TestWithParam<ModelListCase> {};

TEST_P(ReadModelListCases, ReadsTheModelsOfTheText) {
  const ModelListCase& c = GetParam();
  Driver driver(c.xml.c_str());
  TPtrList<TUnitModelInfo> models;
  EXPECT_EQ(driver.ReadModelList(models), c.result);
  std::vector<std::u16string> described;
  for (const TUnitModelInfo* model : models) described.push_back(Describe(*model));
  // Compares the whole sequence, so a missing, extra or reordered model fails as well as a wrong
  // field.
  EXPECT_EQ(described, c.models);
}

// Kept apart from kEnd so that a case can leave the closing tag off: the text that does not parse
// is kRoot with an unclosed list.
const std::u16string kRoot = u"<AddGenericPlusUnitXMLConfig>";
const std::u16string kEnd = u"</AddGenericPlusUnitXMLConfig>";

// A comment or a foreign element inside the list turns the result false, yet the models after it
// are still delivered. A text that does not parse, or one without a list, gives true and no
// models. Element names are matched by case (`model` is skipped), while the flag values are not:
// "TRUE" and "tRuE" both give 1, and "1" or "yes" gives 0.
INSTANTIATE_TEST_SUITE_P(
    ModelLists, ReadModelListCases,
    testing::Values(
        ModelListCase{"no model list", kRoot + u"<DriverName>D</DriverName>" + kEnd, true, {}},
        ModelListCase{"models with attributes",
                      kRoot + u"<ModelList><Model Name=\"M1\" Manufacturer=\"V\" Description=\"d\" "
                              u"SupportsHttps=\"TRUE\" IsPreferredProduct=\"False\"/><Model Name=\"M2\" "
                              u"Manufacturer=\"V\" IsPreferredProduct=\"tRuE\"/></ModelList>" + kEnd,
                      true,
                      {u"V|M1|d|0|1", u"V|M2||1|0"}},
        ModelListCase{"a comment between models",
                      kRoot + u"<ModelList><Model Name=\"A\"/><!-- c --><Model Name=\"B\"/></ModelList>" + kEnd,
                      false,
                      {u"|A||0|0", u"|B||0|0"}},
        ModelListCase{"a foreign element is skipped",
                      kRoot + u"<ModelList><Camera Name=\"X\"/><Model Name=\"B\" Manufacturer=\"V\"/><model Name=\"c\"/>"
                              u"</ModelList>" + kEnd,
                      false,
                      {u"V|B||0|0"}},
        ModelListCase{"flags other than true or false stay 0",
                      kRoot + u"<ModelList><Model Name=\"A\" SupportsHttps=\"1\" IsPreferredProduct=\"yes\"/>"
                              u"</ModelList>" + kEnd,
                      true,
                      {u"|A||0|0"}},
        ModelListCase{"a text that does not parse", kRoot + u"<ModelList><Model Name=\"A\"/>", true, {}},
        ModelListCase{"any root name", u"<Other><ModelList><Model Name=\"A\"/></ModelList></Other>", true, {u"|A||0|0"}},
        ModelListCase{"only the first model list counts",
                      kRoot + u"<ModelList><Model Name=\"A\"/></ModelList><ModelList><Model Name=\"B\"/></ModelList>" +
                          kEnd,
                      true,
                      {u"|A||0|0"}},
        ModelListCase{"an empty model list", kRoot + u"<ModelList/>" + kEnd, true, {}}));

TEST(AddGenericPlusUnitXmlConfig, ModelListIsReadFromTheStoredTextAndAppended) {
  Driver driver(u"<AddGenericPlusUnitXMLConfig><ModelList><Model Name=\"A\"/><Model Name=\"B\"/></ModelList>"
                u"</AddGenericPlusUnitXMLConfig>");
  TPtrList<TUnitModelInfo> models;
  // One model is in the list beforehand, so the count of 3 below is 1 + 2: GetModelList appends
  // and does not clear.
  models.Add(new TUnitModelInfo());
  TPtrList<TUnitModelInfo>& same = driver.GetModelList(models);
  EXPECT_EQ(&same, &models);
  EXPECT_EQ(models.size(), 3u);
  // After values were read and the text rebuilt, the model list travels among the extras.
  driver.SetString(Driver::DriverName, u"D");
  // The stored text had `<Model Name="A"/>`; the space before the slash expected here shows that
  // the text was written anew and not handed back as it came.
  const std::u16string rebuilt = Text(driver.GetXml());
  EXPECT_NE(rebuilt.find(u"<ModelList><Model Name=\"A\" /><Model Name=\"B\" /></ModelList>"), std::u16string::npos);
  // A fresh list, so that the 2 models counted come from the rebuilt text alone.
  TPtrList<TUnitModelInfo> again;
  EXPECT_TRUE(driver.ReadModelList(again));
  EXPECT_EQ(again.size(), 2u);
}

TEST(GenericPlusDriverFiles, FolderListingDescendsAndMatchesCaseSensitively) {
  const TStringEx folder = DataPath("drivers/");
  TStringExList paths;
  // Must be gone afterwards: the listing replaces what the caller's list held.
  paths.push_back(u"stale");
  ASSERT_TRUE(ListGenericPlusDriverFilesIn(folder, paths));
  // The contents of a subfolder come before the files beside it, at each level: deeper/Two.cam2,
  // then Old.cam2.old, then One.cam2. Old.cam2.old also shows that the extension may stand inside
  // the name.
  EXPECT_EQ(Text(config_test::RelativeTo(folder, paths)), u"nested/deeper/Two.cam2|nested/Old.cam2.old|One.cam2");
}

TEST(GenericPlusDriverFiles, MissingOrEmptyFolderGivesFalse) {
  TStringExList paths;
  paths.push_back(u"stale");
  EXPECT_FALSE(ListGenericPlusDriverFilesIn(DataPath("no-such-folder"), paths));
  EXPECT_TRUE(paths.empty());
  // Put back because the first call emptied the list; without it the second check for emptiness
  // would prove nothing.
  paths.push_back(u"stale");
  EXPECT_FALSE(ListGenericPlusDriverFilesIn(TStringEx(), paths));
  EXPECT_TRUE(paths.empty());
}

TEST(GenericPlusDriverFiles, LoadsEveryDescriptorInListOrder) {
  TPtrList<TAddGenericPlusUnitXmlConfig> drivers;
  // This unnamed driver must be replaced by the load. Were it kept, its empty name would put a
  // lone ";" in front of the expected text.
  drivers.Add(new Driver());
  ASSERT_TRUE(LoadGenericPlusDriversFrom(DataPath("drivers"), drivers));
  std::u16string names;
  for (Driver* driver : drivers) {
    TStringEx name;
    driver->GetString(Driver::DriverName, name);
    names += Text(name) + u";";
  }
  EXPECT_EQ(names, u"TwoDriver;OldDriver;OneDriver;");

  // The last driver is the one from One.cam2, as the listing puts that file last.
  Driver* one = drivers.back();
  // Starts true, which is also the default for a missing element, so false can only come from the
  // descriptor itself.
  bool manual = true;
  ASSERT_TRUE(one->GetBool(Driver::SupportsManualAdd, manual));
  EXPECT_FALSE(manual);
  TPtrList<TUnitModelInfo> models;
  EXPECT_FALSE(one->GetModelList(models).empty());
}

#ifndef _WIN32
// Makes its dangling link with POSIX symlink(); on Windows a link needs a privilege the test
// account may lack, so the case is the Linux build's.
TEST(GenericPlusDriverFiles, UnreadableDescriptorMakesTheResultFalseButOthersLoad) {
  const TStringEx folder = config_test::ScratchFolder("drivers");
  config_test::WriteBytes(config_test::PathIn(folder, u"Good.cam2"),
                          "<AddGenericPlusUnitXMLConfig><DriverName>G</DriverName></AddGenericPlusUnitXMLConfig>");
  // The length is given because the first byte is a NUL: a string built from the literal alone
  // would be empty, and the file with it.
  config_test::WriteBytes(config_test::PathIn(folder, u"Garbage.cam2"), std::string("\x00\x01\x02", 3));
  // A link to nothing is listed but cannot be opened, whoever runs the test.
  ASSERT_EQ(::symlink("no-such-target", config_test::Narrow(config_test::PathIn(folder, u"Lost.cam2")).c_str()), 0);

  TPtrList<TAddGenericPlusUnitXmlConfig> drivers;
  EXPECT_FALSE(LoadGenericPlusDriversFrom(folder, drivers));
  // Three files are listed and two drivers result: the link that cannot be opened adds no entry,
  // not even a default one, and only makes the return value false.
  ASSERT_EQ(drivers.size(), 2u);
  // A file that is read but does not parse is a descriptor of default values.
  TStringEx name = u"x";
  // Garbage.cam2 comes first although Good.cam2 was written before it, so the order does not
  // follow creation.
  ASSERT_TRUE(drivers.front()->GetString(Driver::DriverName, name));
  EXPECT_EQ(Text(name), u"");
  ASSERT_TRUE(drivers.back()->GetString(Driver::DriverName, name));
  EXPECT_EQ(Text(name), u"G");
}
#endif  // _WIN32

TEST(GenericPlusDriverFiles, FolderWithoutDescriptorsGivesFalse) {
  TPtrList<TAddGenericPlusUnitXmlConfig> drivers;
  // The folder exists but holds no descriptor; loading nothing counts as failure, just as a
  // missing folder does.
  EXPECT_FALSE(LoadGenericPlusDriversFrom(DataPath("products"), drivers));
  EXPECT_TRUE(drivers.empty());
}

TEST(GenericPlusDriverFiles, ManagerReportsTheDriversFolder) {
  const std::u16string folder = Text(DataPath("drivers/"));
  // The first folder is the one for cameras, left empty here; the second is the one for drivers.
  ScopedManagerRegistration registration(ManagerFolders{u"", folder});
  ASSERT_TRUE(registration.Registered());
  TStringExList paths;
  ASSERT_TRUE(ListGenericPlusDriverFiles(paths));
  EXPECT_EQ(paths.size(), 3u);
  // The manager object has been released by the time the call returns, and one call creates
  // exactly one. The same check after LoadGenericPlusDrivers covers the other entry point.
  EXPECT_EQ(ScopedManagerRegistration::LiveManagers(), 0);
  EXPECT_EQ(registration.CreatedManagers(), 1);

  TPtrList<TAddGenericPlusUnitXmlConfig> drivers;
  ASSERT_TRUE(LoadGenericPlusDrivers(drivers));
  EXPECT_EQ(drivers.size(), 3u);
  EXPECT_EQ(ScopedManagerRegistration::LiveManagers(), 0);
}

TEST(GenericPlusDriverFiles, NoFolderWhenTheManagerFailsOrIsMissing) {
  {
    // The folder is filled in while its call fails, so the result code must decide and not the
    // text. The two codes follow the order of the folders: cameras S_OK, drivers E_FAIL. The
    // braces end this registration before the next one starts.
    ScopedManagerRegistration registration(ManagerFolders{u"", u"/tmp", S_OK, E_FAIL});
    TStringExList paths;
    EXPECT_FALSE(ListGenericPlusDriverFiles(paths));
    TPtrList<TAddGenericPlusUnitXmlConfig> drivers;
    EXPECT_FALSE(LoadGenericPlusDrivers(drivers));
  }
  {
    // Here the manager succeeds but names no folder, which must count as having none.
    ScopedManagerRegistration registration(ManagerFolders{u"", u""});
    TStringExList paths;
    EXPECT_FALSE(ListGenericPlusDriverFiles(paths));
  }
  // No class object registered and nothing in the registry: no folder.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  TStringExList paths;
  // COM is initialised on this thread, so the failure comes from the class that cannot be created
  // and not from a thread without COM.
  EXPECT_FALSE(ListGenericPlusDriverFiles(paths));
  // Balances the successful CoInitializeEx, S_FALSE included. When that call fails, the assertion
  // leaves the test before this line, as a failed initialisation must not be balanced.
  CoUninitialize();
}

}  // namespace
