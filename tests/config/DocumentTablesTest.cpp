// The three configuration documents side by side: each one's tag table, row by row, and the text
// a fresh object writes (every tag in table order with its default), written down here from
// the documents' formats rather than taken from the classes' tables.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/AddGenericPlusUnitXmlConfig.h"
#include "config/AddGenericUnitXmlConfig.h"
#include "config/AddUnitActiveXXmlCaps.h"
#include "config/ConfigTestSupport.h"

using config_test::TagRow;
using config_test::Text;

namespace {

// A std::u16string rather than a literal, so that the expected text can be joined with + from
// literals on both sides of it.
const std::u16string kZeroGuid = u"{00000000-0000-0000-0000-000000000000}";

// One document under test: the table as its class reports it, next to the rows and text expected
// of it. Both tests below run on every case.
struct DocumentCase {
  // Also becomes the last part of the test's name, so it must be unique and contain only
  // characters that GoogleTest allows there, which excludes spaces.
  const char* name;
  const TXmlConfigTag* tags;
  int tagCount;
  std::vector<TagRow> rows;
  // A function rather than a finished string, so the document is created while the test runs and a
  // failed expectation inside is reported for that test.
  std::function<std::u16string()> freshText;  // a fresh object's text after its first use
  std::u16string expectedFreshText;
};

// GoogleTest finds this overload by its name and prints the case's name in messages, instead of
// dumping the bytes of the struct.
void PrintTo(const DocumentCase& c, std::ostream* out) { *out << c.name; }

// Ids are not row numbers. The driver table has no id 4, so SupportsManualAdd with id 5 stands in
// row 4, and the capabilities table skips 9, 11, 13 and 14. The expected texts also pin the
// defaults that are not zero or empty, such as 80 for FromCommandPort and 90000 for
// RtpTimestampFrequency. The camera document's root is AddJpegUnitXMLConfig, which differs from
// its class name.
std::vector<DocumentCase> Cases() {
  return {
      {"GenericPlusDriver", TAddGenericPlusUnitXmlConfig::Tags(), TAddGenericPlusUnitXmlConfig::TagCount(),
       {{0, XmlConfigString, u"DriverName"},
       {1, XmlConfigGuid, u"DriverIdGuid"},
       {2, XmlConfigGuid, u"DriverInfoGuid"},
       {3, XmlConfigString, u"DriverDescription"},
       {5, XmlConfigBool, u"SupportsManualAdd"},
       {6, XmlConfigBool, u"SupportsBrevantaAdd"},
       {7, XmlConfigBool, u"SupportsAuthentication"},
       {8, XmlConfigBool, u"Discoverable"},
       {9, XmlConfigBool, u"UniversalReleased"},
       {10, XmlConfigString, u"CommandPortName"},
       {11, XmlConfigInt, u"FromCommandPort"},
       {12, XmlConfigBool, u"IsOfflineUnit"}},
       [] {
         // The text is built at the first accessor.
         TAddGenericPlusUnitXmlConfig driver;
         // The name itself is not compared. The call is there because GetXml is to be read only
         // after a first access, and its result confirms that a default can be read from an object
         // that was given no text.
         TStringEx name;
         EXPECT_TRUE(driver.GetString(TAddGenericPlusUnitXmlConfig::DriverName, name));
         return Text(driver.GetXml());
       },
       u"<AddGenericPlusUnitXMLConfig><DriverName></DriverName><DriverIdGuid>" + kZeroGuid +
       u"</DriverIdGuid><DriverInfoGuid>" + kZeroGuid +
       u"</DriverInfoGuid><DriverDescription></DriverDescription><SupportsManualAdd>1</SupportsManualAdd>"
       u"<SupportsBrevantaAdd>1</SupportsBrevantaAdd><SupportsAuthentication>1</SupportsAuthentication>"
       u"<Discoverable>0</Discoverable><UniversalReleased>0</UniversalReleased>"
       u"<CommandPortName></CommandPortName><FromCommandPort>80</FromCommandPort>"
       u"<IsOfflineUnit>0</IsOfflineUnit></AddGenericPlusUnitXMLConfig>"},
      {"GenericCamera", TAddGenericUnitXmlConfig::Tags(), TAddGenericUnitXmlConfig::TagCount(),
       {
       {0, XmlConfigString, u"Manufacturer"},
       {1, XmlConfigString, u"ProductType"},
       {2, XmlConfigString, u"ProductDescription"},
       {3, XmlConfigString, u"ConfigURL"},
       {4, XmlConfigString, u"PingURL"},
       {5, XmlConfigUInt, u"InputNumber"},
       {6, XmlConfigString, u"JpegURLs"},
       {7, XmlConfigString, u"MjpegURLs"},
       {8, XmlConfigString, u"MjpegPorts"},
       {9, XmlConfigString, u"MjpegBoundary"},
       {10, XmlConfigUInt, u"PTZProtocolID"},
       {11, XmlConfigBool, u"ExternalBrowser"},
       {12, XmlConfigBool, u"RedundantArchiving"},
       {13, XmlConfigString, u"MjpegRTSPURLs"},
       {14, XmlConfigString, u"MjpegRTSPPorts"},
       {15, XmlConfigUInt, u"MjpegConnectionType"},
       {16, XmlConfigUInt, u"MjpegMotionDetection"},
       {17, XmlConfigString, u"Mpeg4RTSPURLs"},
       {18, XmlConfigString, u"Mpeg4RTSPPorts"},
       {19, XmlConfigUInt, u"Mpeg4ConnectionType"},
       {20, XmlConfigUInt, u"Mpeg4MotionDetection"},
       {21, XmlConfigString, u"H264RTSPURLs"},
       {22, XmlConfigString, u"H264RTSPPorts"},
       {23, XmlConfigUInt, u"H264ConnectionType"},
       {24, XmlConfigUInt, u"H264MotionDetection"},
       {25, XmlConfigUInt, u"RTSPKeepAliveTimer"},
       {26, XmlConfigUInt, u"RTCPKeepAliveTimer"},
       {27, XmlConfigUInt, u"RtpTimestampFrequency"},
       {28, XmlConfigUInt, u"Flags"},
       {29, XmlConfigString, u"DiscoveryName"}},
       [] {
         // As with the driver, one accessor has to run before GetXml. GetPingURL serves for that
         // and its value is dropped; the default it reads, BrevDefaultPingURL, is checked as part
         // of the whole text.
         TAddGenericUnitXmlConfig camera;
         (void)camera.GetPingURL();
         return Text(camera.GetXml());
       },
       u"<AddJpegUnitXMLConfig><Manufacturer></Manufacturer><ProductType></ProductType>"
       u"<ProductDescription></ProductDescription><ConfigURL></ConfigURL><PingURL>BrevDefaultPingURL</PingURL>"
       u"<InputNumber>1</InputNumber><JpegURLs></JpegURLs><MjpegURLs></MjpegURLs><MjpegPorts></MjpegPorts>"
       u"<MjpegBoundary></MjpegBoundary><PTZProtocolID>0</PTZProtocolID><ExternalBrowser>0</ExternalBrowser>"
       u"<RedundantArchiving>1</RedundantArchiving><MjpegRTSPURLs></MjpegRTSPURLs>"
       u"<MjpegRTSPPorts></MjpegRTSPPorts><MjpegConnectionType>1</MjpegConnectionType>"
       u"<MjpegMotionDetection>1</MjpegMotionDetection><Mpeg4RTSPURLs></Mpeg4RTSPURLs>"
       u"<Mpeg4RTSPPorts></Mpeg4RTSPPorts><Mpeg4ConnectionType>1</Mpeg4ConnectionType>"
       u"<Mpeg4MotionDetection>0</Mpeg4MotionDetection><H264RTSPURLs></H264RTSPURLs>"
       u"<H264RTSPPorts></H264RTSPPorts><H264ConnectionType>1</H264ConnectionType>"
       u"<H264MotionDetection>0</H264MotionDetection><RTSPKeepAliveTimer>0</RTSPKeepAliveTimer>"
       u"<RTCPKeepAliveTimer>0</RTCPKeepAliveTimer><RtpTimestampFrequency>90000</RtpTimestampFrequency>"
       u"<Flags>0</Flags><DiscoveryName></DiscoveryName></AddJpegUnitXMLConfig>"},
      {"AddUnitCaps", TAddUnitActiveXXmlCaps::Tags(), TAddUnitActiveXXmlCaps::TagCount(),
       {{0, XmlConfigBool, u"IPAddress"},      {1, XmlConfigBool, u"IPRange"},      {2, XmlConfigBool, u"CmdPort"},
       {3, XmlConfigBool, u"CmdPortRange"},   {4, XmlConfigBool, u"DiscPort"},     {5, XmlConfigBool, u"SSL"},
       {6, XmlConfigBool, u"DefCredentials"}, {7, XmlConfigBool, u"Username"},     {8, XmlConfigBool, u"Password"},
       {10, XmlConfigUInt, u"CmdPortDef"},    {12, XmlConfigUInt, u"DiscPortDef"}, {15, XmlConfigUInt, u"SCmdPortDef"}},
       [] {
         // Empty until the values are written out once.
         TAddUnitActiveXXmlCaps caps;
         // This document is written out by an explicit Sync instead of by an accessor.
         caps.Sync(true);
         return Text(caps.GetXml());
       },
       u"<AddUnitActiveXXmlCaps><IPAddress>0</IPAddress><IPRange>0</IPRange><CmdPort>0</CmdPort>"
       u"<CmdPortRange>0</CmdPortRange><DiscPort>0</DiscPort><SSL>0</SSL><DefCredentials>0</DefCredentials>"
       u"<Username>0</Username><Password>0</Password><CmdPortDef>0</CmdPortDef><DiscPortDef>0</DiscPortDef>"
       u"<SCmdPortDef>0</SCmdPortDef></AddUnitActiveXXmlCaps>"},
  };
}

// Needs no members, since each test takes everything from its parameter. Three documents and two
// tests make six runs.
class ConfigurationDocument : public testing::TestWithParam<DocumentCase> {};

TEST_P(ConfigurationDocument, TableRowsInOrder) {
  const DocumentCase& c = GetParam();
  // ExpectTable compares the count first: 12 rows for the driver, 30 for the camera and 12 for the
  // capabilities. A row added to a class therefore fails here until it is added to the case as
  // well.
  config_test::ExpectTable(c.tags, c.tagCount, c.rows);
}

// Complements the table test: that one checks that no row is omitted while at its default, and
// this one that each tag then really appears, with the right default and in the right place.
// Changing a default in a class fails only here, because the table test compares just the
// default's type.
TEST_P(ConfigurationDocument, FreshObjectWritesEveryTagInTableOrder) {
  const DocumentCase& c = GetParam();
  EXPECT_EQ(c.freshText(), c.expectedFreshText);
}

// The lambda replaces the running number in the test names by the document's name, giving for
// example Documents/ConfigurationDocument.TableRowsInOrder/AddUnitCaps. A failing document can
// then be seen, or selected with a filter, by name.
INSTANTIATE_TEST_SUITE_P(Documents, ConfigurationDocument, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DocumentCase>& info) { return std::string(info.param.name); });

}  // namespace
