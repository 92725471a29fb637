// The module's resources as data, for platforms whose modules have no resource section.
// The instance handle the module registers with the framework points here.
#ifndef QUELVARWINDSPEED_SRC_MODULE_RESOURCE_DATA_H
#define QUELVARWINDSPEED_SRC_MODULE_RESOURCE_DATA_H

#include "hostframework/resources.h"

namespace qws::module {

extern const HostModuleResources kModuleResources;

}  // namespace qws::module

#endif
