/*
 * Describes a camera as a tag table, offers typed readings of its elements and judges whether the
 * description is usable. The string getters share StringOrEmpty, and GetPingURL adds a fallback to
 * the configuration address. IsValid reads everything through these getters and lets
 * ListFitsInputs compare each list with the input count. The folder functions stand apart from the
 * class: they return paths and load nothing.
 */
#include "config/AddGenericUnitXmlConfig.h"

#include <iterator>

#include "config/ManagerFolders.h"
#include "config/MatchingFiles.h"

namespace {

using Config = TAddGenericUnitXmlConfig;

// The u suffix keeps the numeric defaults unsigned like their declared type; IsValid reads
// InputNumber through GetUInt and falls back to 1 when that fails.
const TXmlConfigTag kTags[] = {
    {Config::Manufacturer, XmlConfigString, u"Manufacturer", TXmlConfigData(u"")},
    {Config::ProductType, XmlConfigString, u"ProductType", TXmlConfigData(u"")},
    {Config::ProductDescription, XmlConfigString, u"ProductDescription", TXmlConfigData(u"")},
    {Config::ConfigURL, XmlConfigString, u"ConfigURL", TXmlConfigData(u"")},
    {Config::PingURL, XmlConfigString, u"PingURL", TXmlConfigData(u"BrevDefaultPingURL")},
    {Config::InputNumber, XmlConfigUInt, u"InputNumber", TXmlConfigData(1u)},
    {Config::JpegURLs, XmlConfigString, u"JpegURLs", TXmlConfigData(u"")},
    {Config::MjpegURLs, XmlConfigString, u"MjpegURLs", TXmlConfigData(u"")},
    {Config::MjpegPorts, XmlConfigString, u"MjpegPorts", TXmlConfigData(u"")},
    {Config::MjpegBoundary, XmlConfigString, u"MjpegBoundary", TXmlConfigData(u"")},
    {Config::PTZProtocolID, XmlConfigUInt, u"PTZProtocolID", TXmlConfigData(0u)},
    {Config::ExternalBrowser, XmlConfigBool, u"ExternalBrowser", TXmlConfigData(false)},
    {Config::RedundantArchiving, XmlConfigBool, u"RedundantArchiving", TXmlConfigData(true)},
    {Config::MjpegRTSPURLs, XmlConfigString, u"MjpegRTSPURLs", TXmlConfigData(u"")},
    {Config::MjpegRTSPPorts, XmlConfigString, u"MjpegRTSPPorts", TXmlConfigData(u"")},
    {Config::MjpegConnectionType, XmlConfigUInt, u"MjpegConnectionType", TXmlConfigData(1u)},
    {Config::MjpegMotionDetection, XmlConfigUInt, u"MjpegMotionDetection", TXmlConfigData(1u)},
    {Config::Mpeg4RTSPURLs, XmlConfigString, u"Mpeg4RTSPURLs", TXmlConfigData(u"")},
    {Config::Mpeg4RTSPPorts, XmlConfigString, u"Mpeg4RTSPPorts", TXmlConfigData(u"")},
    {Config::Mpeg4ConnectionType, XmlConfigUInt, u"Mpeg4ConnectionType", TXmlConfigData(1u)},
    {Config::Mpeg4MotionDetection, XmlConfigUInt, u"Mpeg4MotionDetection", TXmlConfigData(0u)},
    {Config::H264RTSPURLs, XmlConfigString, u"H264RTSPURLs", TXmlConfigData(u"")},
    {Config::H264RTSPPorts, XmlConfigString, u"H264RTSPPorts", TXmlConfigData(u"")},
    {Config::H264ConnectionType, XmlConfigUInt, u"H264ConnectionType", TXmlConfigData(1u)},
    {Config::H264MotionDetection, XmlConfigUInt, u"H264MotionDetection", TXmlConfigData(0u)},
    {Config::RTSPKeepAliveTimer, XmlConfigUInt, u"RTSPKeepAliveTimer", TXmlConfigData(0u)},
    {Config::RTCPKeepAliveTimer, XmlConfigUInt, u"RTCPKeepAliveTimer", TXmlConfigData(0u)},
    {Config::RtpTimestampFrequency, XmlConfigUInt, u"RtpTimestampFrequency", TXmlConfigData(90000u)},
    {Config::Flags, XmlConfigUInt, u"Flags", TXmlConfigData(0u)},
    {Config::DiscoveryName, XmlConfigString, u"DiscoveryName", TXmlConfigData(u"")},
};

const WCHAR kRootName[] = u"AddJpegUnitXMLConfig";
// Must stay equal to the PingURL default in kTags. If the two differed, GetPingURL would return
// the untouched default as if it were an address.
const WCHAR kDefaultPingUrl[] = u"BrevDefaultPingURL";
const WCHAR kCameraPattern[] = u".cam";

// Whether a ';'-separated list gives one value to all `inputs` or one value to each.
bool ListFitsInputs(const TStringEx& list, UINT inputs) {
  if (list.IsEmpty()) return true;
  const int separators = list.CountOf(u";");
  // A single value serves all inputs, so the count does not matter: "80" fits one input as well as
  // sixteen.
  if (separators == 0) return true;
  // Widened to a signed type before subtracting, so that zero inputs would give -1 and not wrap to
  // a huge count.
  const LONGLONG expected = static_cast<LONGLONG>(inputs) - 1;
  // For four inputs "a;b;c;d" has the expected three separators. "a;b;c;d;" has four and passes
  // the test below, while ";a;b;c;d" also has four but fails because it ends in d. Only separators
  // are counted, so ";;;" fits too.
  if (separators == expected) return true;
  // n values with a separator after the last one.
  return separators == expected + 1 && list.GetAt(list.GetLength() - 1) == u';';
}

}  // namespace

