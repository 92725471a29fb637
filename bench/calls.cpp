// Calls one implementation a given number of times over the benchmark readings, for
// counting instructions with callgrind (see README.md):
//   windspeed_calls library|plain|solver CALLS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plain_reference.h"
#include "quelvarwindspeed.h"
#include "readings.h"
#include "legacy/true_wind.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: windspeed_calls library|plain|solver CALLS\n");
    return 2;
  }
  const std::vector<Reading> readings = MakeReadings();
  const long calls = std::atol(argv[2]);
  const std::string which = argv[1];
  const auto report = which == "plain" ? &PlainWindSpeed : &WindSpeed;
  unsigned long checksum = 0;
  for (long i = 0; i < calls; ++i) {
    const Reading& r = readings[static_cast<std::size_t>(i) & (readings.size() - 1)];
    if (which == "solver") {
      const qws::TrueWind w = qws::ComputeTrueWind(r.value[0], r.value[1], r.value[2], r.value[3]);
      checksum += static_cast<unsigned long>(w.speedKnots);
    } else {
      checksum += report(r.text[0].c_str(), r.text[1].c_str(), r.text[2].c_str(), r.text[3].c_str())[110];
    }
  }
  std::printf("%lu\n", checksum);
  return 0;
}
