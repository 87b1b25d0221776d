#include "config/AddGenericPlusUnitXmlConfig.h"

#include <iterator>
#include <memory>

#include "config/ElementNames.h"
#include "config/ManagerFolders.h"
#include "config/MatchingFiles.h"
#include "config/ParserMemory.h"
#include "config/WholeListAppend.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"
#include "xml/XmlNodeList.h"

namespace {

using Config = TAddGenericPlusUnitXmlConfig;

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

TUnitModelInfo ReadModel(const TXmlElement& model) {
  TUnitModelInfo record;
  model.GetAttribute(u"Name", record.name);
  model.GetAttribute(u"Manufacturer", record.manufacturer);
  model.GetAttribute(u"Description", record.description);
  // Only "true"/"false" in any case count; anything else leaves the flag 0.
  model.GetBoolAttribute(u"SupportsHttps", record.supportsHttps);
  model.GetBoolAttribute(u"IsPreferredProduct", record.isPreferred);
  return record;
}

}  // namespace

TAddGenericPlusUnitXmlConfig::TAddGenericPlusUnitXmlConfig() : TXmlConfig(kTags, TagCount(), kRootName) {}

TAddGenericPlusUnitXmlConfig::TAddGenericPlusUnitXmlConfig(const TStringEx& xml) : TAddGenericPlusUnitXmlConfig() {
  SetXml(xml);
}

TAddGenericPlusUnitXmlConfig::~TAddGenericPlusUnitXmlConfig() = default;

const TXmlConfigTag* TAddGenericPlusUnitXmlConfig::Tags() { return kTags; }

int TAddGenericPlusUnitXmlConfig::TagCount() { return static_cast<int>(std::size(kTags)); }

bool TAddGenericPlusUnitXmlConfig::ReadModelList(TPtrList<TUnitModelInfo>& models) {
  TXmlDocument document;
  document.Create(false);
  // A text that does not parse leaves no root, hence no models.
  (void)document.LoadFromString(GetCachedXml().c_str());
  ThrowIfParserOutOfMemory(document);
  TXmlElement root;
  if (!document.GetRootElement(root)) return true;
  std::unique_ptr<TXmlNode> list = root.FindChild(u"ModelList");
  if (list == nullptr || !list->IsElement()) return true;

  bool onlyModels = true;
  TPtrList<TUnitModelInfo> read;
  TXmlNodeList children;
  list->GetChildren(children);
  for (std::unique_ptr<TXmlNode> child = children.GetNext(); child != nullptr; child = children.GetNext()) {
    if (!IsElementNamed(*child, u"Model")) {
      onlyModels = false;
      continue;
    }
    read.Add(new TUnitModelInfo(ReadModel(static_cast<const TXmlElement&>(*child))));
  }
  AppendWholeList(models, read);
  return onlyModels;
}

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
  if (!ListGenericPlusDriverFilesIn(folder, paths) || paths.empty()) return false;
  bool allLoaded = true;
  for (const TStringEx& path : paths) {
    auto driver = std::make_unique<TAddGenericPlusUnitXmlConfig>();
    if (!LoadXmlConfigFile(path, *driver)) {
      allLoaded = false;
      continue;
    }
    drivers.Add(driver.release());
  }
  return allLoaded;
}
