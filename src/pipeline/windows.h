// Means over windows of time, as research ships report the wind: each window aligned to
// multiples of its length since midnight UTC (a minute's starts on the minute), the winds of
// the readings in it averaged by qw_mean_wind.
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_WINDOWS_H
#define QUELVARWINDSPEED_SRC_PIPELINE_WINDOWS_H

#include <vector>

#include "quelvarwind.h"

namespace qw {

struct WindowMeans {
  double start = 0;         // seconds, on the readings' timeline
  unsigned long count = 0;  // readings with a wind
  // The true wind's angle off the bow (its vector mean, weighted by speed, as a direction
  // in [0, 360)), its direction and speed; the ground wind's.
  qw_mean trueAngle{}, trueWind{}, groundWind{};
};

class Windows {
 public:
  explicit Windows(double seconds) : seconds_(seconds) {}

  enum class Added {
    kIn,     // in the window being filled
    kEnded,  // began a new window: the one before it is in `ended`
    kOlder,  // before the window being filled: its windows are written, it is not used
    kNone,   // no wind to count
  };
  // A reading's winds (NaN speeds for what it lacks) at `time`.
  Added Add(double time, const qw_wind& water, const qw_wind& ground, WindowMeans& ended);
  // The last window, if any reading went into it.
  bool Finish(WindowMeans& ended);

 private:
  double StartOf(double time) const;
  void End(WindowMeans& ended);

  double seconds_;
  double start_ = 0;
  bool open_ = false;
  unsigned long count_ = 0;
  std::vector<double> trueAngle_, trueDir_, trueSpeed_, groundDir_, groundSpeed_;
};

}  // namespace qw

#endif
