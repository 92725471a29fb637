/*
 * Dispatches the loader's notifications by reason. Attach runs the raw entry, the two initialiser
 * tables and then registration with the framework; detach ends the registration first, then drains
 * the at-exit stack, the termination tables and the raw entry. The stack and the record outlive
 * each call, so both notifications must reach the same entry object.
 */
#include "module/module_entry.h"

namespace qws::module {

int HandOverClassLists(const Framework& framework, HostInstance, unsigned reason, void*) {
  if (reason == kProcessAttach) {
    HostModuleState* state = framework.currentModuleState();
    // Each list head is saved before it is cleared; the other order would lose the list.
    state->runtimeClassesAtInit = state->runtimeClasses;
    state->runtimeClasses = nullptr;
    state->classFactoriesAtInit = state->classFactories;
    state->classFactories = nullptr;
  }
  return 1;
}

int ModuleEntry::operator()(HostInstance instance, unsigned reason, void* reserved) {
  switch (reason) {
    case kProcessAttach:
      return Load(instance, reserved);
    case kProcessDetach:
      return Unload(instance, reserved);
    default:
      return 1;  // thread attach and detach need nothing
  }
}

bool ModuleEntry::AtExit(Routine routine) {
  if (atExitCount_ == kAtExitCapacity) return false;
  atExit_[atExitCount_++] = routine;
  return true;
}

int ModuleEntry::Load(HostInstance instance, void* reserved) {
  // A zero here ends the load before any initialiser runs or the record is registered.
  if (rawEntry_ != nullptr && rawEntry_(framework_, instance, kProcessAttach, reserved) == 0) {
    return 0;
  }
  Run(tables_.earlyInitialisers);
  Run(tables_.constructors);
  return LoadRoutine(instance);
}

int ModuleEntry::Unload(HostInstance instance, void* reserved) {
  int result = UnloadRoutine();
  // The count drops before the call, so a routine registered during unload runs next; with three
  // held, slots 2, 1 and 0 run.
  while (atExitCount_ > 0) {
    const Routine routine = atExit_[--atExitCount_];
    if (routine != nullptr) routine();
  }
  Run(tables_.preTermination);
  Run(tables_.termination);
  // The teardown is done by now, so a zero changes only the result.
  if (rawEntry_ != nullptr && rawEntry_(framework_, instance, kProcessDetach, reserved) == 0) {
    result = 0;
  }
  return result;
}

int ModuleEntry::LoadRoutine(HostInstance instance) {
  if (framework_.initExtensionModule(&record_, instance) == 0) return 0;
  // Without storage there is no link: the module works, its resources are just not on
  // the host's chain.
  if (void* storage = framework_.allocate(HOST_RESOURCE_LINK_SIZE)) {
    framework_.constructResourceLink(storage, &record_, 0);
  }
  return 1;
}

int ModuleEntry::UnloadRoutine() {
  framework_.terminateExtensionModule(&record_, 0);
  return 1;
}

void ModuleEntry::Run(const RoutineTable& table) {
  for (const Routine* routine = table.begin; routine != table.end; ++routine) {
    if (*routine != nullptr) (*routine)();
  }
}

}  // namespace qws::module
