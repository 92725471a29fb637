#include "module/module_tables.h"

namespace qws::module {
namespace {

// The module has no static initialisers or terminators of its own: each table holds
// only the null entry that ends it.
const Routine kEarlyInitialisers[] = {nullptr};
const Routine kConstructors[] = {nullptr};
const Routine kPreTermination[] = {nullptr};
const Routine kTermination[] = {nullptr};

const StaticTables kTables = {
    {kEarlyInitialisers, kEarlyInitialisers + 1},
    {kConstructors, kConstructors + 1},
    {kPreTermination, kPreTermination + 1},
    {kTermination, kTermination + 1},
};

HostExtensionModule g_record{};  // all zero at load; the framework's to fill in

}  // namespace

ModuleEntry& TheModule() {
  static ModuleEntry entry(kHostFramework, kTables, g_record);
  return entry;
}

}  // namespace qws::module
