// How far each face is from the exact true wind, and where: the legacy solver (the law of
// cosines in single precision, the values the report and the four-column CSV mode print,
// before printing) and the numeric API (vector sums in double), against the long-double
// oracle, on random readings from a fixed seed and on sweeps near dead ahead and astern.
//   windspeed_accuracy [READINGS]     (READINGS per random set, 1000000 by default)
// The figures in README come from this program.
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "quelvarwind.h"
#include "tests/numeric/oracle.h"
#include "tests/numeric/random_readings.h"
#include "legacy/true_wind.h"

namespace {

constexpr double kLightWind = 0.5;       // knots: below it a direction means little
constexpr double kNoticeable = 0.05;     // degrees: half the last printed digit

struct Reading {
  float heading, boatSpeed, windFrom, windSpeed;  // the apparent wind's FROM direction
};

// The errors of one face over one set of readings.
struct Errors {
  double speedOfS = 0;      // |speed error| / (|boat speed| + |wind speed|)
  double speedKnots = 0;    // |speed error|, knots
  double speedWorstTrue = 0;  // the true wind speed where the speed error / S is largest
  double direction = 0;     // degrees, where the true wind exceeds kLightWind
  double scaled = 0;        // degrees / (1 + S / T), the form of the numeric API's bound
  double perSOverT = 0;     // degrees / (S / T), the form of the legacy solver's bound
  Reading worstScaled{};    // the reading where degrees / (S / T) is largest
  long noticeable = 0;      // directions off by more than kNoticeable
  long counted = 0;         // readings with a true wind above kLightWind
  Reading worst{};          // the reading of the worst direction
  double worstOffBow = 0;   // its apparent wind off the bow, degrees in [0, 180]
  double worstTrue = 0;     // its true wind speed

