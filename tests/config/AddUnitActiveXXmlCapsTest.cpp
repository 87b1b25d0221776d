// The add-unit capabilities document.

#include "config/AddUnitActiveXXmlCaps.h"

#include <gtest/gtest.h>

#include "config/ConfigTestSupport.h"

using config_test::Text;

namespace {

using Caps = TAddUnitActiveXXmlCaps;

// Expected text of a document with all twelve values still at their defaults, used below to show
// that a series of writes had no effect.
const char16_t kAllZero[] =
    u"<AddUnitActiveXXmlCaps><IPAddress>0</IPAddress><IPRange>0</IPRange><CmdPort>0</CmdPort>"
    u"<CmdPortRange>0</CmdPortRange><DiscPort>0</DiscPort><SSL>0</SSL><DefCredentials>0</DefCredentials>"
    u"<Username>0</Username><Password>0</Password><CmdPortDef>0</CmdPortDef><DiscPortDef>0</DiscPortDef>"
    u"<SCmdPortDef>0</SCmdPortDef></AddUnitActiveXXmlCaps>";


TEST(AddUnitActiveXXmlCaps, FreshObjectIsEmptyUntilSynced) {
  Caps caps;
  EXPECT_EQ(Text(caps.GetXml()), u"");
  EXPECT_EQ(Text(caps.GetRootName()), u"AddUnitActiveXXmlCaps");
}

TEST(AddUnitActiveXXmlCaps, ValuesOfAnExtensionAreWrittenInTableOrder) {
  Caps caps;
  // Writes the defaults out first. DiscPort, SSL and DiscPortDef are not set afterwards, so they
  // must appear as 0 between the changed tags.
  caps.Sync(true);
  for (int id : {Caps::IPAddress, Caps::IPRange, Caps::CmdPort, Caps::CmdPortRange, Caps::DefCredentials,
                 Caps::Username, Caps::Password})
    caps.SetBool(id, true);
  caps.SetUInt(Caps::CmdPortDef, 80);
  caps.SetUInt(Caps::SCmdPortDef, 443);
  EXPECT_EQ(Text(caps.GetXml()),
            u"<AddUnitActiveXXmlCaps><IPAddress>1</IPAddress><IPRange>1</IPRange><CmdPort>1</CmdPort>"
            u"<CmdPortRange>1</CmdPortRange><DiscPort>0</DiscPort><SSL>0</SSL><DefCredentials>1</DefCredentials>"
            u"<Username>1</Username><Password>1</Password><CmdPortDef>80</CmdPortDef><DiscPortDef>0</DiscPortDef>"
            u"<SCmdPortDef>443</SCmdPortDef></AddUnitActiveXXmlCaps>");
}

TEST(AddUnitActiveXXmlCaps, UnusedIdsChangeNothing) {
  Caps caps;
  caps.Sync(true);
  // The table's ids run 0 to 8, then 10, 12 and 15. So 9, 11, 13 and 14 are gaps inside the range,
  // while -1 and 16 lie just outside either end.
  for (int id : {9, 11, 13, 14, -1, 16}) {
    caps.SetUInt(id, 443);
    caps.SetBool(id, true);
  }
  EXPECT_EQ(Text(caps.GetXml()), kAllZero);
}

TEST(AddUnitActiveXXmlCaps, SecondGetXmlReturnsTheCachedText) {
  Caps caps;
  caps.Sync(true);
  caps.SetUInt(Caps::SCmdPortDef, 443);
  // Keeps the address rather than a copy of the text: the second call must return the same buffer,
  // which a comparison of contents could not show.
  const WCHAR* first = caps.GetXml().GetBuffer();
  EXPECT_FALSE(caps.IsValuesModified());
  EXPECT_EQ(caps.GetXml().GetBuffer(), first);
}

TEST(AddUnitActiveXXmlCaps, TextReadBackFollowsTheBoolAndDefaultRules) {
  Caps caps(u"<AddUnitActiveXXmlCaps><IPAddress>true</IPAddress><SSL>TRUE</SSL><CmdPortDef>8080</CmdPortDef>"
            u"</AddUnitActiveXXmlCaps>");
  bool flag = false;
  ASSERT_TRUE(caps.GetBool(Caps::IPAddress, flag));
  EXPECT_TRUE(flag);
  ASSERT_TRUE(caps.GetBool(Caps::SSL, flag));
  // GetBool still returns true here, because its result reports a successful read, not the value.
  // The match is case-sensitive: "true" sets the flag, "TRUE" clears it.
  EXPECT_FALSE(flag);
  UINT port = 0;
  ASSERT_TRUE(caps.GetUInt(Caps::CmdPortDef, port));
  EXPECT_EQ(port, 8080u);
  // The text has no DiscPortDef, and port still holds 8080 from the read above. A result of 0
  // therefore proves that the default was stored.
  ASSERT_TRUE(caps.GetUInt(Caps::DiscPortDef, port));
  EXPECT_EQ(port, 0u);
}

}  // namespace
