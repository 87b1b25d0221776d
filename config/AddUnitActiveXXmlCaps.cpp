/*
 * Describes a set of add-unit capabilities as a table of typed XML elements and hands it to the
 * TXmlConfig base, whose SetXml takes the text to load. The constructor from text delegates to the
 * default one, so the table, its length and the root name are in place before SetXml runs. Tags()
 * and TagCount() give out the same table without needing an object.
 */
#include "config/AddUnitActiveXXmlCaps.h"

#include <iterator>

namespace {

const TXmlConfigTag kTags[] = {
    {TAddUnitActiveXXmlCaps::IPAddress, XmlConfigBool, u"IPAddress", TXmlConfigData(false)},
    {TAddUnitActiveXXmlCaps::IPRange, XmlConfigBool, u"IPRange", TXmlConfigData(false)},
    {TAddUnitActiveXXmlCaps::CmdPort, XmlConfigBool, u"CmdPort", TXmlConfigData(false)},
    {TAddUnitActiveXXmlCaps::CmdPortRange, XmlConfigBool, u"CmdPortRange", TXmlConfigData(false)},
    {TAddUnitActiveXXmlCaps::DiscPort, XmlConfigBool, u"DiscPort", TXmlConfigData(false)},
    {TAddUnitActiveXXmlCaps::SSL, XmlConfigBool, u"SSL", TXmlConfigData(false)},
    {TAddUnitActiveXXmlCaps::DefCredentials, XmlConfigBool, u"DefCredentials", TXmlConfigData(false)},
    {TAddUnitActiveXXmlCaps::Username, XmlConfigBool, u"Username", TXmlConfigData(false)},
    {TAddUnitActiveXXmlCaps::Password, XmlConfigBool, u"Password", TXmlConfigData(false)},
    {TAddUnitActiveXXmlCaps::CmdPortDef, XmlConfigUInt, u"CmdPortDef", TXmlConfigData(0u)},
    {TAddUnitActiveXXmlCaps::DiscPortDef, XmlConfigUInt, u"DiscPortDef", TXmlConfigData(0u)},
    {TAddUnitActiveXXmlCaps::SCmdPortDef, XmlConfigUInt, u"SCmdPortDef", TXmlConfigData(0u)},
};

const WCHAR kRootName[] = u"AddUnitActiveXXmlCaps";

}  // namespace

TAddUnitActiveXXmlCaps::TAddUnitActiveXXmlCaps() : TXmlConfig(kTags, TagCount(), kRootName) {}

TAddUnitActiveXXmlCaps::TAddUnitActiveXXmlCaps(const TStringEx& xml) : TAddUnitActiveXXmlCaps() { SetXml(xml); }

TAddUnitActiveXXmlCaps::~TAddUnitActiveXXmlCaps() = default;

const TXmlConfigTag* TAddUnitActiveXXmlCaps::Tags() { return kTags; }

// Counts rows, not ids: the 12 rows give 12 although the highest id is 15, so the result is no
// upper bound for an id.
int TAddUnitActiveXXmlCaps::TagCount() { return static_cast<int>(std::size(kTags)); }
