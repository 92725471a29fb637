// What only the Windows DLL shows: its exports, version record, string table and type
// library as Windows itself reads them, and its registration with the host framework.
#include <windows.h>
#include <oleauto.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostframework/hostframework.h"
#include "hostframework/testing.h"
#include "quelvarwindspeed.h"

namespace {

// Tests the built DLL through the Windows loader, version, string and type library calls, and then
// through the host framework. The fixture loads it by this name for each test and frees it
// afterwards, insisting that it was not loaded before, so that every test sees a fresh load. Tests
// that control loading themselves stand outside the fixture. The framework's failure switches and
// counters are shared by the whole process and must be back at rest when a test ends.
constexpr const wchar_t* kModule = L"QuelvarWindSpeed.dll";
using WindSpeedFunction = const WindSpeedChar*(QUELVARWINDSPEED_CALL*)(
    const WindSpeedChar*, const WindSpeedChar*, const WindSpeedChar*, const WindSpeedChar*);

// Gives the path the loader actually used, so the version and type library checks read the same
// file that was loaded.
std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return std::wstring(path, length);
}

class PeModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetModuleHandleW(kModule), nullptr) << "the module was loaded before the test";
    module_ = LoadLibraryW(kModule);
    ASSERT_NE(module_, nullptr) << "LoadLibraryW failed: " << GetLastError();
  }
  // A test that frees the module itself sets module_ to null, so it is not freed twice. The
  // failure switches are cleared even if the test stopped early.
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    HostTestFailNextInit(0);
    HostTestFailNextAllocation(0);
  }
  HMODULE module_ = nullptr;
};

TEST_F(PeModuleTest, ExportsWindSpeedByNameAndAtOrdinalOne) {
  FARPROC byName = GetProcAddress(module_, "WindSpeed");
  // MAKEINTRESOURCEA puts the ordinal where the name pointer would go. Ordinal 1 must give the
  // same address as the name, and ordinal 2 must not exist.
  FARPROC byOrdinal = GetProcAddress(module_, MAKEINTRESOURCEA(1));
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName, byOrdinal);
  EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(2)), nullptr);
  auto windSpeed = reinterpret_cast<WindSpeedFunction>(reinterpret_cast<void*>(byName));
  const std::wstring report = windSpeed(L"90", L"6", L"45", L"12");
  EXPECT_EQ(report,
            L"Ship Direction: 90.0 degrees\r\nShip Speed: 6.00 knots\r\n"
            L"Wind Direction: 45.0 degrees\r\nWind Speed: 12.00 knots\r\n\r\n"
            L"True wind direction:  16.3 degrees\r\nTrue wind speed: 8.84 knots\r\n");
}

