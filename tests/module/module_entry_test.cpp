// The module's load and unload sequences, against a framework that records every call.
#include "module/module_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qws::module::Framework;
using qws::module::ModuleEntry;
using qws::module::Routine;
using qws::module::StaticTables;

// Drives a ModuleEntry with fake framework functions and routine tables that append their names to
// this list, so that each test can compare the whole call sequence at once. The entry gets the
// fakes through kRecording, the routines through kTables and the raw entry as a function pointer.
// Two flags and g_rawResult make single steps fail. All of this is global because the fakes are
// plain functions, so SetUp must reset it before each test.
std::vector<std::string> g_calls;
HostModuleState g_state;
bool g_initFails = false;
bool g_allocationFails = false;
alignas(16) unsigned char g_storage[HOST_RESOURCE_LINK_SIZE];
HostInstance const kInstance = &g_state;  // any distinct pointer

HostModuleState* HOSTFW_CALL State() {
  g_calls.push_back("state");
  return &g_state;
}
// Marks the record as initialised on success, which Link checks later; a wrong instance shows up
// as a different name in the list.
int HOSTFW_CALL Init(HostExtensionModule* record, HostInstance instance) {
  g_calls.push_back(instance == kInstance ? "init" : "init(wrong instance)");
  if (g_initFails) return 0;
  record->initialized = 1;
  return 1;
}
void* HOSTFW_CALL Allocate(std::size_t size) {
  g_calls.push_back("allocate " + std::to_string(size));
  return g_allocationFails ? nullptr : g_storage;
}
// Logs "link" only if it gets the storage Allocate returned, a record Init has already marked, and
// zero flags. A wrong order or argument therefore fails the list comparison.
void* HOSTFW_CALL Link(void* storage, HostExtensionModule* record, int flags) {
  g_calls.push_back(storage == g_storage && record->initialized && flags == 0 ? "link" : "link(bad)");
  return storage;
}
void HOSTFW_CALL Term(HostExtensionModule*, int all) {
  g_calls.push_back(all == 0 ? "term" : "term(all)");
}

const Framework kRecording = {&State, &Init, &Allocate, &Link, &Term};

void Early() { g_calls.push_back("early"); }
void Construct() { g_calls.push_back("construct"); }
void PreTerm() { g_calls.push_back("preterm"); }
void Terminate() { g_calls.push_back("terminate"); }
void ExitFirst() { g_calls.push_back("exit first"); }
void ExitSecond() { g_calls.push_back("exit second"); }

// The tables hold null entries before, after and on both sides of the routine, so skipping is
// tested at either end.
const Routine kEarly[] = {nullptr, &Early, nullptr};
const Routine kConstruct[] = {&Construct, nullptr};
const Routine kPreTerm[] = {nullptr, &PreTerm};
const Routine kTerminate[] = {&Terminate, nullptr};
// Each pair is a begin and a past-the-end pointer, so the offsets must match the array lengths
// above.
const StaticTables kTables = {{kEarly, kEarly + 3},
                              {kConstruct, kConstruct + 2},
                              {kPreTerm, kPreTerm + 2},
                              {kTerminate, kTerminate + 2}};

int g_rawResult = 1;
// Logs each reason other than 1 as an unload. On success it passes on to the real hand-over, which
// is where "state" comes from after "raw load".
int RecordingRawEntry(const Framework& f, HostInstance i, unsigned reason, void* r) {
  g_calls.push_back(reason == 1 ? "raw load" : "raw unload");
  if (g_rawResult == 0) return 0;
  return qws::module::HandOverClassLists(f, i, reason, r);
}

class ModuleEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_state = HostModuleState{};
    g_initFails = g_allocationFails = false;
    g_rawResult = 1;
  }
  // Declared before entry_, which is constructed with it; members are initialised in declaration
  // order.
  HostExtensionModule record_{};
  ModuleEntry entry_{kRecording, kTables, record_, &RecordingRawEntry};
};

using Calls = std::vector<std::string>;

