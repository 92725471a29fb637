// Writes the numeric agreement table: inputs from a fixed seed for each of the
// functions, with the bits the native build computes. Made once and committed:
//   make_numeric_table > tests/numeric/numeric.tsv
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "numeric/correction_layout.h"
#include "quelvarwind.h"
#include "random_readings.h"
#include "solve_layout.h"

namespace {

// Prints a tab-separated table of bit patterns that numeric_agreement_test.cpp reads back and
// recomputes. Each row holds a function name, its inputs and its results, with doubles written as
// 16 hex digits so that signed zeros and last-bit differences survive the text. Three seeded
// generators supply the random inputs in turn, and every draw moves its generator on, so an added,
// removed or reordered draw changes the rows after it. Row counts and field order are a contract
// with the test.
void Hex(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  std::printf("\t%016" PRIx64, bits);
}

// Inputs come before results because the test finds the boundary by counting: it knows from the
// function name how many inputs to expect.
void Row(const char* function, const double* in, int count, const qw_wind& w) {
  std::fputs(function, stdout);
  for (int i = 0; i < count; ++i) Hex(in[i]);
  Hex(w.angle);
  Hex(w.direction);
  Hex(w.speed);
  std::putchar('\n');
}

}  // namespace

int main() {
  qwtest::Readings r(0x5157574E554D3031u);  // fixed seed
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  std::puts("# function\tinputs (bits of each double, in the order of the arguments)"
            "\tangle\tdirection\tspeed");

  // Specials first: calm, reversed boats, near and far angles, non-finite values.
  const double specials[][4] = {
      {0, 5, 180, 5},     {0, 5, 0, 5},       {90, 6, 0, 6},      {45, 0, 0, 0},
      {270, -4, 30, 12},  {-30, 3, 725, 9},   {1e300, 1, 1e-300, 2}, {10, 1e300, 20, 1e300},
      {10, 1e-300, 20, 3e-300}, {kNaN, 1, 2, 3}, {1, kInf, 2, 3}, {1, 2, kInf, 3},
      {1, 2, 3, -kInf},   {359.9999999999, 7, -0.0, 7},
  };
  for (const auto& s : specials) {
    Row("true", s, 4, qw_true_wind(s[0], s[1], s[2], s[3]));
    Row("apparent", s, 4, qw_apparent_wind(s[0], s[1], s[2], s[3]));
    const double g[5] = {s[0], s[0] + 7.5, s[1], s[2], s[3]};
    Row("ground", g, 5, qw_ground_wind(g[0], g[1], g[2], g[3], g[4]));
  }

  for (int i = 0; i < 1000; ++i) {
    const double top = i % 2 == 0 ? 30.0 : 60.0;
    const double t[4] = {r.Direction(), r.Speed(top), r.Angle(), r.Speed(top)};
    Row("true", t, 4, qw_true_wind(t[0], t[1], t[2], t[3]));
    const double a[4] = {r.Direction(), r.Speed(top), r.Direction(), r.Speed(top)};
    Row("apparent", a, 4, qw_apparent_wind(a[0], a[1], a[2], a[3]));
    // Course within a few degrees of heading, as with current and leeway, or anywhere.
    const double heading = r.Direction();
    const double course = r.Below(4) == 0 ? r.Direction() : heading + r.Unit() * 20.0 - 10.0;
    const double g[5] = {heading, course, r.Speed(top), r.Angle(), r.Speed(top)};
    Row("ground", g, 5, qw_ground_wind(g[0], g[1], g[2], g[3], g[4]));
  }

  // Damping: a damper's third result after two samples, at spacings that keep it, restart it
  // (a gap, time not advancing) or meet a calm; means of six readings, some not counted.
  qwtest::Readings d(0x5157444D504E3031u);
  for (int i = 0; i < 300; ++i) {
    double in[14] = {d.Below(4) == 0 ? 0.0 : d.Unit() * 10.0, 5.0 + d.Unit() * 10.0};
    double t = d.Unit() * 1e5;
    for (int k = 0; k < 3; ++k) {
      const int kind = static_cast<int>(d.Below(8));
      t += kind == 0 ? 20.0 : kind == 1 ? 0.0 : d.Unit() * 3.0;
      const bool calm = kind == 2;
      in[2 + 4 * k] = t;
      in[3 + 4 * k] = calm ? kNaN : d.Angle();
      in[4 + 4 * k] = calm ? kNaN : d.Direction();
      in[5 + 4 * k] = calm ? 0.0 : d.Speed(40.0);
    }
    qw_damper damper;
    qw_damper_init(&damper, in[0], in[1]);
    qw_wind w{};
    for (int k = 0; k < 3; ++k) {
      w = qw_damp(&damper, in[2 + 4 * k], qw_wind{in[3 + 4 * k], in[4 + 4 * k], in[5 + 4 * k]});
    }
    Row("damp", in, 14, w);
  }
  for (int i = 0; i < 300; ++i) {
    double in[12];
    const double centre = d.Direction(), spread = d.Unit() * 180.0;
    for (int k = 0; k < 6; ++k) {
      in[k] = d.Below(10) == 0 ? kNaN : centre + (d.Unit() - 0.5) * spread;
      in[6 + k] = d.Below(10) == 0 ? kNaN : d.Speed(30.0);
    }
    const qw_mean m = qw_mean_wind(in, in + 6, 6);
    std::fputs("mean", stdout);
    for (const double x : in) Hex(x);
    for (const double x : {m.direction, m.speed, m.vector_speed, m.direction_sd,
                           static_cast<double>(m.count)}) {
      Hex(x);
    }
    std::putchar('\n');
  }
  // The correction chain: random calibrations (some steps off, as boats have them) and
  // readings; a heel missing now and then.
  qwtest::Readings k(0x5157434F52523031u);
  for (int i = 0; i < 300; ++i) {
    double in[qw::kCorrectionFields];
    auto on = [&k](double value) { return k.Below(3) == 0 ? 0.0 : value; };
    in[0] = on(k.Unit() * 10.0 - 5.0);
    in[1] = k.Below(3) == 0 ? 1.0 : 0.9 + k.Unit() * 0.2;
    in[2] = on(k.Unit() * 6.0 - 3.0);
    in[3] = k.Below(3) == 0 ? 1.0 : 0.9 + k.Unit() * 0.2;
    in[4] = k.Below(2);
    in[5] = on(k.Unit() * 15.0);
    in[6] = 2.0 + k.Unit() * 10.0;
    in[7] = k.Unit() * 2.0;
    in[8] = on(2.0 + k.Unit() * 30.0);
    const double headings[4] = {0, 90, 180, 270};
    for (std::size_t j = 0; j < 4; ++j) {
      in[qw::kDeviationAt + j] = headings[j] + k.Unit() * 40.0;
      in[qw::kDeviationsAt + j] = k.Unit() * 8.0 - 4.0;
    }
    if (k.Below(3) == 0) in[qw::kDeviationsAt] = kNaN;
    const double speeds[3] = {6, 12, 20}, angles[4] = {25, 60, 100, 180};
    for (std::size_t j = 0; j < 3; ++j) in[qw::kUpwashSpeedsAt + j] = speeds[j];
    for (std::size_t j = 0; j < 4; ++j) in[qw::kUpwashAnglesAt + j] = angles[j];
    for (std::size_t j = 0; j < 12; ++j) in[qw::kUpwashAt + j] = k.Unit() * 6.0;
    if (k.Below(3) == 0) in[qw::kUpwashAt] = kNaN;
    double* at = in + qw::kReadingAt;
    at[0] = k.Direction();
    at[1] = k.Below(2) == 0 ? 0.0 : k.Unit() * 20.0 - 10.0;
    at[2] = k.Speed(15.0);
    at[3] = at[0] + k.Unit() * 20.0 - 10.0;
    at[4] = k.Speed(15.0);
    at[5] = k.Angle();
    at[6] = k.Speed(40.0);
    at[7] = k.Below(6) == 0 ? kNaN : k.Unit() * 50.0 - 25.0;
    at[8] = 0.0;
    const qw_corrections c = qw::CorrectionsAt(in);
    const qw_reading reading = qw::ReadingAt(in);
    double out[qw::kCorrectedResults];
    qw::ResultsOf(qw_solve_corrected(&c, &reading), out);
    std::fputs("corrected", stdout);
    for (const double x : in) Hex(x);
    for (const double x : out) Hex(x);
    std::putchar('\n');
  }

  // The chain at its edges: the example table of docs/calibration.md through the bow and
  // the stern (the upwash none at 0 and 180 degrees), heights, and heels at and beyond the
  // largest the chain takes.
  auto plain = [](double* in) {
    for (std::size_t j = 0; j < qw::kCorrectionFields; ++j) in[j] = 0.0;
    in[1] = in[3] = 1.0;
    in[6] = 90.0;
    in[qw::kDeviationsAt] = kNaN;
    in[qw::kUpwashAt] = kNaN;
  };
  auto docsTable = [](double* in) {
    const double speeds[3] = {6, 12, 20}, angles[4] = {30, 60, 90, 180};
    const double table[12] = {4, 3, 1, 0, 5, 4, 2, 0, 6, 5, 2, 0};
    for (std::size_t j = 0; j < 3; ++j) in[qw::kUpwashSpeedsAt + j] = speeds[j];
    for (std::size_t j = 0; j < 4; ++j) in[qw::kUpwashAnglesAt + j] = angles[j];
    for (std::size_t j = 0; j < 12; ++j) in[qw::kUpwashAt + j] = table[j];
  };
  auto reading = [](double* in, double heading, double boat, double course, double sog,
                    double awa, double aws, double heel) {
    double* at = in + qw::kReadingAt;
    const double values[9] = {heading, 0.0, boat, course, sog, awa, aws, heel, 0.0};
    for (std::size_t j = 0; j < 9; ++j) at[j] = values[j];
  };
  auto corrected = [](const double* in) {
    const qw_corrections c = qw::CorrectionsAt(in);
    const qw_reading one = qw::ReadingAt(in);
    double out[qw::kCorrectedResults];
    qw::ResultsOf(qw_solve_corrected(&c, &one), out);
    std::fputs("corrected", stdout);
    for (std::size_t j = 0; j < qw::kCorrectionFields; ++j) Hex(in[j]);
    for (const double x : out) Hex(x);
    std::putchar('\n');
  };
  for (const double awa : {0.0, 0.25, -0.25, 0.5, -0.5, 1.0, -1.0, 3.0, -3.0, 29.0, 151.0,
                           177.0, -177.0, 179.5, -179.5, 180.0, -180.0, 359.5, 360.5}) {
    for (const double offset : {0.0, 1.5}) {
      double in[qw::kCorrectionFields];
      plain(in);
      docsTable(in);
      in[0] = offset;
      reading(in, 10.0, 4.0, 12.0, 4.2, awa, 10.0, 0.0);
      corrected(in);
    }
  }
  for (const double height : {0.5, 2.0, 10.0, 25.0, 100.0}) {
    double in[qw::kCorrectionFields];
    plain(in);
    in[8] = height;
    reading(in, 200.0, 6.5, 204.0, 7.0, -48.0, 17.0, 0.0);
    corrected(in);
    in[qw::kUpwashAt] = 0.0;  // with a table too (its other values zero)
    docsTable(in);
    corrected(in);
  }
  for (const double heel : {70.0, -70.0, 70.5, -90.0, 90.0, 135.0, 1e6, -kInf, kNaN}) {
    for (const int step : {4, 6}) {
      double in[qw::kCorrectionFields];
      plain(in);
      if (step == 4) in[4] = 1.0;
      if (step == 6) in[5] = 10.0;
      reading(in, 45.0, 5.5, 50.0, 5.8, 38.0, 15.0, heel);
      corrected(in);
    }
  }

  // Solve: which heading (true; magnetic with and without a variation), which values are
  // valid (negative and infinite speeds, angles beyond a turn, heels beyond the limit),
  // each with and without a calibration.
  auto solve = [](const double* in) {
    double out[qwtest::kSolveResults];
    qwtest::SolveRow(in, out);
    std::fputs("solve", stdout);
    for (std::size_t j = 0; j < qwtest::kSolveInputs; ++j) Hex(in[j]);
    for (const double x : out) Hex(x);
    std::putchar('\n');
  };
  auto solveReading = [](double* in, double heading, double magnetic, double variation,
                         double water, double course, double sog, double awa, double aws,
                         double heel) {
    double* at = in + qw::kReadingAt;
    const double values[9] = {heading, magnetic, variation, water, course, sog, awa, aws, heel};
    for (std::size_t j = 0; j < 9; ++j) at[j] = values[j];
  };
  struct Calibrated {
    const char* what;
    void (*set)(double*);
  };
  const Calibrated calibrations[] = {
      {"none", [](double*) {}},
      {"an all-zero upwash table",
       [](double* in) {
         const double speeds[3] = {6, 12, 20}, angles[4] = {30, 60, 90, 180};
         for (std::size_t j = 0; j < 3; ++j) in[qw::kUpwashSpeedsAt + j] = speeds[j];
         for (std::size_t j = 0; j < 4; ++j) in[qw::kUpwashAnglesAt + j] = angles[j];
         for (std::size_t j = 0; j < 12; ++j) in[qw::kUpwashAt + j] = 0.0;
       }},
      {"the compass", [](double* in) {
         in[2] = 1.5;
         const double at[4] = {0, 90, 180, 270}, by[4] = {2, -1, -3, 1};
         for (std::size_t j = 0; j < 4; ++j) {
           in[qw::kDeviationAt + j] = at[j];
           in[qw::kDeviationsAt + j] = by[j];
         }
       }},
      {"the vane, the log, heel and a height", [](double* in) {
         in[0] = 2.5;
         in[1] = 1.04;
         in[3] = 1.05;
         in[4] = 1.0;
         in[8] = 25.0;
       }},
      {"the example table and leeway", [](double* in) {
         const double speeds[3] = {6, 12, 20}, angles[4] = {30, 60, 90, 180};
         const double table[12] = {4, 3, 1, 0, 5, 4, 2, 0, 6, 5, 2, 0};
         for (std::size_t j = 0; j < 3; ++j) in[qw::kUpwashSpeedsAt + j] = speeds[j];
         for (std::size_t j = 0; j < 4; ++j) in[qw::kUpwashAnglesAt + j] = angles[j];
         for (std::size_t j = 0; j < 12; ++j) in[qw::kUpwashAt + j] = table[j];
         in[5] = 10.0;
         in[6] = 8.0;
       }},
  };
  struct SolveCase {
    double heading, magnetic, variation, water, course, sog, awa, aws, heel;
  };
  const SolveCase cases[] = {
      {12, 0, kNaN, 5, 15, 5.2, 75, 10, 8},        // a true heading
      {12, 1, -4, 5, 15, 5.2, 75, 10, 8},          // magnetic, with a variation
      {12, 1, kNaN, 5, 15, 5.2, 75, 10, 8},        // magnetic, no variation
      {12, 1, kNaN, 5, kNaN, kNaN, -120, 14, -6},  // the same, no GPS
      {kNaN, 0, kNaN, 5, 15, 5.2, 75, 10, 8},      // no heading
      {12, 0, kNaN, kNaN, 15, 5.2, 0.5, 10, 8},    // no log: the upwash over the ground
      {12, 0, kNaN, kNaN, kNaN, kNaN, 40, 10, 8},  // neither log nor GPS
      {12, 0, kNaN, -5, 15, 5.2, 30, 14, 8},       // a negative boat speed
      {12, 1, kNaN, kInf, 15, 5.2, 30, 14, 8},     // an infinite one
      {12, 0, kNaN, 5, 15, -1, 30, 14, 8},         // a negative speed over ground
      {12, 0, kNaN, 5, 15, 5.2, 30, -14, 8},       // a negative apparent speed
      {12, 0, kNaN, 5, 15, 5.2, 400, 14, 8},       // an angle beyond a turn
      {1e6, 0, kNaN, 5, 15, 5.2, 30, 14, 8},       // a heading beyond a turn
      {12, 0, kNaN, 5, 15, 5.2, 30, 14, 75},       // a heel beyond the limit
      {12, 1, kNaN, 5, 15, 5.2, 30, 14, -135},     // the same, magnetic
      {12, 0, kNaN, 5, 15, 5.2, 30, 14, 70},       // a heel at the limit
  };
  for (const Calibrated& calibration : calibrations) {
    for (const SolveCase& t : cases) {
      double in[qw::kCorrectionFields];
      plain(in);
      calibration.set(in);
      solveReading(in, t.heading, t.magnetic, t.variation, t.water, t.course, t.sog, t.awa,
                   t.aws, t.heel);
      solve(in);
    }
  }
  return std::ferror(stdout) || std::fflush(stdout) != 0 ? 1 : 0;
}
