// Writes the numeric agreement table: inputs from a fixed seed for each of the three
// functions, with the bits the native build computes. Made once and committed:
//   make_numeric_table > tests/numeric/numeric.tsv
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "quelvarwind.h"
#include "random_readings.h"

namespace {

void Hex(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  std::printf("\t%016" PRIx64, bits);
}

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
  return std::ferror(stdout) || std::fflush(stdout) != 0 ? 1 : 0;
}
