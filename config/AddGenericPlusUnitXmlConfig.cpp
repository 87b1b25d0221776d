#include "config/AddGenericPlusUnitXmlConfig.h"

#include <iterator>
#include <memory>

#include "config/ManagerFolders.h"
#include "config/MatchingFiles.h"
#include "config/ListAttributes.h"
#include "config/ParserMemory.h"
#include "config/WholeListAppend.h"
#include "xml/WideXml.h"
#include "xml/XmlStrings.h"

namespace {

using Config = TAddGenericPlusUnitXmlConfig;

// A row's position is not its id: id 4 is unused, so CommandPortName has id 10 but index 9. Look
// rows up by id.
const TXmlConfigTag kTags[] = {
    {Config::DriverName, XmlConfigString, u"DriverName", TXmlConfigData(u"")},
    {Config::DriverIdGuid, XmlConfigGuid, u"DriverIdGuid", TXmlConfigData(GUID_NULL)},
    {Config::DriverInfoGuid, XmlConfigGuid, u"DriverInfoGuid", TXmlConfigData(GUID_NULL)},
    {Config::DriverDescription, XmlConfigString, u"DriverDescription", TXmlConfigData(u"")},
    {Config::SupportsManualAdd, XmlConfigBool, u"SupportsManualAdd", TXmlConfigData(true)},
    {Config::SupportsBrevantaAdd, XmlConfigBool, u"SupportsBrevantaAdd", TXmlConfigData(true)},
    {Config::SupportsAuthentication, XmlConfigBool, u"SupportsAuthentication", TXmlConfigData(true)},
    {Config::Discoverable, XmlConfigBool, u"Discoverable", TXmlConfigData(false)},
    {Config::UniversalReleased, XmlConfigBool, u"UniversalReleased", TXmlConfigData(false)},
    {Config::CommandPortName, XmlConfigString, u"CommandPortName", TXmlConfigData(u"")},
    {Config::FromCommandPort, XmlConfigInt, u"FromCommandPort", TXmlConfigData(80)},
    {Config::IsOfflineUnit, XmlConfigBool, u"IsOfflineUnit", TXmlConfigData(false)},
};

const WCHAR kRootName[] = u"AddGenericPlusUnitXMLConfig";
const WCHAR kDriverPattern[] = u".cam2";


}  // namespace

TAddGenericPlusUnitXmlConfig::TAddGenericPlusUnitXmlConfig() : TXmlConfig(kTags, TagCount(), kRootName) {}

// Delegating first puts the tag table in place before SetXml needs it.
TAddGenericPlusUnitXmlConfig::TAddGenericPlusUnitXmlConfig(const TStringEx& xml) : TAddGenericPlusUnitXmlConfig() {
  SetXml(xml);
}

TAddGenericPlusUnitXmlConfig::~TAddGenericPlusUnitXmlConfig() = default;

const TXmlConfigTag* TAddGenericPlusUnitXmlConfig::Tags() { return kTags; }

int TAddGenericPlusUnitXmlConfig::TagCount() { return static_cast<int>(std::size(kTags)); }

bool TAddGenericPlusUnitXmlConfig::ForEachModel(const std::function<void(const TListedModel&)>& visit) {
  // A text that does not parse leaves no root, hence no models.
  const WideXmlElement* root = ParsedRoot();
  if (root == nullptr) return true;
  return ForEachListedModel(*root, [&](const WideXmlElement& model) { visit(ReadListedModel(model)); });
}

bool TAddGenericPlusUnitXmlConfig::ReadModelList(TPtrList<TUnitModelInfo>& models) {
  TPtrList<TUnitModelInfo> read;
  const bool onlyModels = ForEachModel([&](const TListedModel& listed) {
    auto record = std::make_unique<TUnitModelInfo>();
    xmlstrings::Assign(record->name, listed.name);
    xmlstrings::Assign(record->manufacturer, listed.manufacturer);
    xmlstrings::Assign(record->description, listed.description);
    record->supportsHttps = listed.supportsHttps;
    record->isPreferred = listed.isPreferred;
    read.Add(record.release());
  });
  AppendWholeList(models, read);
  return onlyModels;
}

// The text members are views, so the result must be used while the model's document is alive;
// ReadModelList does so within the visit.
TListedModel ReadListedModel(const WideXmlElement& model) {
  TListedModel listed;
  listed.name = ListAttributeText(model, u"Name");
  listed.manufacturer = ListAttributeText(model, u"Manufacturer");
  listed.description = ListAttributeText(model, u"Description");
  listed.supportsHttps = ListAttributeFlag(model, u"SupportsHttps");
  listed.isPreferred = ListAttributeFlag(model, u"IsPreferredProduct");
  return listed;
}

bool ForEachListedModel(const WideXmlElement& root, const std::function<void(const WideXmlElement&)>& visit) {
  const WideXmlNode* list = root.FirstChild(u"ModelList");
  if (list == nullptr || list->Type() != WideXmlNodeType::Element) return true;
  bool onlyModels = true;
  for (const WideXmlNode* child = list->FirstChild(); child != nullptr; child = child->NextSibling()) {
    // The type is tested as well as the name because ToElement below needs an element, and a text
    // node could read "Model" too.
    if (child->Type() != WideXmlNodeType::Element || child->Value() != u"Model") {
      onlyModels = false;
      continue;
    }
    visit(*child->ToElement());
  }
  return onlyModels;
}

// Drops the result of ReadModelList, so a caller that must notice foreign children has to call
// that method directly.
TPtrList<TUnitModelInfo>& TAddGenericPlusUnitXmlConfig::GetModelList(TPtrList<TUnitModelInfo>& models) {
  ReadModelList(models);
  return models;
}

bool ListGenericPlusDriverFiles(TStringExList& paths) {
  paths.clear();
  return ListGenericPlusDriverFilesIn(QueryManagerGenericPlusDriversFolder(), paths);
}

bool ListGenericPlusDriverFilesIn(const TStringEx& folder, TStringExList& paths) {
  return ListMatchingFiles(folder, kDriverPattern, true, paths);
}

bool LoadGenericPlusDrivers(TPtrList<TAddGenericPlusUnitXmlConfig>& drivers) {
  drivers.Clear();
  return LoadGenericPlusDriversFrom(QueryManagerGenericPlusDriversFolder(), drivers);
}

bool LoadGenericPlusDriversFrom(const TStringEx& folder, TPtrList<TAddGenericPlusUnitXmlConfig>& drivers) {
  drivers.Clear();
  TStringExList paths;
  // An empty folder and one that cannot be searched both give false with no drivers.
  if (!ListGenericPlusDriverFilesIn(folder, paths) || paths.empty()) return false;
  bool allLoaded = true;
  for (const TStringEx& path : paths) {
    auto driver = std::make_unique<TAddGenericPlusUnitXmlConfig>();
    // The unique_ptr frees a descriptor that failed to load. With three files and the second
    // unreadable, two drivers are returned with false, so positions in drivers need not match
    // those in paths.
    if (!LoadXmlConfigFile(path, *driver)) {
      allLoaded = false;
      continue;
    }
    drivers.Add(driver.release());
  }
  return allLoaded;
}
