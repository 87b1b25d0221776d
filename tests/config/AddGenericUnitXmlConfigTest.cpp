// Generic JPEG camera descriptions and the camera folder.

#include "config/AddGenericUnitXmlConfig.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "config/ConfigTestSupport.h"
#include "platform/FileNames.h"

using config_test::DataPath;
using config_test::ManagerFolders;
using config_test::ScopedManagerRegistration;
using config_test::Text;

namespace {

using Camera = TAddGenericUnitXmlConfig;


TEST(AddGenericUnitXmlConfig, FreshObjectsPingUrlIsItsEmptyConfigUrl) {
  Camera camera;
  // The two URLs are compared with each other and then with the empty text, so that neither can
  // pass by both being wrong in the same way.
  EXPECT_EQ(Text(camera.GetPingURL()), Text(camera.GetConfigURL()));
  EXPECT_EQ(Text(camera.GetPingURL()), u"");
}

TEST(AddGenericUnitXmlConfig, GettersReadTheirElements) {
  // Pairs a getter with the element it must read. A new string getter is covered by adding a row,
  // provided it has this same non-const signature.
  struct Getter {
    TStringEx (Camera::*get)();
    const char16_t* element;
  };
  const Getter getters[] = {
      {&Camera::GetManufacturer, u"Manufacturer"},       {&Camera::GetProductType, u"ProductType"},
      {&Camera::GetProductDescription, u"ProductDescription"}, {&Camera::GetConfigURL, u"ConfigURL"},
      {&Camera::GetJpegURLs, u"JpegURLs"},               {&Camera::GetMjpegURLs, u"MjpegURLs"},
      {&Camera::GetMjpegPorts, u"MjpegPorts"},           {&Camera::GetMjpegRTSPURLs, u"MjpegRTSPURLs"},
      {&Camera::GetMjpegRTSPPorts, u"MjpegRTSPPorts"},   {&Camera::GetMpeg4RTSPURLs, u"Mpeg4RTSPURLs"},
      {&Camera::GetMpeg4RTSPPorts, u"Mpeg4RTSPPorts"},   {&Camera::GetH264RTSPURLs, u"H264RTSPURLs"},
      {&Camera::GetH264RTSPPorts, u"H264RTSPPorts"},
  };
  for (const Getter& getter : getters) {
    // Made a string object first, since a literal and a plain pointer cannot be joined with +.
    const std::u16string element = getter.element;
    const std::u16string xml =
        u"<AddJpegUnitXMLConfig><" + element + u">v-" + element + u"</" + element + u"></AddJpegUnitXMLConfig>";
    Camera camera(xml.c_str());
    // The text holds only this one element and its value repeats the element's name: GetJpegURLs
    // must give "v-JpegURLs", and a getter bound to another element would not find its own. The
    // inner parentheses are required because a call binds tighter than `.*`.
    EXPECT_EQ(Text((camera.*getter.get)()), u"v-" + element);
  }
}

// The fallback applies when PingURL is missing or is exactly "BrevDefaultPingURL". The same word
// in lower case is taken as an ordinary URL, and an element that is present but empty gives an
// empty URL, not the config URL.
TEST(AddGenericUnitXmlConfig, PingUrlFallsBackToTheConfigUrl) {
  struct Case {
    const char16_t* xml;
    const char16_t* ping;
  };
  const Case cases[] = {
      {u"<C><ConfigURL>http://c</ConfigURL><PingURL>http://p</PingURL></C>", u"http://p"},
      {u"<C><ConfigURL>http://c</ConfigURL></C>", u"http://c"},
      {u"<C><ConfigURL>http://c</ConfigURL><PingURL>BrevDefaultPingURL</PingURL></C>", u"http://c"},
      {u"<C><ConfigURL>http://c</ConfigURL><PingURL>brevdefaultpingurl</PingURL></C>", u"brevdefaultpingurl"},
      {u"<C><ConfigURL>http://c</ConfigURL><PingURL/></C>", u""},
  };
  for (const Case& c : cases) {
    Camera camera(c.xml);
    // The XML is added to the message, as the loop would otherwise not tell which case failed.
    EXPECT_EQ(Text(camera.GetPingURL()), c.ping) << config_test::Narrow(TStringEx(c.xml));
  }
}

// `elements` is only the inside of the description; the test puts the root element around it.
struct ValidityCase {
  const char* what;
  std::u16string elements;
  bool valid;
};

// Lets googletest name a failing case by its title; it is found through the namespace of
// ValidityCase.
void PrintTo(const ValidityCase& c, std::ostream* out) { *out << c.what; }

class IsValidCases : public testing::TestWithParam<ValidityCase> {};

TEST_P(IsValidCases, JudgesTheDescription) {
  // The joined text is a temporary that lives until the end of this statement, long enough for the
  // constructor. Keeping its c_str() in a variable for a later statement would leave a dangling
  // pointer.
  Camera camera((u"<AddJpegUnitXMLConfig>" + GetParam().elements + u"</AddJpegUnitXMLConfig>").c_str());
  EXPECT_EQ(camera.IsValid(), GetParam().valid);
}

// Meets the demand for a manufacturer or a product type, so that a case using it can fail only
// through its lists or its input count.
const std::u16string kNamed = u"<Manufacturer>Acme</Manufacturer>";
// Raises the input count to 2; a description without this element counts as having one input.
const std::u16string kTwo = u"<InputNumber>2</InputNumber>";

// A list fits when it has one value for all inputs or one for each: with two inputs "/a" and
// "/a;/b" pass and "/a;/b;/c" fails. A trailing separator adds no value, and ";;" passes as two.
// Ports are looked at only beside URLs of their own kind, so "1;2;3;4" passes without MjpegURLs.
// One good list does not make up for another that does not fit.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, IsValidCases,
    testing::Values(
        ValidityCase{"one JPEG URL", kNamed + u"<JpegURLs>/a.jpg</JpegURLs>", true},
        ValidityCase{"no manufacturer and no product type", u"<JpegURLs>/a.jpg</JpegURLs>", false},
        ValidityCase{"a product type is enough", u"<ProductType>P</ProductType><JpegURLs>/a</JpegURLs>", true},
        ValidityCase{"no URL list at all", kNamed + u"<MjpegPorts>80</MjpegPorts>", false},
        ValidityCase{"two URLs for two inputs", kNamed + kTwo + u"<JpegURLs>/a;/b</JpegURLs>", true},
        ValidityCase{"one URL for two inputs", kNamed + kTwo + u"<JpegURLs>/a</JpegURLs>", true},
        ValidityCase{"three URLs for two inputs", kNamed + kTwo + u"<JpegURLs>/a;/b;/c</JpegURLs>", false},
        ValidityCase{"a trailing separator after two values", kNamed + kTwo + u"<JpegURLs>/a;/b;</JpegURLs>", true},
        ValidityCase{"nothing but separators, one per input", kNamed + kTwo + u"<JpegURLs>;;</JpegURLs>", true},
        ValidityCase{"a list full of separators", kNamed + u"<JpegURLs>;;;;;;;;</JpegURLs>", false},
        ValidityCase{"zero inputs", kNamed + u"<InputNumber>0</InputNumber><JpegURLs>/a</JpegURLs>", false},
        ValidityCase{"unreadable input count counts as zero", kNamed + u"<InputNumber>x</InputNumber><JpegURLs>/a</JpegURLs>",
                     false},
        ValidityCase{"missing input count counts as one", kNamed + u"<JpegURLs>/a;/b</JpegURLs>", false},
        ValidityCase{"ports of an empty URL list are not examined",
                     kNamed + u"<JpegURLs>/a</JpegURLs><MjpegPorts>1;2;3;4</MjpegPorts>", true},
        ValidityCase{"ports must fit when their URLs are given",
                     kNamed + kTwo + u"<MjpegURLs>/a;/b</MjpegURLs><MjpegPorts>1;2;3</MjpegPorts>", false},
        ValidityCase{"one port for all inputs", kNamed + kTwo + u"<MjpegURLs>/a;/b</MjpegURLs><MjpegPorts>80</MjpegPorts>",
                     true},
        ValidityCase{"RTSP lists are checked like the others",
                     kNamed + kTwo + u"<H264RTSPURLs>r1;r2</H264RTSPURLs><H264RTSPPorts>554;555;556</H264RTSPPorts>", false},
        ValidityCase{"MPEG-4 URLs alone make it valid",
                     kNamed + u"<Mpeg4RTSPURLs>rtsp://x</Mpeg4RTSPURLs><Mpeg4RTSPPorts>554</Mpeg4RTSPPorts>", true},
        ValidityCase{"MJPEG RTSP URLs that do not fit",
                     kNamed + kTwo + u"<JpegURLs>/a</JpegURLs><MjpegRTSPURLs>a;b;c</MjpegRTSPURLs>", false}));

