// Every build, native or cross, must compute the same bits for the inputs of the numeric
// table, whose values the native x86-64 build computed once. Linked against the shared
// library, so a Windows build runs the DLL itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "numeric/correction_layout.h"
#include "quelvarwind.h"
#include "table_rows.h"

namespace {

using qwtest::Same;
using qwtest::TableRow;
using qwtest::TableRows;

TEST(NumericAgreementTable, EveryResultMatchesTheReferenceBitForBit) {
  int rows = 0, mismatches = 0;
  for (const TableRow& row : TableRows()) {
    const std::string& function = row.function;
    if (function == "solve") continue;  // the pipeline's, checked by solve_agreement_test
    const std::string& line = row.line;
    const std::vector<double>& v = row.values;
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
  EXPECT_EQ(rows, 4008);
}

// The array forms on the table's rows of each wind, all at once: whatever kernel this
// processor is given (vectors of two, four or eight readings, or one at a time) must give
// the table's bits, block by block and in the readings left after the last block.
TEST(NumericAgreementTable, TheArrayFormsMatchTheReferenceBitForBit) {
  struct Rows {
    std::size_t inputs;
    std::vector<std::vector<double>> in;
    std::vector<double> want;  // angle, direction, speed of each row
  };
  Rows rows[3] = {{4, {}, {}}, {5, {}, {}}, {4, {}, {}}};  // true, ground, apparent
  for (Rows& r : rows) r.in.resize(r.inputs);
  for (const TableRow& row : TableRows()) {
    const std::string& function = row.function;
    Rows* r = function == "true" ? &rows[0] : function == "ground" ? &rows[1]
              : function == "apparent" ? &rows[2] : nullptr;
    if (r == nullptr) continue;
    const std::vector<double>& v = row.values;
    ASSERT_EQ(v.size(), r->inputs + 3) << row.line;
    for (std::size_t k = 0; k < r->inputs; ++k) r->in[k].push_back(v[k]);
    r->want.insert(r->want.end(), v.begin() + static_cast<std::ptrdiff_t>(r->inputs), v.end());
  }
  for (int f = 0; f < 3; ++f) {
    const Rows& r = rows[f];
    const std::size_t n = r.in[0].size();
    ASSERT_EQ(n, 1014u);
    std::vector<qw_wind> got(n);
    const auto& in = r.in;
    if (f == 0) qw_true_wind_n(n, in[0].data(), in[1].data(), in[2].data(), in[3].data(), got.data());
    if (f == 1) {
      qw_ground_wind_n(n, in[0].data(), in[1].data(), in[2].data(), in[3].data(), in[4].data(),
                       got.data());
    }
    if (f == 2) {
      qw_apparent_wind_n(n, in[0].data(), in[1].data(), in[2].data(), in[3].data(), got.data());
    }
    int mismatches = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const bool same = Same(got[i].angle, r.want[3 * i]) &&
                        Same(got[i].direction, r.want[3 * i + 1]) &&
                        Same(got[i].speed, r.want[3 * i + 2]);
      if (!same && ++mismatches <= 10) ADD_FAILURE() << "function " << f << " row " << i;
    }
    EXPECT_EQ(mismatches, 0) << "function " << f;
  }
}

}  // namespace