TEST_F(ModuleEntryTest, LoadRunsEverythingInOrderSkippingNullEntries) {
  EXPECT_EQ(entry_(kInstance, 1, nullptr), 1);
  EXPECT_EQ(g_calls, (Calls{"raw load", "state", "early", "construct", "init", "allocate 64", "link"}));
}

// The two list heads move to their AtInit fields and are left null. The addresses of two local
// ints serve as recognisable pointers and are not read through.
TEST_F(ModuleEntryTest, LoadHandsTheClassListsOver) {
  int classes = 0, factories = 0;
  g_state.runtimeClasses = &classes;
  g_state.classFactories = &factories;
  ASSERT_EQ(entry_(kInstance, 1, nullptr), 1);
  EXPECT_EQ(g_state.runtimeClassesAtInit, &classes);
  EXPECT_EQ(g_state.runtimeClasses, nullptr);
  EXPECT_EQ(g_state.classFactoriesAtInit, &factories);
  EXPECT_EQ(g_state.classFactories, nullptr);
}

TEST_F(ModuleEntryTest, FailedInitialisationFailsTheLoadAndAllocatesNothing) {
  g_initFails = true;
  EXPECT_EQ(entry_(kInstance, 1, nullptr), 0);
  EXPECT_EQ(g_calls, (Calls{"raw load", "state", "early", "construct", "init"}));
}

// Not even "state" is logged, because the fake returns before the hand-over.
TEST_F(ModuleEntryTest, FailedRawEntryEndsTheLoadBeforeAnythingElse) {
  g_rawResult = 0;
  EXPECT_EQ(entry_(kInstance, 1, nullptr), 0);
  EXPECT_EQ(g_calls, (Calls{"raw load"}));
}

// A null from Allocate is tolerated: the result stays 1 and Link is not called.
TEST_F(ModuleEntryTest, FailedAllocationStillLoadsWithoutALink) {
  g_allocationFails = true;
  EXPECT_EQ(entry_(kInstance, 1, nullptr), 1);
  EXPECT_EQ(g_calls, (Calls{"raw load", "state", "early", "construct", "init", "allocate 64"}));
}

TEST_F(ModuleEntryTest, UnloadUndoesTheRegistrationThenRunsExitProcessing) {
  ASSERT_EQ(entry_(kInstance, 1, nullptr), 1);
  ASSERT_TRUE(entry_.AtExit(&ExitFirst));
  ASSERT_TRUE(entry_.AtExit(&ExitSecond));
  // Drops the load's calls, so the list below holds the unload alone. The exit routines run last
  // registered first, and the raw entry comes after all the others.
  g_calls.clear();
  EXPECT_EQ(entry_(kInstance, 0, nullptr), 1);
  EXPECT_EQ(g_calls, (Calls{"term", "exit second", "exit first", "preterm", "terminate", "raw unload"}));
}

TEST_F(ModuleEntryTest, FailedRawEntryOnUnloadTurnsTheResultToZero) {
  ASSERT_EQ(entry_(kInstance, 1, nullptr), 1);
  // Set only after the load has succeeded. The earlier unload steps still run, and only the result
  // changes.
  g_rawResult = 0;
  g_calls.clear();
  EXPECT_EQ(entry_(kInstance, 0, nullptr), 0);
  EXPECT_EQ(g_calls, (Calls{"term", "preterm", "terminate", "raw unload"}));
}

// Had the raw entry been called for reasons 2 or 3, "raw unload" would be in the list.
TEST_F(ModuleEntryTest, ThreadAttachAndDetachDoNothing) {
  EXPECT_EQ(entry_(kInstance, 2, nullptr), 1);
  EXPECT_EQ(entry_(kInstance, 3, nullptr), 1);
  EXPECT_TRUE(g_calls.empty());
}

// The same routine registered again takes a slot each time, so repeating one is enough to fill the
// table.
TEST_F(ModuleEntryTest, AtExitRefusesPastItsCapacity) {
  for (std::size_t i = 0; i < ModuleEntry::kAtExitCapacity; ++i) ASSERT_TRUE(entry_.AtExit(&ExitFirst));
  EXPECT_FALSE(entry_.AtExit(&ExitFirst));
}

}  // namespace
