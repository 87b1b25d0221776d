#pragma once
// TAddGenericPlusUnitXmlConfig: a Generic Plus driver descriptor (".cam2" file), the document
// "AddGenericPlusUnitXMLConfig", and the readers of the drivers folder.
//
//   id | element                | type   | default
//   ---+------------------------+--------+-----------
//    0 | DriverName             | string | ""
//    1 | DriverIdGuid           | GUID   | zero GUID
//    2 | DriverInfoGuid         | GUID   | zero GUID
//    3 | DriverDescription      | string | ""
//    5 | SupportsManualAdd      | bool   | true
//    6 | SupportsBrevantaAdd    | bool   | true
//    7 | SupportsAuthentication | bool   | true
//    8 | Discoverable           | bool   | false
//    9 | UniversalReleased      | bool   | false
//   10 | CommandPortName        | string | ""
//   11 | FromCommandPort        | int    | 80
//   12 | IsOfflineUnit          | bool   | false
//
// Every element is always written. The element ModelList is not a tag: it travels among the
// extras, and the models are always read from the XML text itself:
//
//   <ModelList>
//     <Model Name="..." Manufacturer="..." Description="..." SupportsHttps="true|false"
//            IsPreferredProduct="true|false" />
//     ...
//   </ModelList>

#include <functional>
#include <string_view>

#include "config/UnitModelInfo.h"
#include "config/XmlConfig.h"
#include "foundation/FileSystem.h"
#include "foundation/PtrList.h"

// The attributes of one Model element as ReadModelList reads them (views into the element).
struct TListedModel {
  std::u16string_view name;
  std::u16string_view manufacturer;
  std::u16string_view description;
  int supportsHttps = 0;
  int isPreferred = 0;
};

class TAddGenericPlusUnitXmlConfig : public TXmlConfig {
 public:
  enum TagId : int {
    DriverName = 0,
    DriverIdGuid = 1,
    DriverInfoGuid = 2,
    DriverDescription = 3,
    SupportsManualAdd = 5,
    SupportsBrevantaAdd = 6,
    SupportsAuthentication = 7,
    Discoverable = 8,
    UniversalReleased = 9,
    CommandPortName = 10,
    FromCommandPort = 11,
    IsOfflineUnit = 12,
  };

  TAddGenericPlusUnitXmlConfig();
  explicit TAddGenericPlusUnitXmlConfig(const TStringEx& xml);
  TAddGenericPlusUnitXmlConfig(const TAddGenericPlusUnitXmlConfig&) = default;
  TAddGenericPlusUnitXmlConfig(TAddGenericPlusUnitXmlConfig&&) = default;
  TAddGenericPlusUnitXmlConfig& operator=(const TAddGenericPlusUnitXmlConfig&) = default;
  ~TAddGenericPlusUnitXmlConfig() override;

  static const TXmlConfigTag* Tags();
  static int TagCount();

  // Appends one record per Model element of the ModelList in the current text (as last
  // stored or built; not rebuilt first). True unless ModelList holds a child that is not a
  // Model element (such children are skipped, the walk goes on). No ModelList, or a text that
  // does not parse: true, nothing added. The models are appended all at once: when memory
  // runs out part way, std::bad_alloc leaves and `models` holds what it held before.
  bool ReadModelList(TPtrList<TUnitModelInfo>& models);
  // The same models, each handed to `visit` as its attributes (views valid during the call),
  // from the one parse of the current text; the result is ReadModelList's.
  bool ForEachModel(const std::function<void(const TListedModel&)>& visit);
  // ReadModelList(models), then `models`.
  TPtrList<TUnitModelInfo>& GetModelList(TPtrList<TUnitModelInfo>& models);
};

// The same rules on a descriptor already parsed, for readers that keep no records: `visit`
// gets every Model element of the root's ModelList in order; the result is ReadModelList's.
class WideXmlElement;
bool ForEachListedModel(const WideXmlElement& root, const std::function<void(const WideXmlElement&)>& visit);

TListedModel ReadListedModel(const WideXmlElement& model);

// The full path of every file whose name contains ".cam2" (case-sensitive) in the drivers
// folder the extension manager reports and in every folder below it, in directory order.
// `paths` is emptied first; true when the folder is known and could be searched.
bool ListGenericPlusDriverFiles(TStringExList& paths);
bool ListGenericPlusDriverFilesIn(const TStringEx& folder, TStringExList& paths);

// Every listed driver file loaded into a descriptor (LoadXmlConfigFile), in list order;
// `drivers` is emptied first. False when no file is listed or any file cannot be read (the
// others are still loaded).
bool LoadGenericPlusDrivers(TPtrList<TAddGenericPlusUnitXmlConfig>& drivers);
bool LoadGenericPlusDriversFrom(const TStringEx& folder, TPtrList<TAddGenericPlusUnitXmlConfig>& drivers);
