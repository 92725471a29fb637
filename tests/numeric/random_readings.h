// Realistic readings from a fixed seed, with a generator of our own (splitmix64), so that
// every compiler and library makes the same ones.
#ifndef QUELVARWINDSPEED_TESTS_NUMERIC_RANDOM_READINGS_H
#define QUELVARWINDSPEED_TESTS_NUMERIC_RANDOM_READINGS_H

#include <cmath>
#include <cstdint>

namespace qwtest {

class Readings {
 public:
  explicit Readings(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), 53 bits.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; }
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }

  // A compass direction: mostly [0, 360) with a fraction, sometimes whole or cardinal, now
  // and then outside the circle (-720 .. 1080).
  double Direction() {
    switch (Below(10)) {
      case 0: return 45.0 * Below(9);
      case 1: return static_cast<double>(Below(360));
      case 2: return Unit() * 1800.0 - 720.0;
      default: return Unit() * 360.0;
    }
  }
  // An angle off the bow, in either of the usual ranges, now and then dead ahead or astern.
  double Angle() {
    switch (Below(10)) {
      case 0: return 0.0;
      case 1: return 180.0;
      case 2: return Unit() * 360.0 - 180.0;
      default: return Unit() * 360.0;
    }
  }
  // A speed in [0, top), now and then exactly zero or a whole number.
  double Speed(double top) {
    switch (Below(12)) {
      case 0: return 0.0;
      case 1: return std::floor(Unit() * top);
      default: return Unit() * top;
    }
  }

 private:
  std::uint64_t state_;
};

}  // namespace qwtest

#endif
