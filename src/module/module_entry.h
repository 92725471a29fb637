// What runs when a process loads and unloads the module: hand the framework's class lists
// over, run static initialisation, register with the host framework so the module's
// resources join the host's resource chain; and on unload, the same undone in reverse.
// Written once for every platform against the five framework operations it needs.
#ifndef QUELVARWINDSPEED_SRC_MODULE_MODULE_ENTRY_H
#define QUELVARWINDSPEED_SRC_MODULE_MODULE_ENTRY_H

#include <cstddef>

#include "hostframework/hostframework.h"

namespace qws::module {

// What the module needs of the host framework.
struct Framework {
  HostModuleState*(HOSTFW_CALL* currentModuleState)();
  int(HOSTFW_CALL* initExtensionModule)(HostExtensionModule*, HostInstance);
  void*(HOSTFW_CALL* allocate)(std::size_t);
  void*(HOSTFW_CALL* constructResourceLink)(void*, HostExtensionModule*, int);
  void(HOSTFW_CALL* terminateExtensionModule)(HostExtensionModule*, int);
};

// The framework, as linked.
extern const Framework kHostFramework;

// Reasons the loader gives.
enum Reason : unsigned {
  kProcessDetach = 0,
  kProcessAttach = 1,
  kThreadAttach = 2,
  kThreadDetach = 3,
};

using Routine = void (*)();

// A table of routines run in order; null entries are skipped.
struct RoutineTable {
  const Routine* begin;
  const Routine* end;
};

struct StaticTables {
  RoutineTable earlyInitialisers;
  RoutineTable constructors;
  RoutineTable preTermination;
  RoutineTable termination;
};

// The routine called first on load and last on unload, ahead of everything else.
using RawEntry = int (*)(const Framework&, HostInstance, unsigned reason, void* reserved);

// Hands the framework's class lists over on load; does nothing on unload. Returns 1.
int HandOverClassLists(const Framework& framework, HostInstance instance, unsigned reason,
                       void* reserved);

class ModuleEntry {
 public:
  static constexpr std::size_t kAtExitCapacity = 32;

  constexpr ModuleEntry(const Framework& framework, const StaticTables& tables,
                        HostExtensionModule& record, RawEntry rawEntry = &HandOverClassLists)
      : framework_(framework), tables_(tables), record_(record), rawEntry_(rawEntry) {}

  // The loader's call: nonzero for success.
  int operator()(HostInstance instance, unsigned reason, void* reserved);

  // Routines run at unload in the reverse order of their registration. The module
  // registers none; false when full.
  bool AtExit(Routine routine);

 private:
  int Load(HostInstance instance, void* reserved);
  int Unload(HostInstance instance, void* reserved);
  int LoadRoutine(HostInstance instance);
  int UnloadRoutine();
  static void Run(const RoutineTable& table);

  const Framework& framework_;
  const StaticTables& tables_;
  HostExtensionModule& record_;
  RawEntry rawEntry_;
  Routine atExit_[kAtExitCapacity] = {};
  std::size_t atExitCount_ = 0;
};

}  // namespace qws::module

#endif
