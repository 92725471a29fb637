// Loading and unloading the real module: registration with the host framework puts its
// resources on the chain, unloading takes them off and leaves nothing behind.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostframework/hostframework.h"
#include "hostframework/testing.h"
#include "quelvarwindspeed.h"

#ifndef QWS_MODULE_PATH
#error "QWS_MODULE_PATH names the module to load"
#endif
#ifndef QWS_TYPELIB_PATH
#error "QWS_TYPELIB_PATH names the type library the module carries"
#endif

namespace {

using WindSpeedFunction = const WindSpeedChar* (*)(const WindSpeedChar*, const WindSpeedChar*,
                                                   const WindSpeedChar*, const WindSpeedChar*);

// Loads and unloads the module with dlopen and dlclose and watches the effect through the host
// framework, which this process shares with it. LoadString turns a lookup into a string, empty
// when the framework finds nothing, and so shows whether the module's resources are on the chain.
// The fixture requires a clean start: module not resident, chain empty. Every test must therefore
// close what it opens, or the next one fails in SetUp.
std::u16string LoadString(unsigned id) {
  HostChar buffer[256];
  const int length = HostLoadString(id, buffer, 256);
  return std::u16string(buffer, buffer + length);
}

// RTLD_NOLOAD gives a handle only if the module is already resident. That handle counts as a
// reference, so it is closed again; otherwise the question itself would keep the module loaded.
bool ModuleIsLoaded() {
  void* handle = dlopen(QWS_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

class ModuleLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ModuleIsLoaded());
    ASSERT_EQ(HostResourceChainLength(), 0);
  }
  // Cancels a failure that was requested but not used up, so it cannot hit a later test.
  void TearDown() override {
    HostTestFailNextInit(0);
    HostTestFailNextAllocation(0);
  }
};

TEST_F(ModuleLoadTest, StringIsOnTheChainWhileLoadedAndGoneAfter) {
  EXPECT_EQ(LoadString(101), u"");
  void* module = dlopen(QWS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  EXPECT_EQ(LoadString(101), u"Windows sockets initialization failed.");
  EXPECT_EQ(LoadString(102), u"");
  // Room for seven characters and the terminator, which is exactly "Windows"; the return value
  // does not count the terminator.
  HostChar small[8];
  EXPECT_EQ(HostLoadString(101, small, 8), 7);  // truncated like LoadStringW
  EXPECT_EQ(std::u16string(small), u"Windows");
  ASSERT_EQ(dlclose(module), 0);
  EXPECT_EQ(LoadString(101), u"");
  EXPECT_FALSE(ModuleIsLoaded()) << "the module stayed resident after dlclose";
}

TEST_F(ModuleLoadTest, CarriesItsTypeLibrary) {
  void* module = dlopen(QWS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  std::size_t size = 0;
  const void* data = HostFindResource("TYPELIB", 1, &size);
  ASSERT_NE(data, nullptr);
  std::ifstream file(QWS_TYPELIB_PATH, std::ios::binary);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<char> expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Sizes are compared first, so memcmp stays within both buffers.
  ASSERT_EQ(size, expected.size());
  EXPECT_EQ(std::memcmp(data, expected.data(), size), 0);
  EXPECT_EQ(std::memcmp(data, "MSFT", 4), 0);
  EXPECT_EQ(HostFindResource("TYPELIB", 2, &size), nullptr);
  dlclose(module);
  EXPECT_EQ(HostFindResource("TYPELIB", 1, &size), nullptr);
}

TEST_F(ModuleLoadTest, AThousandCyclesLeaveNothingBehind) {
  for (int cycle = 0; cycle < 1000; ++cycle) {
    void* module = dlopen(QWS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // 38 is the length of string 101. Checking it in each cycle shows that the resources come back
    // after every reload, not just the first.
    ASSERT_EQ(LoadString(101).size(), 38u) << "cycle " << cycle;
    ASSERT_EQ(dlclose(module), 0);
    ASSERT_EQ(LoadString(101), u"") << "cycle " << cycle;
  }
  EXPECT_EQ(HostResourceChainLength(), 0);
  EXPECT_EQ(HostTestLiveAllocations(), 0);
  EXPECT_FALSE(ModuleIsLoaded());
}

// An ASSERT in here leaves only this function, so the caller goes on to close the module.
void ExpectReportWorks(void* module) {
  auto windSpeed = reinterpret_cast<WindSpeedFunction>(dlsym(module, "WindSpeed"));
  ASSERT_NE(windSpeed, nullptr);
  const WindSpeedChar a[] = {'9', '0', 0}, b[] = {'6', 0}, c[] = {'4', '5', 0}, d[] = {'1', '2', 0};
  // Copies the report into a string of its own before searching it.
  const std::u16string report(windSpeed(a, b, c, d));
  EXPECT_NE(report.find(u"True wind speed: 8.84 knots\r\n"), std::u16string::npos);
}

// A failed registration (the framework refuses the module) or a failed allocation of the
// resource-chain link: the module loads without its resources on the chain, WindSpeed
// works, and unloading leaves nothing behind.
TEST_F(ModuleLoadTest, ReportWorksWithoutRegistration) {
  const struct {
    void(HOSTFW_CALL* inject)(int);
    const char* what;
  } kFailures[] = {{&HostTestFailNextInit, "registration refused"},
                   {&HostTestFailNextAllocation, "no storage for the link"}};
  for (const auto& failure : kFailures) {
    SCOPED_TRACE(failure.what);
    // Asks for one failure, which must be set before dlopen because registration happens during
    // the load.
    failure.inject(1);
    void* module = dlopen(QWS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_EQ(HostResourceChainLength(), 0);
    EXPECT_EQ(LoadString(101), u"");
    ExpectReportWorks(module);
    dlclose(module);
    EXPECT_FALSE(ModuleIsLoaded());
    // Checked for both failures: after a refused registration or a refused allocation, no
    // framework storage may remain.
    EXPECT_EQ(HostTestLiveAllocations(), 0);
  }
}

}  // namespace
