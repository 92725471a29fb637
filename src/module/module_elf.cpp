// The loader's notifications where modules are ELF shared objects: the constructor runs
// at load (dlopen, or process start), the destructor at unload (dlclose, or exit).
#include "module/module_tables.h"
#include "module/resource_data.h"

namespace {

HostInstance Instance() {
  return const_cast<HostModuleResources*>(&qws::module::kModuleResources);
}

// A failed load cannot refuse dlopen from here: the module then stays loaded but
// unregistered, and WindSpeed works all the same.
__attribute__((constructor)) void OnLoad() {
  qws::module::TheModule()(Instance(), qws::module::kProcessAttach, nullptr);
}

__attribute__((destructor)) void OnUnload() {
  qws::module::TheModule()(Instance(), qws::module::kProcessDetach, nullptr);
}

}  // namespace
