// Live values, as a data server hands them over one at a time (the Signal K plugin): each
// input kept with the moment it arrived, aged on that one clock; the apparent wind's angle
// and speed paired when, and only when, they belong to one reading; each reading solved.
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_LIVE_H
#define QUELVARWINDSPEED_SRC_PIPELINE_LIVE_H

#include <cmath>

#include "pipeline/held.h"
#include "pipeline/reading.h"
#include "pipeline/solve.h"

namespace qw {

class LiveReader {
 public:
  LiveReader(double maxAge, const SolveSettings& settings) : held_(maxAge), solver_(settings) {}

  // An input's value as it arrived (seconds on the reader's own clock); NaN (a null) makes
  // it unknown from now on. The variation does not age.
  void Set(Input input, double value, double arrival);

  // One part of the apparent wind: its angle off the bow (degrees) or its speed, with what
  // names the reading it belongs to (its source and its time stamp, as the server gives
  // them). Once both parts of one reading are in, it is solved: true, with `answer`. A part
  // of another reading than the one waiting is never paired with it; the waiting one goes.
  enum class Part { kAngle, kSpeed };
  bool Apparent(Part part, double value, double arrival, double source, double stamp,
                Answer& answer);

 private:
  struct Waiting {
    bool in = false;
    double value = 0, source = 0, stamp = 0;
  };
  HeldInputs held_;
  Solver solver_;
  double variation_ = std::nan("");
  Waiting angle_, speed_;
};

}  // namespace qw

#endif
