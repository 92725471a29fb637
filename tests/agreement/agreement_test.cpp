// Every build, native or cross, must print the same reports byte for byte for the inputs
// of the agreement table, whose values the native x86-64 build printed once.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "quelvarwindspeed.h"

extern const char kAgreementTable[];  // reports.tsv, embedded at build time

namespace {

// A trailing empty field is not returned by getline, so a row that lacks its last value has nine
// fields and fails the size check.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  return fields;
}

// Fields 4 to 9 are the printed values; spacing and "\r\n" are part of the comparison, including
// the two spaces after "True wind direction:".
std::string Report(const std::vector<std::string>& v) {
  return "Ship Direction: " + v[4] + " degrees\r\nShip Speed: " + v[5] + " knots\r\n" +
         "Wind Direction: " + v[6] + " degrees\r\nWind Speed: " + v[7] + " knots\r\n\r\n" +
         "True wind direction:  " + v[8] + " degrees\r\nTrue wind speed: " + v[9] + " knots\r\n";
}

TEST(AgreementTable, EveryReportMatchesTheReferenceByteForByte) {
  std::stringstream table(kAgreementTable);
  std::string line;
  int rows = 0, mismatches = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> v = Split(line);
    ASSERT_EQ(v.size(), 10u) << line;
    std::basic_string<WindSpeedChar> in[4];
    // Copies the text unit by unit into whatever character type the library takes, which suffices
    // for ASCII numbers.
    for (int i = 0; i < 4; ++i) in[i].assign(v[static_cast<std::size_t>(i)].begin(), v[static_cast<std::size_t>(i)].end());
    const WindSpeedChar* got = WindSpeed(in[0].c_str(), in[1].c_str(), in[2].c_str(), in[3].c_str());
    std::string report;
    for (; *got != 0; ++got) report += static_cast<char>(*got);
    ++rows;
    // The counter rises only on a mismatch, and the first ten are shown in full so that a
    // systematic difference does not flood the log.
    if (report != Report(v) && ++mismatches <= 10) {
      ADD_FAILURE() << "inputs " << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3]
                    << "\nexpected:\n" << Report(v) << "got:\n" << report;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Without this count an empty or truncated table would pass with no mismatches.
  EXPECT_EQ(rows, 4000);
}

}  // namespace
