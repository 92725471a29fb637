// The module's view of the host framework as linked: on Windows these are imported by
// ordinal from hostframework.dll.
#include "module/module_entry.h"

namespace qws::module {

const Framework kHostFramework = {
    &HostCurrentModuleState, &HostInitExtensionModule, &HostAllocate,
    &HostConstructResourceLink, &HostTermExtensionModule,
};

}  // namespace qws::module
