// Every build, native or cross, must compute the same bits for the inputs of the numeric
// table, whose values the native x86-64 build computed once. Linked against the shared
// library, so a Windows build runs the DLL itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/correction_layout.h"
#include "quelvarwind.h"

extern const char kNumericTable[];  // numeric.tsv, embedded at build time

namespace {

double FromHex(const std::string& text) {
  const std::uint64_t bits = std::strtoull(text.c_str(), nullptr, 16);
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Same bits; a NaN matches any NaN (processors differ in the sign of the NaN they make).
bool Same(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  std::uint64_t a, b;
  std::memcpy(&a, &got, sizeof a);
  std::memcpy(&b, &want, sizeof b);
  return a == b;
}

TEST(NumericAgreementTable, EveryResultMatchesTheReferenceBitForBit) {
  std::stringstream table(kNumericTable);
  std::string line;
  int rows = 0, mismatches = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    std::string function, field;
    std::getline(fields, function, '\t');
    std::vector<double> v;
    while (std::getline(fields, field, '\t')) v.push_back(FromHex(field));
    const std::size_t inputs = function == "ground" ? 5 : function == "damp" ? 14
                               : function == "mean" ? 12
                               : function == "corrected" ? qw::kCorrectionFields : 4;
    const std::size_t outputs = function == "mean" ? 5
                                : function == "corrected" ? qw::kCorrectedResults : 3;
    ASSERT_EQ(v.size(), inputs + outputs) << line;
    std::vector<double> got;
    if (function == "corrected") {
      const qw_corrections c = qw::CorrectionsAt(v.data());
      const qw_reading r = qw::ReadingAt(v.data());
      got.resize(qw::kCorrectedResults);
      qw::ResultsOf(qw_solve_corrected(&c, &r), got.data());
    } else if (function == "mean") {
      const qw_mean m = qw_mean_wind(v.data(), v.data() + 6, 6);
      got = {m.direction, m.speed, m.vector_speed, m.direction_sd, static_cast<double>(m.count)};
    } else {
      qw_wind w;
      if (function == "true") {
        w = qw_true_wind(v[0], v[1], v[2], v[3]);
      } else if (function == "apparent") {
        w = qw_apparent_wind(v[0], v[1], v[2], v[3]);
      } else if (function == "damp") {
        qw_damper damper;
        qw_damper_init(&damper, v[0], v[1]);
        for (std::size_t k = 0; k < 3; ++k) {
          w = qw_damp(&damper, v[2 + 4 * k], qw_wind{v[3 + 4 * k], v[4 + 4 * k], v[5 + 4 * k]});
        }
      } else {
        ASSERT_EQ(function, "ground") << line;
        w = qw_ground_wind(v[0], v[1], v[2], v[3], v[4]);
      }
      got = {w.angle, w.direction, w.speed};
    }
    ++rows;
    bool same = true;
    for (std::size_t k = 0; k < outputs; ++k) same = same && Same(got[k], v[inputs + k]);
    if (!same && ++mismatches <= 10) ADD_FAILURE() << "row " << line;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(rows, 3942);
}

}  // namespace
