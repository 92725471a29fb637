// Calls one implementation a given number of times over the benchmark readings, for
// counting instructions with callgrind (see README.md):
//   windspeed_calls library|plain|solver|winds|chain CALLS
// winds: the numeric library's true and ground winds of a reading; chain: both through the
// correction chain with every step on (qw_solve_corrected).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/every_step.h"
#include "plain_reference.h"
#include "quelvarwind.h"
#include "quelvarwindspeed.h"
#include "readings.h"
#include "legacy/true_wind.h"

// Set-up runs once whatever the mode and CALLS, so subtracting the instruction counts of runs at
// 1000 and 2000 calls leaves the cost of 1000 calls.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: windspeed_calls library|plain|solver|winds|chain CALLS\n");
    return 2;
  }
  const std::vector<Reading> readings = MakeReadings();
  // Text that is not a number gives 0, so the loop is skipped and 0 is printed.
  const long calls = std::atol(argv[2]);
  const std::string which = argv[1];
  enum class Impl { kReport, kSolver, kWinds, kChain };
  // Any name not matched here, "library" and "plain" included, takes the report path.
  const Impl impl = which == "solver" ? Impl::kSolver
                    : which == "winds" ? Impl::kWinds
                    : which == "chain" ? Impl::kChain
                                       : Impl::kReport;
  const auto report = which == "plain" ? &PlainWindSpeed : &WindSpeed;
  // Printing this sum at the end gives every result a use, so the calls cannot be dropped as dead
  // code.
  unsigned long checksum = 0;
  const qw_corrections corrections = EveryStepOn();
  for (long i = 0; i < calls; ++i) {
    // The mask wraps the index only if the number of readings is a power of two: with 1024, call
    // 1024 returns to reading 0.
    const Reading& r = readings[static_cast<std::size_t>(i) & (readings.size() - 1)];
    switch (impl) {
      case Impl::kSolver: {
        const qws::TrueWind w = qws::ComputeTrueWind(r.value[0], r.value[1], r.value[2], r.value[3]);
        checksum += static_cast<unsigned long>(w.speedKnots);
        break;
      }
      case Impl::kWinds: {
        const double h = r.value[0], s = r.value[1], a = r.value[2], ws = r.value[3];
        // Heading and boat speed also stand in for course and speed over the ground. The speeds
        // are added before truncation, so 6.6 and 6.6 add 13, not 12.
        checksum += static_cast<unsigned long>(qw_true_wind(h, s, a, ws).speed +
                                               qw_ground_wind(h, h, s, a, ws).speed);
        break;
      }
      case Impl::kChain: {
        const double h = r.value[0], s = r.value[1], a = r.value[2], ws = r.value[3];
        const qw_reading reading{h, 0, s, h, s, a, ws, 12.0, 0};
        const qw_corrected got = qw_solve_corrected(&corrections, &reading);
        checksum += static_cast<unsigned long>(got.water.speed + got.ground.speed);
        break;
      }
      case Impl::kReport:
        // One character is enough to use the report, which must be longer than 110 characters.
        checksum += report(r.text[0].c_str(), r.text[1].c_str(), r.text[2].c_str(),
                           r.text[3].c_str())[110];
        break;
    }
  }
  std::printf("%lu\n", checksum);
  return 0;
}
