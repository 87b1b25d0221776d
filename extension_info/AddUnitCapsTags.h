#pragma once
// The tag ids of the add-unit capability document that the extension classes set (9, 11, 13
// and 14 are not used).

#include "platform/Types.h"

namespace extinfo {

enum class TCapsTag : DWORD {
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

constexpr int TagId(TCapsTag tag) { return static_cast<int>(tag); }

}  // namespace extinfo
