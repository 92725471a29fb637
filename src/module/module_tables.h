// The module's own static-initialisation and termination tables, its extension-module
// record and its entry.
#ifndef QUELVARWINDSPEED_SRC_MODULE_MODULE_TABLES_H
#define QUELVARWINDSPEED_SRC_MODULE_MODULE_TABLES_H

#include "module/module_entry.h"

namespace qws::module {

// The entry the platform's loader notifications call.
ModuleEntry& TheModule();

}  // namespace qws::module

#endif
