/*
 * Builds the capability text that a row's values stand for, so that tests can compare it as a
 * whole with the module's answer. CapsDocument appends element after element through
 * AppendElement, while Flag and Number turn the values into text. Nothing is parsed or escaped, so
 * element order and spelling are part of what is compared.
 */
#include "ExtensionTable.h"

#include <string>

namespace e2e {

namespace {

void AppendElement(std::u16string& text, const char16_t* name, const std::u16string& value) {
  text += u"<";
  text += name;
  text += u">";
  text += value;
  text += u"</";
  text += name;
  text += u">";
}

std::u16string Number(unsigned value) {
  std::u16string digits;
  // The do-while gives zero its one digit, "0". Digits are inserted at the front, so 443 grows as
  // "3", "43", "443".
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value > 0);
  return digits;
}

std::u16string Flag(bool value) { return value ? u"1" : u"0"; }

}  // namespace

std::u16string CapsDocument(const ExpectedCaps& caps) {
  std::u16string text = u"<AddUnitActiveXXmlCaps>";
  // These two elements are the same for every extension, so ExpectedCaps has no field for them.
  AppendElement(text, u"IPAddress", u"1");
  AppendElement(text, u"IPRange", u"1");
  AppendElement(text, u"CmdPort", Flag(caps.cmdPort));
  AppendElement(text, u"CmdPortRange", Flag(caps.cmdPortRange));
  AppendElement(text, u"DiscPort", Flag(caps.discPort));
  AppendElement(text, u"SSL", Flag(caps.ssl));
  AppendElement(text, u"DefCredentials", Flag(caps.defCredentials));
  AppendElement(text, u"Username", Flag(caps.username));
  AppendElement(text, u"Password", Flag(caps.password));
  AppendElement(text, u"CmdPortDef", Number(caps.cmdPortDef));
  AppendElement(text, u"DiscPortDef", Number(caps.discPortDef));
  AppendElement(text, u"SCmdPortDef", Number(caps.sCmdPortDef));
  text += u"</AddUnitActiveXXmlCaps>";
  return text;
}

}  // namespace e2e