  void Add(const Reading& r, double speed, double dir, const qw_wind& exact) {
    const double s = std::fabs(double{r.boatSpeed}) + std::fabs(double{r.windSpeed});
    const double speedError = std::fabs(speed - exact.speed);
    speedKnots = std::max(speedKnots, speedError);
    if (s > 0 && speedError / s > speedOfS) {
      speedOfS = speedError / s;
      speedWorstTrue = exact.speed;
    }
    if (!(exact.speed > kLightWind)) return;
    ++counted;
    const double gap = std::isnan(dir) ? 180.0 : qwtest::AngleGap(dir, exact.direction);
    if (gap > kNoticeable) ++noticeable;
    scaled = std::max(scaled, gap / (1.0 + s / exact.speed));
    if (s > 0 && gap / (s / exact.speed) > perSOverT) {
      perSOverT = gap / (s / exact.speed);
      worstScaled = r;
    }
    if (gap > direction) {
      direction = gap;
      worst = r;
      worstOffBow = qwtest::AngleGap(double{r.windFrom}, double{r.heading});
      worstTrue = exact.speed;
    }
  }
};

void Measure(const char* name, const std::vector<Reading>& readings) {
  Errors legacy, numeric;
  for (const Reading& r : readings) {
    const qw_wind exact = qwtest::OracleTrueFrom(r.heading, r.boatSpeed, r.windFrom, r.windSpeed);
    const qws::TrueWind old = qws::ComputeTrueWind(r.heading, r.boatSpeed, r.windFrom, r.windSpeed);
    legacy.Add(r, double{old.speedKnots}, double{old.directionDegrees}, exact);
    const qw_wind now = qw_true_wind(r.heading, r.boatSpeed,
                                     double{r.windFrom} - double{r.heading}, r.windSpeed);
    numeric.Add(r, now.speed, now.direction, exact);
  }
  std::printf("%s: %zu readings, %ld with a true wind above %.1f kn\n", name, readings.size(),
              legacy.counted, kLightWind);
  for (const auto& [face, e] : {std::pair<const char*, const Errors&>{"legacy", legacy},
                                std::pair<const char*, const Errors&>{"numeric", numeric}}) {
    std::printf(
        "  %-8s speed %.2g x S (%.2g kn, worst at a true %.3g kn); direction %.3g deg (%.2g deg x (1 + S/T)), above %.2f deg in %ld (%.3g%%);"
        " worst at %.6g deg off the bow (%.7g/%.7g kn, true %.3g kn); %.3g deg x S/T at most"
        " (at %.7g/%.7g kn, %.6g deg off the bow)\n",
        face, e.speedOfS, e.speedKnots, e.speedWorstTrue, e.direction, e.scaled, kNoticeable, e.noticeable,
        e.counted ? 100.0 * static_cast<double>(e.noticeable) / static_cast<double>(e.counted) : 0.0,
        e.worstOffBow, double{e.worst.boatSpeed}, double{e.worst.windSpeed}, e.worstTrue,
        e.perSOverT, double{e.worstScaled.boatSpeed}, double{e.worstScaled.windSpeed},
        qwtest::AngleGap(double{e.worstScaled.windFrom}, double{e.worstScaled.heading}));
  }
}

// Uniform readings in [0, top); with `step` > 0 rounded to it, as an instrument shows them.
float Uniform(qwtest::Readings& r, double top, double step) {
  const double x = r.Unit() * top;
  return static_cast<float>(step > 0 ? std::floor(x / step) * step : x);
}

std::vector<Reading> Random(qwtest::Readings& r, long n, double top, bool rounded) {
  std::vector<Reading> v;
  const double degree = rounded ? 0.1 : 0, knot = rounded ? 0.01 : 0;
  for (long i = 0; i < n; ++i) {
    v.push_back({Uniform(r, 360.0, degree), Uniform(r, top, knot), Uniform(r, 360.0, degree),
                 Uniform(r, top, knot)});
  }
  return v;
}

// The apparent wind within a few degrees of dead ahead (base 0) or astern (base 180), at
// offsets from the smallest a float direction can show to 5 degrees, on both sides.
std::vector<Reading> Sweep(double base) {
  std::vector<Reading> v;
  const float heading = 37.5f;
  for (int k = -3000; k <= 3000; ++k) {
    const double offset = (k < 0 ? -1 : 1) * std::pow(10.0, -6.0 + std::abs(k) * 0.0023);
    const float from = static_cast<float>(double{heading} + base + (k == 0 ? 0.0 : offset));
    for (float s : {0.5f, 3.0f, 6.0f, 10.0f, 20.0f, 30.0f}) {
      for (float w : {0.5f * s, 0.9f * s, 1.1f * s, 2.0f * s, 0.7f, 15.0f, 45.0f}) {
        v.push_back({heading, s, from, w});
      }
    }
  }
  return v;
}

// Where the law of cosines is ill-conditioned, at an instrument's resolution (0.01 kn):
// the true wind along the ship's line (the apparent wind dead ahead, dead astern, or a
// hundredth of a degree to a degree off) with the true speed T small against S = ship speed
// + apparent speed: the ship from `lowest` to `highest` hundredths of a knot, the apparent
// speed within 2 kn of it.
std::vector<Reading> AlongTheLine(int lowest, int highest) {
  std::vector<Reading> v;
  const double offsets[] = {0.0, 0.01, -0.01, 0.05, -0.05, 0.1, -0.1, 0.3, -0.3, 1.0, -1.0};
  const float headings[] = {0.0f, 37.5f, 90.0f, 200.3f, 359.9f};
  for (int boat = lowest; boat <= highest; boat += boat < 100 ? 1 : 7) {
    const float s = static_cast<float>(boat / 100.0);
    for (int d = -200; d <= 200; ++d) {
      const int wind = boat + d;
      if (wind < 1) continue;
      const float w = static_cast<float>(wind / 100.0);
      const float h = headings[static_cast<std::size_t>(wind) % 5];
      for (const double base : {0.0, 180.0}) {
        for (const double off : offsets) {
          v.push_back({h, s, static_cast<float>(std::fmod(double{h} + base + off, 360.0)), w});
        }
      }
    }
  }
  return v;
}

// The other place: the ship barely moving (0.01 to 0.09 kn), winds from every whole degree.
std::vector<Reading> BarelyMoving() {
  std::vector<Reading> v;
  for (int boat = 1; boat < 10; ++boat) {
    for (int angle = 0; angle < 360; ++angle) {
      for (int wind = 50; wind <= 4000; wind += 13) {
        v.push_back({37.5f, static_cast<float>(boat / 100.0), static_cast<float>(37.5 + angle),
                     static_cast<float>(wind / 100.0)});
      }
    }
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  if (n <= 0) {
    std::fputs("usage: windspeed_accuracy [READINGS]\n", stderr);
    return 2;
  }
  qwtest::Readings r(0x5157414343555241u);  // fixed seed
  Measure("speeds 0-30 kn, all angles", Random(r, n, 30.0, false));
  Measure("speeds 0-60 kn, all angles", Random(r, n, 60.0, false));
  Measure("speeds 0-30 kn, to 0.01 kn and 0.1 deg", Random(r, n, 30.0, true));
  Measure("near dead ahead", Sweep(0.0));
  Measure("near dead astern", Sweep(180.0));
  Measure("true wind along the ship's line, T small against S, ship 0.1 to 0.99 kn",
          AlongTheLine(10, 99));
  Measure("true wind along the ship's line, T small against S, ship 1 to 40 kn",
          AlongTheLine(100, 4000));
  Measure("ship barely moving, 0.01 to 0.09 kn", BarelyMoving());
  return 0;
}