TEST(AddGenericUnitXmlConfig, InputCountHeldAsAnotherKindCountsAsOne) {
  Camera camera(u"<AddJpegUnitXMLConfig><Manufacturer>A</Manufacturer><JpegURLs>/a</JpegURLs></AddJpegUnitXMLConfig>");
  // Stores the count as a signed number. The text "0" in the XML makes a description invalid, but
  // this 0 is not taken as the count, so one input is assumed and the single URL fits.
  camera.SetInt(Camera::InputNumber, 0);
  EXPECT_TRUE(camera.IsValid());
}

TEST(CameraFiles, CameraFileIsReadWithItsValues) {
  Camera camera;
  ASSERT_TRUE(LoadXmlConfigFile(DataPath("cameras/ABC.cam"), camera));
  EXPECT_EQ(Text(camera.GetManufacturer()), u"Acme");
  EXPECT_EQ(Text(camera.GetProductType()), u"Cam1");
  // The {IP} marker is handed back as it stands; reading the file does not fill it in.
  EXPECT_EQ(Text(camera.GetPingURL()), u"http://{IP}/ping");
  EXPECT_TRUE(camera.IsValid());
  // Starts at 0 so that 8000 must have been read from the file.
  UINT frequency = 0;
  ASSERT_TRUE(camera.GetUInt(Camera::RtpTimestampFrequency, frequency));
  EXPECT_EQ(frequency, 8000u);
}

