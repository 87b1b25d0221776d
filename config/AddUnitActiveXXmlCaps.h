#pragma once
// TAddUnitActiveXXmlCaps: the add-unit capabilities of an extension, the document
// "AddUnitActiveXXmlCaps" that the clients' add-unit dialog reads.
//
//   id | element        | type     | default
//   ---+----------------+----------+--------
//    0 | IPAddress      | bool     | false
//    1 | IPRange        | bool     | false
//    2 | CmdPort        | bool     | false
//    3 | CmdPortRange   | bool     | false
//    4 | DiscPort       | bool     | false
//    5 | SSL            | bool     | false
//    6 | DefCredentials | bool     | false
//    7 | Username       | bool     | false
//    8 | Password       | bool     | false
//   10 | CmdPortDef     | unsigned | 0
//   12 | DiscPortDef    | unsigned | 0
//   15 | SCmdPortDef    | unsigned | 0
//
// Ids 9, 11, 13 and 14 are not used. Every element is always written, in this order.

#include "config/XmlConfig.h"

class TAddUnitActiveXXmlCaps : public TXmlConfig {
 public:
  enum TagId : int {
    IPAddress = 0,
    IPRange = 1,
    CmdPort = 2,
    CmdPortRange = 3,
    DiscPort = 4,
    SSL = 5,
    DefCredentials = 6,
    Username = 7,
    Password = 8,
    CmdPortDef = 10,
    DiscPortDef = 12,
    SCmdPortDef = 15,
  };

  TAddUnitActiveXXmlCaps();
  explicit TAddUnitActiveXXmlCaps(const TStringEx& xml);
  TAddUnitActiveXXmlCaps(const TAddUnitActiveXXmlCaps&) = default;
  TAddUnitActiveXXmlCaps(TAddUnitActiveXXmlCaps&&) = default;
  TAddUnitActiveXXmlCaps& operator=(const TAddUnitActiveXXmlCaps&) = default;
  ~TAddUnitActiveXXmlCaps() override;

  static const TXmlConfigTag* Tags();
  static int TagCount();
};