TAddGenericUnitXmlConfig::TAddGenericUnitXmlConfig() : TXmlConfig(kTags, TagCount(), kRootName) {}

TAddGenericUnitXmlConfig::TAddGenericUnitXmlConfig(const TStringEx& xml) : TAddGenericUnitXmlConfig() { SetXml(xml); }

TAddGenericUnitXmlConfig::~TAddGenericUnitXmlConfig() = default;

const TXmlConfigTag* TAddGenericUnitXmlConfig::Tags() { return kTags; }

int TAddGenericUnitXmlConfig::TagCount() { return static_cast<int>(std::size(kTags)); }

// The result of GetString is dropped, so an absent element and an empty one look the same to
// callers. Code that needs the difference calls GetString itself, as GetPingURL does.
TStringEx TAddGenericUnitXmlConfig::StringOrEmpty(int id) {
  TStringEx text;
  GetString(id, text);
  return text;
}

TStringEx TAddGenericUnitXmlConfig::GetManufacturer() { return StringOrEmpty(Manufacturer); }
TStringEx TAddGenericUnitXmlConfig::GetProductType() { return StringOrEmpty(ProductType); }
TStringEx TAddGenericUnitXmlConfig::GetProductDescription() { return StringOrEmpty(ProductDescription); }
TStringEx TAddGenericUnitXmlConfig::GetConfigURL() { return StringOrEmpty(ConfigURL); }
TStringEx TAddGenericUnitXmlConfig::GetJpegURLs() { return StringOrEmpty(JpegURLs); }
TStringEx TAddGenericUnitXmlConfig::GetMjpegURLs() { return StringOrEmpty(MjpegURLs); }
TStringEx TAddGenericUnitXmlConfig::GetMjpegPorts() { return StringOrEmpty(MjpegPorts); }
TStringEx TAddGenericUnitXmlConfig::GetMjpegRTSPURLs() { return StringOrEmpty(MjpegRTSPURLs); }
TStringEx TAddGenericUnitXmlConfig::GetMjpegRTSPPorts() { return StringOrEmpty(MjpegRTSPPorts); }
TStringEx TAddGenericUnitXmlConfig::GetMpeg4RTSPURLs() { return StringOrEmpty(Mpeg4RTSPURLs); }
TStringEx TAddGenericUnitXmlConfig::GetMpeg4RTSPPorts() { return StringOrEmpty(Mpeg4RTSPPorts); }
TStringEx TAddGenericUnitXmlConfig::GetH264RTSPURLs() { return StringOrEmpty(H264RTSPURLs); }
TStringEx TAddGenericUnitXmlConfig::GetH264RTSPPorts() { return StringOrEmpty(H264RTSPPorts); }

// A PingURL that is present but empty is returned as it is; only an absent one or the placeholder
// leads to ConfigURL, which may be empty in turn.
TStringEx TAddGenericUnitXmlConfig::GetPingURL() {
  TStringEx ping;
  if (!GetString(PingURL, ping) || ping == kDefaultPingUrl) return GetConfigURL();
  return ping;
}

bool TAddGenericUnitXmlConfig::IsValid() {
  if (GetManufacturer().IsEmpty() && GetProductType().IsEmpty()) return false;
  UINT inputs = 1;
  const bool inputsHeld = GetUInt(InputNumber, inputs);
  // Zero has to be rejected here, since ListFitsInputs accepts an empty list or a single value
  // whatever the count.
  if (inputsHeld && inputs == 0) return false;
  // Set again so that the checks below do not depend on what a failed GetUInt leaves in inputs.
  if (!inputsHeld) inputs = 1;

  const TStringEx jpeg = GetJpegURLs();
  struct UrlPorts {
    TStringEx urls;
    TStringEx ports;
  };
  // Both loops below run over this array, so a further stream kind added here gets the presence
  // test and the list tests together. The JPEG list is kept apart because it has no port list.
  const UrlPorts streams[] = {
      {GetMjpegURLs(), GetMjpegPorts()},
      {GetMjpegRTSPURLs(), GetMjpegRTSPPorts()},
      {GetMpeg4RTSPURLs(), GetMpeg4RTSPPorts()},
      {GetH264RTSPURLs(), GetH264RTSPPorts()},
  };
  // Only URL lists count: a description that holds ports but no URLs is rejected.
  bool anyUrls = !jpeg.IsEmpty();
  for (const UrlPorts& stream : streams) anyUrls = anyUrls || !stream.urls.IsEmpty();
  if (!anyUrls) return false;

  if (!ListFitsInputs(jpeg, inputs)) return false;
  // With two inputs, URLs "/a;/b" and ports "80" pass, since one port serves both. Ports
  // "80;81;82" fail: two separators where one is expected, and no trailing one.
  for (const UrlPorts& stream : streams) {
    if (!ListFitsInputs(stream.urls, inputs)) return false;
    // Ports matter only for a stream that has URLs.
    if (!stream.urls.IsEmpty() && !ListFitsInputs(stream.ports, inputs)) return false;
  }
  return true;
}

bool ListCameraFiles(TStringExList& paths) {
  paths.clear();
  return ListCameraFilesIn(QueryManagerCameraFolder(), paths);
}

bool ListCameraFilesIn(const TStringEx& folder, TStringExList& paths) {
  return ListMatchingFiles(folder, kCameraPattern, false, paths);
}
