// Live values, as a data server hands them over one at a time (the Signal K plugin): each
// input kept with the moment it arrived, aged on that one clock; the apparent wind's angle
// and speed paired when, and only when, they belong to one reading; each reading solved.
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_LIVE_H
#define QUELVARWINDSPEED_SRC_PIPELINE_LIVE_H

#include <array>
#include <cmath>
#include <deque>

#include "pipeline/held.h"
#include "pipeline/reading.h"
#include "pipeline/solve.h"

namespace qw {

class LiveReader {
 public:
  LiveReader(double maxAge, const SolveSettings& settings)
      : held_(maxAge), solver_(settings), knots_(settings.knots),
        calibrated_(settings.calibration.Any()),
        boatSpeedFactor_(settings.calibration.boatSpeedFactor),
        waterFromGround_(settings.waterFromGround) {}

  // An input's value as it arrived (seconds on the reader's own clock); NaN (a null) makes
  // it unknown from now on. The variation does not age.
  void Set(Input input, double value, double arrival);

  // One part of the apparent wind: its angle off the bow (degrees) or its speed, with what
  // names the reading it belongs to (its source and its time stamp, as the server gives
  // them). Once both parts of one reading are in, it is solved: true, with `answer`. A part
  // of another reading than the one waiting is never paired with it; the waiting one goes.
  // The stamp is the reading's time in milliseconds since 1970 (negative: none), which
  // dates what is kept for a calibration.
  enum class Part { kAngle, kSpeed };
  bool Apparent(Part part, double value, double arrival, double source, double stamp,
                Answer& answer);

  // The readings of the last `seconds` (by their stamps) kept for a calibration as it
  // sails (0: none kept). Each as a calibration takes a log: its time (seconds since 1970),
  // the heading (the sensor's own where a calibration corrects the answer's: a true one
  // where fresh, else the magnetic one and the variation), the log's speed, the apparent
  // angle and speed, the course and speed over ground, the heel; speeds in knots; no
  // damping. A stamp earlier than the last kept one (a clock set back) starts afresh.
  using Kept = std::array<double, 8>;
  void Keep(double seconds);
  const std::deque<Kept>& KeptReadings() const { return kept_; }

  // The current an answer shows: the boat's motion over the ground less its motion through
  // the water (along the heading and the leeway, at the corrected log speed over the
  // leeway's cosine), as the direction it flows to (degrees true) and its speed (the
  // answer's unit); NaN without a heading, log, course and speed over ground, or with the
  // GPS standing in for the log.
  void Current(const Answer& a, double& set, double& drift) const;

 private:
  void Gather(const Reading& r, const Answer& a, double time);

  struct Waiting {
    bool in = false;
    double value = 0, source = 0, stamp = 0;
  };
  HeldInputs held_;
  Solver solver_;
  double variation_ = std::nan("");
  Waiting angle_, speed_;
  double knots_;
  bool calibrated_;
  double boatSpeedFactor_;
  bool waterFromGround_;
  double keep_ = 0;
  std::deque<Kept> kept_;
};

}  // namespace qw

#endif
