// The shared table's solve rows (solve_layout.h): every build gives the bits the native
// build computed once, for the decisions above the numeric API (which heading; which values
// are valid, as causes) as for the numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "solve_layout.h"

extern const char kNumericTable[];  // numeric.tsv, embedded at build time

namespace {

double FromHex(const std::string& text) {
  const std::uint64_t bits = std::strtoull(text.c_str(), nullptr, 16);
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

bool Same(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  std::uint64_t a, b;
  std::memcpy(&a, &got, sizeof a);
  std::memcpy(&b, &want, sizeof b);
  return a == b;
}

TEST(SolveAgreementTable, EveryRowMatchesTheReferenceBitForBit) {
  std::stringstream table(kNumericTable);
  std::string line;
  int rows = 0, mismatches = 0, refused = 0, magneticOnly = 0;
  while (std::getline(table, line)) {
    if (line.rfind("solve\t", 0) != 0) continue;
    std::stringstream fields(line.substr(6));
    std::vector<double> v;
    std::string field;
    while (std::getline(fields, field, '\t')) v.push_back(FromHex(field));
    ASSERT_EQ(v.size(), qwtest::kSolveInputs + qwtest::kSolveResults) << line;
    double got[qwtest::kSolveResults];
    qwtest::SolveRow(v.data(), got);
    bool same = true;
    for (std::size_t k = 0; k < qwtest::kSolveResults; ++k) {
      same = same && Same(got[k], v[qwtest::kSolveInputs + k]);
    }
    if (!same && ++mismatches <= 10) ADD_FAILURE() << "row " << line;
    ++rows;
    refused += got[10] != 0.0 && std::isnan(got[3]);
    magneticOnly += !std::isnan(got[2]);
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(rows, 80);
  // The rows hold what they are for: readings refused by a cause, and magnetic directions.
  EXPECT_GE(refused, 20);
  EXPECT_GE(magneticOnly, 10);
}

}  // namespace
