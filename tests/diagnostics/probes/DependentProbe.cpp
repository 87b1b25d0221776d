// A library without a Module_SetPutString of its own that depends on one that has it: looking
// the export up in this library must not find the dependency's.

#include "platform/Types.h"

extern "C" int PutStringProbe_Calls();

extern "C" EXTINFO_EXPORT int DependentProbe_Calls() { return PutStringProbe_Calls(); }