TEST_F(PeModuleTest, VersionRecordHasEveryValue) {
  const std::wstring path = ModulePath(module_);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  // VerQueryValueW returns pointers into this buffer, so it must outlive fixed, translation and
  // each value below.
  std::string data(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each half packs two 16-bit numbers: 0x00010000 is 1 and 0, 0x00000001 is 0 and 1, together
  // 1.0.0.1.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileOS, 0x4u);
  EXPECT_EQ(fixed->dwFileType, 0x2u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // The length is in bytes here: one language and code page pair of two 16-bit words.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  // 1200 is 0x04B0. With language 0x0409 it forms the block name 040904B0 used in the string
  // queries below.
  EXPECT_EQ(translation[1], 1200);

  const struct {
    const wchar_t* key;
    // Some values are empty on purpose: the query must still succeed, so an empty entry is told
    // apart from an absent one.
    const wchar_t* value;
  } kStrings[] = {{L"CompanyName", L""},
                  {L"FileDescription", L"QuelvarWindSpeed DLL"},
                  {L"FileVersion", L"1, 0, 0, 1"},
                  {L"InternalName", L"QuelvarWindSpeed"},
                  {L"LegalTrademarks", L""},
                  {L"OriginalFilename", L"QuelvarWindSpeed.DLL"},
                  {L"ProductName", L"QuelvarWindSpeed Dynamic Link Library"},
                  {L"ProductVersion", L"1, 0, 0, 1"},
                  {L"OLESelfRegister", L""}};
  for (const auto& s : kStrings) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.key;
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        << "no version value " << std::string(s.key, s.key + wcslen(s.key));
    EXPECT_EQ(std::wstring(value), s.value);
  }
}

TEST_F(PeModuleTest, StringTableHoldsString101) {
  wchar_t buffer[128];
  const int length = LoadStringW(module_, 101, buffer, 128);
  EXPECT_EQ(std::wstring(buffer, static_cast<std::size_t>(length)), L"Windows sockets initialization failed.");
  // LoadStringW returns 0 for an id that is not in the table.
  EXPECT_EQ(LoadStringW(module_, 102, buffer, 128), 0);
}

TEST_F(PeModuleTest, TypeLibraryReadsWithLoadTypeLibEx) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE reads the library without registering it, so the test leaves the registry alone.
  ASSERT_EQ(LoadTypeLibEx(ModulePath(module_).c_str(), REGKIND_NONE, &library), S_OK);
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->lcid, 0x0409u);
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  EXPECT_EQ(attributes->syskind, SYS_WIN32);
  const GUID expected = {0xc0ffc9c4, 0x7b5f, 0x4603, {0xab, 0x93, 0xda, 0xa0, 0x4c, 0xfc, 0x47, 0x16}};
  EXPECT_TRUE(IsEqualGUID(attributes->guid, expected));
  // The attributes belong to the library and must be handed back before the library is released.
  library->ReleaseTLibAttr(attributes);
  EXPECT_EQ(library->GetTypeInfoCount(), 0u);
  BSTR name = nullptr;
  // Index -1 asks about the library itself rather than a type in it. The returned name is the
  // caller's to free.
  ASSERT_EQ(library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::wstring(name), L"QuelvarWindSpeed");
  SysFreeString(name);
  library->Release();
}

TEST_F(PeModuleTest, StringIsOnTheFrameworkChainUntilFreeLibrary) {
  wchar_t buffer[128];
  const int length = HostLoadString(101, buffer, 128);
  EXPECT_EQ(std::wstring(buffer, static_cast<std::size_t>(length)), L"Windows sockets initialization failed.");
  size_t size = 0;
  const void* typeLibrary = HostFindResource("TYPELIB", 1, &size);
  ASSERT_NE(typeLibrary, nullptr);
  EXPECT_EQ(std::memcmp(typeLibrary, "MSFT", 4), 0);
  // Freed inside the test to look at the chain afterwards; clearing module_ then keeps TearDown
  // from freeing it again.
  ASSERT_TRUE(FreeLibrary(module_));
  module_ = nullptr;
  EXPECT_EQ(GetModuleHandleW(kModule), nullptr);
  EXPECT_EQ(HostLoadString(101, buffer, 128), 0);
  EXPECT_EQ(HostResourceChainLength(), 0);
  EXPECT_EQ(HostTestLiveAllocations(), 0);
}

// No fixture here, because its SetUp requires the load to succeed.
TEST(PeModuleLoad, FailedFrameworkInitialisationFailsLoadLibrary) {
  HostTestFailNextInit(1);
  HMODULE module = LoadLibraryW(kModule);
  // Read at once, before another call can overwrite the thread's last error.
  const DWORD error = GetLastError();
  HostTestFailNextInit(0);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(HostResourceChainLength(), 0);
  if (module != nullptr) FreeLibrary(module);
}

TEST(PeModuleLoad, ManyLoadUnloadCyclesLeaveNothingBehind) {
  for (int cycle = 0; cycle < 100; ++cycle) {
    HMODULE module = LoadLibraryW(kModule);
    ASSERT_NE(module, nullptr);
    // Exactly one entry while loaded and none after, so a leftover is caught in the cycle that
    // caused it.
    ASSERT_EQ(HostResourceChainLength(), 1);
    ASSERT_TRUE(FreeLibrary(module));
    ASSERT_EQ(HostResourceChainLength(), 0);
  }
  EXPECT_EQ(HostTestLiveAllocations(), 0);
}

}  // namespace
