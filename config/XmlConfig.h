#pragma once
// TXmlConfig: the base of every flat tagged XML document of the system (add-unit capabilities,
// Generic Plus driver descriptors, generic camera descriptions, products of the manufacturer
// map).
//
// A document is one root element whose children are named value elements. A derived class
// gives its root name and a static tag table; the object keeps one typed value per tag id and
// the text of any further child element ("extras"), and converts lazily between the values and
// the cached XML text. Two flags say which side is newer:
//
//   state                       meaning                          left by
//   --------------------------  -------------------------------  -------------------------------
//   new: no values, xmlModified nothing loaded; GetXml gives ""   first accessor: defaults are
//                                                                 loaded, the text is built from
//                                                                 them and parsed back
//   xmlModified                 the text is newer than values    next accessor parses the text
//   valuesModified              the values are newer than text   next GetXml/BuildXml rebuilds
//   both clear                  in step                          a setter / SetXml
//
// SetXml never parses and GetXml never builds unless it must, so a text handed in and read
// back with no accessor in between comes back character for character. Readers of a few values
// (ReadTextValue) and of lists in the text (a driver's models) share one parse of it, kept
// while the text stays the same and until the values are read from it (then the tree goes). A text that does not
// parse leaves the values as they are and keeps xmlModified set, so every accessor tries
// again; on an object whose values were never loaded the first accessor falls back to the
// table defaults instead.
//
// Not synchronised: one thread at a time. The tag tables are immutable and shared.

#include <map>
#include <memory>
#include <vector>

#include "config/XmlConfigData.h"
#include "foundation/PtrMap.h"
#include "foundation/StringEx.h"
#include "platform/Guid.h"
#include "platform/Types.h"

class TStreamer;
class WideXmlDocument;
class WideXmlElement;

class TXmlConfig {
 public:
  // Through the XML text: StoreXml(other.GetXml()) (which may build other's cached text).
  TXmlConfig& operator=(const TXmlConfig& other);

  // Virtual operations, in this order.
  virtual ~TXmlConfig();
  virtual bool SetXml(const TStringEx& text);
  virtual const TStringEx& GetXml();
  virtual const TStringEx& BuildXml();
  // Takes `text` as the newer side; always true.
  virtual bool StoreXml(const TStringEx& text);
  // Storing: the text of GetXml() as one TStringEx record (code 15); loading: one such record
  // handed to StoreXml. The streamer's TException* passes through to the caller. True.
  virtual bool Serialize(TStreamer& stream, bool storing);
  virtual bool IsValuesModified() const { return valuesModified; }
  virtual void SetValuesModified(bool modified) { valuesModified = modified; }
  virtual bool IsXmlModified() const { return xmlModified; }
  virtual void SetXmlModified(bool modified) { xmlModified = modified; }

  // Brings the values up to date with the text; every typed accessor calls Sync(true) first.
  void Sync(bool buildIfEmpty);
  // Values back to the table defaults, extras dropped; the values become the newer side.
  void InitDefaults();

  // Getters: true, with `out` set, when the id is in the table and its current value is of
  // the getter's kind; otherwise false and `out` unchanged.
  bool GetInt(int id, INT& out);
  bool GetUInt(int id, UINT& out);
  bool GetBool(int id, bool& out);
  bool GetString(int id, TStringEx& out);
  bool GetGuid(int id, GUID& out);
  bool GetGuid(int id, TGuidEx& out);
  bool GetDouble(int id, double& out);
  // Setters: the value of a table id becomes the given one (of the setter's kind) and the
  // values become the newer side; an id that is not in the table is ignored.
  void SetInt(int id, INT value);
  void SetUInt(int id, UINT value);
  void SetBool(int id, bool value);
  void SetString(int id, const TStringEx& value);
  void SetGuid(int id, const GUID& value);
  // Keeps the value's precision (the table default's, unless set with the three-argument form).
  void SetDouble(int id, double value);
  void SetDouble(int id, double value, int precision);

  // The cached text as last stored or built, without building it.
  const TStringEx& GetCachedXml() const { return xml; }
  // The root element of the cached text, parsed once while the text stays the same; null when
  // it does not parse or has no root element. Valid until the text changes or the values are
  // read from it.
  const WideXmlElement* ParsedRoot();
  // The value the cached text gives the table id `id`, read from that one parse as Sync reads
  // it (the tag's default when the text does not parse or has no such element), without
  // loading the other values: for readers that want a few values of many files. False, `value`
  // unchanged, when the id is not in the table.
  bool ReadTextValue(int id, TXmlConfigData& value);
  const TStringEx& GetRootName() const { return rootName; }
  const TXmlConfigTag* GetTags() const { return tags; }
  int GetTagCount() const { return tagCount; }

 protected:
  // Documents exist only as objects of the classes that give a table and a root name.
  TXmlConfig(const TXmlConfigTag* tags, int tagCount, const TStringEx& rootName);
  // Copies the table, the root name, the text, both flags and the values; not the extras.
  TXmlConfig(const TXmlConfig& other);
  // Takes the text, values and extras over; `other` is left as a new object of its class is.
  TXmlConfig(TXmlConfig&& other);

  // The value of a table id after Sync(true), or null.
  TXmlConfigData* FindValue(int id);
  // The value to replace for a setter: after Sync(true), null for an id not in the table.
  TXmlConfigData* PrepareSet(int id);

 private:
  bool HasTable() const { return tags != nullptr && tagCount >= 0; }
  // Sync after its first check; may throw std::bad_alloc.
  void SyncFromXml(bool buildIfEmpty);
  // Sync steps 6-8: reads `xml` into the values and extras; false when it does not parse.
  bool ReadValuesFromXml();
  // The parse of `xml`, made when first needed.
  const WideXmlDocument& Parsed();
  // The text changed: its parse goes.
  void TextChanged();

  const TXmlConfigTag* tags;  // static table, not owned
  int tagCount;
  TStringEx rootName;
  TStringEx xml;
  bool valuesModified = false;
  bool xmlModified = true;
  TPtrMap<int, TXmlConfigData> values;
  TPtrMap<TStringEx, TXmlConfigData> extras;
  // The parse of `xml` while it is wanted (ParsedRoot, ReadTextValue), or null.
  std::unique_ptr<WideXmlDocument> parsed;
};

// Reads a camera or driver file into `config`: the whole file as bytes, converted with the
// thread's ANSI code page up to the first zero byte, then SetXml. No byte-order mark is looked
// for. False when the file cannot be opened, measured or read, or is above the installation
// files' cap (ReadInstallationFile, config/InstallationFile.h).
bool LoadXmlConfigFile(const TStringEx& path, TXmlConfig& config);
// The text LoadXmlConfigFile hands to SetXml; false, `text` unchanged, when it cannot read it.
bool ReadXmlConfigFileText(const TStringEx& path, TStringEx& text);

// The value a document reads for `tag` from its parsed root: the text of the first child
// element of the tag's name converted to the tag's kind (an empty element is an empty string
// and leaves any other kind as it is), or the tag's default when there is no such element.
// Returns that element, or null.
WideXmlElement* ReadXmlConfigTag(const WideXmlElement& root, const TXmlConfigTag& tag, TXmlConfigData& value);
// The same for the tag's element already found (null: none).
void ReadXmlConfigElement(const WideXmlElement* element, const TXmlConfigTag& tag, TXmlConfigData& value);
