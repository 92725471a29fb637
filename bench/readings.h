// A fixed table of realistic readings for the benchmarks: compass directions with one
// decimal, speeds with one or two, as instruments send them. Long enough (4096 rows) that
// cycling through it does not let branch prediction learn the inputs.
#ifndef QUELVARWINDSPEED_BENCH_READINGS_H
#define QUELVARWINDSPEED_BENCH_READINGS_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quelvarwindspeed.h"

struct Reading {
  std::basic_string<WindSpeedChar> text[4];
  float value[4];
};

inline std::vector<Reading> MakeReadings() {
  std::uint64_t state = 0x2545F4914F6CDD1Du;
  auto next = [&state](unsigned n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<unsigned>(state % n);
  };
  std::vector<Reading> readings(4096);
  for (Reading& r : readings) {
    char text[4][32];
    std::snprintf(text[0], sizeof text[0], "%u.%u", next(360), next(10));
    std::snprintf(text[1], sizeof text[1], "%u.%u", next(25), next(10));
    std::snprintf(text[2], sizeof text[2], "%u.%u", next(360), next(10));
    std::snprintf(text[3], sizeof text[3], "%u.%02u", next(40), next(100));
    for (int i = 0; i < 4; ++i) {
      const std::string s = text[i];
      r.text[i].assign(s.begin(), s.end());
      r.value[i] = static_cast<float>(std::stod(s));
    }
  }
  return readings;
}

#endif
