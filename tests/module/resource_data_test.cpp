// The version record and string table the module carries where it has no resource
// section, against the values it must carry.
#include "module/resource_data.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Compares the module's built-in resource tables with literal values, reading them directly as
// data: no module is loaded and no framework call is made. The tests all go through this accessor
// and cover the fixed version numbers, the version strings and the string table.
const HostModuleResources& Resources() { return qws::module::kModuleResources; }

TEST(ModuleResources, VersionRecordFixedPart) {
  const HostVersionRecord& v = *Resources().version;
  EXPECT_EQ(Resources().language, 0x0409);
  for (int i = 0; i < 4; ++i) {
    // Spells out 1, 0, 0, 1: the first and last parts are 1, the middle two 0.
    EXPECT_EQ(v.fileVersion[i], i == 3 ? 1 : (i == 0 ? 1 : 0));
    EXPECT_EQ(v.productVersion[i], v.fileVersion[i]);
  }
  EXPECT_EQ(v.fileOS, 0x4u);
  EXPECT_EQ(v.fileType, 0x2u);
  EXPECT_EQ(v.fileFlagsMask, 0x3Fu);
  EXPECT_EQ(v.fileFlags, 0u);
  EXPECT_STREQ(v.block, "040904B0");
  EXPECT_EQ(v.translationLanguage, 0x0409);
  EXPECT_EQ(v.translationCodePage, 1200);
}

TEST(ModuleResources, VersionStringsIncludingTheEmptyOnes) {
  const HostVersionRecord& v = *Resources().version;
  std::map<std::string, std::string> strings;
  // Collected into a map, so the order of the entries in the record does not matter, while an
  // extra or absent key still fails the comparison.
  for (std::size_t i = 0; i < v.stringCount; ++i) strings[v.strings[i].key] = v.strings[i].value;
  const std::map<std::string, std::string> expected = {
      {"CompanyName", ""},
      {"FileDescription", "QuelvarWindSpeed DLL"},
      {"FileVersion", "1, 0, 0, 1"},
      {"InternalName", "QuelvarWindSpeed"},
      {"LegalTrademarks", ""},
      {"OriginalFilename", "QuelvarWindSpeed.DLL"},
      {"ProductName", "QuelvarWindSpeed Dynamic Link Library"},
      {"ProductVersion", "1, 0, 0, 1"},
      {"OLESelfRegister", ""}};
  EXPECT_EQ(strings, expected);
}

TEST(ModuleResources, StringTableHoldsString101) {
  // An ASSERT, because the lines below read entry 0.
  ASSERT_EQ(Resources().stringCount, 1u);
  EXPECT_EQ(Resources().strings[0].id, 101u);
  EXPECT_EQ(std::u16string(Resources().strings[0].text), u"Windows sockets initialization failed.");
}

}  // namespace
