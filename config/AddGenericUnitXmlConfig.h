#pragma once
// TAddGenericUnitXmlConfig: a generic JPEG camera description (".cam" file), the document
// "AddJpegUnitXMLConfig", and the listing of the camera folder.
//
//   id | element               | type     | default
//   ---+-----------------------+----------+---------------------
//    0 | Manufacturer          | string   | ""
//    1 | ProductType           | string   | ""
//    2 | ProductDescription    | string   | ""
//    3 | ConfigURL             | string   | ""
//    4 | PingURL               | string   | "BrevDefaultPingURL"
//    5 | InputNumber           | unsigned | 1
//    6 | JpegURLs              | list     | ""
//    7 | MjpegURLs             | list     | ""
//    8 | MjpegPorts            | list     | ""
//    9 | MjpegBoundary         | string   | ""
//   10 | PTZProtocolID         | unsigned | 0
//   11 | ExternalBrowser       | bool     | false
//   12 | RedundantArchiving    | bool     | true
//   13 | MjpegRTSPURLs         | list     | ""
//   14 | MjpegRTSPPorts        | list     | ""
//   15 | MjpegConnectionType   | unsigned | 1
//   16 | MjpegMotionDetection  | unsigned | 1
//   17 | Mpeg4RTSPURLs         | list     | ""
//   18 | Mpeg4RTSPPorts        | list     | ""
//   19 | Mpeg4ConnectionType   | unsigned | 1
//   20 | Mpeg4MotionDetection  | unsigned | 0
//   21 | H264RTSPURLs          | list     | ""
//   22 | H264RTSPPorts         | list     | ""
//   23 | H264ConnectionType    | unsigned | 1
//   24 | H264MotionDetection   | unsigned | 0
//   25 | RTSPKeepAliveTimer    | unsigned | 0
//   26 | RTCPKeepAliveTimer    | unsigned | 0
//   27 | RtpTimestampFrequency | unsigned | 90000
//   28 | Flags                 | unsigned | 0
//   29 | DiscoveryName         | string   | ""
//
// A list is a string element holding values separated by ';'. Every element is always written.
// "BrevDefaultPingURL" stands for "ping the ConfigURL".

#include "config/XmlConfig.h"
#include "foundation/FileSystem.h"

class TAddGenericUnitXmlConfig : public TXmlConfig {
 public:
  enum TagId : int {
    Manufacturer = 0,
    ProductType = 1,
    ProductDescription = 2,
    ConfigURL = 3,
    PingURL = 4,
    InputNumber = 5,
    JpegURLs = 6,
    MjpegURLs = 7,
    MjpegPorts = 8,
    MjpegBoundary = 9,
    PTZProtocolID = 10,
    ExternalBrowser = 11,
    RedundantArchiving = 12,
    MjpegRTSPURLs = 13,
    MjpegRTSPPorts = 14,
    MjpegConnectionType = 15,
    MjpegMotionDetection = 16,
    Mpeg4RTSPURLs = 17,
    Mpeg4RTSPPorts = 18,
    Mpeg4ConnectionType = 19,
    Mpeg4MotionDetection = 20,
    H264RTSPURLs = 21,
    H264RTSPPorts = 22,
    H264ConnectionType = 23,
    H264MotionDetection = 24,
    RTSPKeepAliveTimer = 25,
    RTCPKeepAliveTimer = 26,
    RtpTimestampFrequency = 27,
    Flags = 28,
    DiscoveryName = 29,
  };

  TAddGenericUnitXmlConfig();
  explicit TAddGenericUnitXmlConfig(const TStringEx& xml);
  TAddGenericUnitXmlConfig(const TAddGenericUnitXmlConfig&) = default;
  TAddGenericUnitXmlConfig(TAddGenericUnitXmlConfig&&) = default;
  TAddGenericUnitXmlConfig& operator=(const TAddGenericUnitXmlConfig&) = default;
  ~TAddGenericUnitXmlConfig() override;

  static const TXmlConfigTag* Tags();
  static int TagCount();

  // The element's text; empty when it is absent.
  TStringEx GetManufacturer();
  TStringEx GetProductType();
  TStringEx GetProductDescription();
  TStringEx GetConfigURL();
  TStringEx GetJpegURLs();
  TStringEx GetMjpegURLs();
  TStringEx GetMjpegPorts();
  TStringEx GetMjpegRTSPURLs();
  TStringEx GetMjpegRTSPPorts();
  TStringEx GetMpeg4RTSPURLs();
  TStringEx GetMpeg4RTSPPorts();
  TStringEx GetH264RTSPURLs();
  TStringEx GetH264RTSPPorts();

  // PingURL, or ConfigURL when PingURL is absent or the placeholder "BrevDefaultPingURL".
  TStringEx GetPingURL();

  // A usable description: a manufacturer or product type, a non-zero input count, at least one
  // picture URL list, and every URL list (and the port list of a non-empty URL list) fitting
  // the input count n (InputNumber, 1 when it is not held as unsigned). A list fits n when it
  // is empty, holds no ';' (one value for every input), or holds n values: n - 1 separators,
  // or n separators when the last character is one (a trailing separator, or a list made of
  // nothing but separators).
  bool IsValid();

 private:
  TStringEx StringOrEmpty(int id);
};

// The full path of every file whose name contains ".cam" (case-sensitive; so ".cam2" files as
// well) directly in the camera folder the extension manager reports, not in sub-folders, in
// directory order. `paths` is emptied first; true when the folder is known and was searched.
bool ListCameraFiles(TStringExList& paths);
bool ListCameraFilesIn(const TStringEx& folder, TStringExList& paths);
