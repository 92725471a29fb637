// What the quality tests and the uncertainty take from one of the engine's readings, for
// every face that flags readings (the command's minute table, Python's frames): the same
// observation, navigation age and sigmas from the same reading.
#ifndef QUELVARWINDSPEED_SRC_QUALITY_READING_QUALITY_H
#define QUELVARWINDSPEED_SRC_QUALITY_READING_QUALITY_H

#include <limits>

#include "numeric/units.h"
#include "pipeline/reading.h"
#include "pipeline/solve.h"
#include "quality/quality.h"

namespace qw::quality {

// Whether a reading is one to test: it has a wind (over the water or the ground), or its
// apparent wind is out of its range (a direction beyond a turn, a negative speed), which the
// range test fails.
bool HasWind(const qw::Answer& a);

// The reading as the tests see it: its time, the apparent wind as read (m/s), and the
// oldest age of the navigation its winds were worked out from (NaN: unknown). `unit`: metres
// per second in the reading's speeds' unit (the NMEA reader's knots unless given).
Observation ObservationOf(const qw::Reading& r, const qw::Answer& a,
                          double unit = qw::kMetresPerSecondPerKnot);

// The sigmas of the reading's true winds (degrees; m/s), from the settings' sensors';
// NaN for a wind it has not.
struct ReadingSigmas {
  double waterDirection = std::numeric_limits<double>::quiet_NaN();
  double waterSpeed = std::numeric_limits<double>::quiet_NaN();
  double groundDirection = std::numeric_limits<double>::quiet_NaN();
  double groundSpeed = std::numeric_limits<double>::quiet_NaN();
};
// The speeds' sigmas in m/s.
ReadingSigmas SigmasOf(const Settings& s, const qw::Reading& r, const qw::Answer& a,
                       double unit = qw::kMetresPerSecondPerKnot);

// The same of a live reader's answer (speeds in m/s), the reading's own as read (the
// apparent wind before any correction) beside a damped wind too: the wind over the ground
// with the anemometer on the heading (or, without one, the course), the boat moving along
// its course; over the water moving along its heading (its speed needs none: 0 stands in,
// as the solver takes it), or as over the ground where the GPS stands in for the log. NaN
// where the wind (or its direction) answered is NaN.
ReadingSigmas LiveSigmasOf(const Settings& s, const qw::Answer& a, bool waterFromGround);

}  // namespace qw::quality

#endif
