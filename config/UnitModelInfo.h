#pragma once
// TUnitModelInfo: one camera model of a Generic Plus driver descriptor, or one product of an
// extension's unit specification file. A new record has empty strings and zero flags.

#include "foundation/StringEx.h"

struct TUnitModelInfo {
  TStringEx manufacturer;
  TStringEx name;
  TStringEx description;  // models only
  int isPreferred = 0;    // 0/1: IsPreferredProduct of a model, Default of a product
  int supportsHttps = 0;  // 0/1, models only
  TStringEx discoveryName;  // products only
  int supportsIPv6 = 0;     // 0/1, products only
};