TEST(CameraFiles, FolderListingMatchesByContainmentWithoutSubfolders) {
  const TStringEx folder = DataPath("cameras/");
  TStringExList paths;
  // Has to disappear, as the listing replaces the caller's list.
  paths.push_back(u"stale");
  ASSERT_TRUE(ListCameraFilesIn(folder, paths));
  // The folder "folder.cam" and the file in "sub" are not listed.
  EXPECT_EQ(Text(config_test::RelativeTo(folder, paths)), u"ABC.cam|Beta.cam2");
}

TEST(CameraFiles, FolderWithoutASeparatorIsListedAlike) {
  TStringExList paths;
  ASSERT_TRUE(ListCameraFilesIn(DataPath("cameras"), paths));
  // An assertion and not an expectation, since front() on an empty list below would be undefined.
  ASSERT_EQ(paths.size(), 2u);
  // Joined with the system's separator.
  EXPECT_EQ(Text(paths.front()), Text(DataPath("cameras")) + kPathSeparator + u"ABC.cam");
}

TEST(CameraFiles, MissingFolderGivesFalse) {
  TStringExList paths;
  paths.push_back(u"stale");
  EXPECT_FALSE(ListCameraFilesIn(DataPath("missing"), paths));
  EXPECT_TRUE(paths.empty());
  // A folder that exists but holds no camera is a success with an empty list, unlike a missing
  // one. Callers can tell the two apart only by the result.
  EXPECT_TRUE(ListCameraFilesIn(config_test::ScratchFolder("empty"), paths));
  EXPECT_TRUE(paths.empty());
}

TEST(CameraFiles, ManagerReportsTheCameraFolder) {
  // Only the camera folder is given, so a listing that asked for the drivers folder would find
  // nothing.
  ScopedManagerRegistration registration(ManagerFolders{Text(DataPath("cameras/")), u""});
  ASSERT_TRUE(registration.Registered());
  TStringExList paths;
  ASSERT_TRUE(ListCameraFiles(paths));
  EXPECT_EQ(Text(config_test::RelativeTo(DataPath("cameras/"), paths)), u"ABC.cam|Beta.cam2");
  // One call creates one manager and has released it again on return.
  EXPECT_EQ(registration.CreatedManagers(), 1);
  EXPECT_EQ(ScopedManagerRegistration::LiveManagers(), 0);
}

TEST(CameraFiles, NoCameraFolderWhenTheManagerFails) {
  // The third value is the result for the camera folder. It fails although a folder is named, so
  // the name must be ignored and the stale path still cleared.
  ScopedManagerRegistration registration(ManagerFolders{u"/tmp", u"", E_FAIL});
  TStringExList paths;
  paths.push_back(u"stale");
  EXPECT_FALSE(ListCameraFiles(paths));
  EXPECT_TRUE(paths.empty());
}

// Nothing is registered or initialised here, so the test depends on earlier tests on the same
// thread having balanced their COM initialisation.
TEST(CameraFiles, NoCameraFolderOnAThreadWithoutCom) {
  TStringExList paths;
  EXPECT_FALSE(ListCameraFiles(paths));
}

}  // namespace
