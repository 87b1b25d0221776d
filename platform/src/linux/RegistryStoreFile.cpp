/*
 * Gives closing the store and forgetting its location C linkage.
 */
#include "platform/RegistryStoreFile.h"

#include "RegistryStore.h"

extern "C" void CloseRegistryStore() { extinfo::platform::registry::Store::Instance().CloseAndForgetLocation(); }
