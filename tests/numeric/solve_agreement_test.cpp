// The shared table's solve rows (solve_layout.h): every build gives the bits the native
// build computed once, for the decisions above the numeric API (which heading; which values
// are valid, as causes) as for the numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "solve_layout.h"
#include "table_rows.h"

namespace {

TEST(SolveAgreementTable, EveryRowMatchesTheReferenceBitForBit) {
  int rows = 0, mismatches = 0, refused = 0, magneticOnly = 0;
  for (const qwtest::TableRow& row : qwtest::TableRows()) {
    if (row.function != "solve") continue;
    const std::vector<double>& v = row.values;
    ASSERT_EQ(v.size(), qwtest::kSolveInputs + qwtest::kSolveResults) << row.line;
    double got[qwtest::kSolveResults];
    qwtest::SolveRow(v.data(), got);
    bool same = true;
    for (std::size_t k = 0; k < qwtest::kSolveResults; ++k) {
      same = same && qwtest::Same(got[k], v[qwtest::kSolveInputs + k]);
    }
    if (!same && ++mismatches <= 10) ADD_FAILURE() << "row " << row.line;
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
