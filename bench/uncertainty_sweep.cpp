// Not a benchmark of time: the true wind's stated sigmas against a larger Monte Carlo than
// the tests run (tests/quality/monte_carlo.h), as the table in docs/c-api.md gives it. For
// each true wind angle and ratio of the ship's speed to the wind's: the direction's and the
// speed's stated sigma, the simulated spread, and the share of errors within 2 sigma.
//
//     uncertainty_sweep [SAMPLES]     (default 100000 a point)
#include <cstdio>
#include <cstdlib>

#include "tests/quality/monte_carlo.h"

int main(int argc, char** argv) {
  using namespace qw_monte_carlo;
  const int samples = argc > 1 ? std::atoi(argv[1]) : 100000;
  qw_sensor_sigmas s;
  qw_sensor_sigmas_init(&s);
  std::mt19937_64 random(20261231);
  const double tws = 8.0;
  std::printf("| true wind angle | ship/wind | direction sd stated / simulated | within 2 sd | "
              "speed sd stated / simulated (m/s) | within 2 sd |\n|---|---|---|---|---|---|\n");
  double worstIn = 1, bestIn = 0, worstRatio = 10;
  for (double twa = 0; twa <= 180; twa += 15) {
    for (double ratio : {0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0}) {
      const Truth t = Make(twa, tws, ratio * tws, 35.0);
      const Spread r = Simulate(s, t, true, samples, random);
      for (double in : {r.inDirection, r.inSpeed}) {
        worstIn = in < worstIn ? in : worstIn;
        bestIn = in > bestIn ? in : bestIn;
      }
      for (double q : {r.statedDirection / r.sdDirection, r.statedSpeed / r.sdSpeed}) {
        worstRatio = q < worstRatio ? q : worstRatio;
      }
      if (static_cast<int>(twa) % 45 == 0 && (ratio == 0.1 || ratio == 0.5 || ratio == 1.0 || ratio == 2.0)) {
        std::printf("| %.0f | %.1f | %.2f / %.2f | %.1f %% | %.3f / %.3f | %.1f %% |\n", twa, ratio,
                    r.statedDirection, r.sdDirection, 100 * r.inDirection, r.statedSpeed, r.sdSpeed,
                    100 * r.inSpeed);
      }
    }
  }
  std::printf("\nOver all 13 x 8 points (%d samples each): within 2 sd %.2f %% to %.2f %%; the "
              "stated sd at least %.3f times the simulated spread.\n",
              samples, 100 * worstIn, 100 * bestIn, worstRatio);
  return 0;
}
