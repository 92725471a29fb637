// Solve: the one place where a reading becomes a wind. It picks the heading (true; else
// magnetic and the variation; else the log sentence's), works out the true wind over the
// water and the wind over the ground, damps both, and says why a wind is missing, as causes
// that each face words in its own terms.
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_SOLVE_H
#define QUELVARWINDSPEED_SRC_PIPELINE_SOLVE_H

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/reading.h"
#include "pipeline/settings.h"
#include "quelvarwind.h"

namespace qw {

// Why a wind (or its direction) is missing.
enum class Cause : int {
  kTimeMissing,        // a time is required and the reading has none
  kTimeUnreadable,     // ... or one that is not a time
  kAngleMissing,       // the apparent angle (or direction) empty or marked invalid
  kAngleUnreadable,
  kSpeedMissing,       // the apparent speed empty or marked invalid
  kSpeedUnreadable,
  kUnknownUnit,        // the apparent speed in a unit not known (the reading's own end here)
  kWaterSpeedNotSeen,
  kWaterSpeedStale,
  kWaterSpeedUnreadable,
  kHeadingNotSeen,
  kHeadingStale,
  kHeadingUnreadable,
  kVariationUnknown,   // a magnetic heading and no variation
  kCourseNotSeen,
  kCourseStale,
  kCourseUnreadable,
  kGroundSpeedNotSeen,
  kGroundSpeedStale,
  kGroundSpeedUnreadable,
  // Values no instrument gives a sailing boat: a speed negative or not finite, an angle
  // beyond a turn either way, a heel beyond QW_HEEL_LIMIT (where a step needs it).
  kSpeedOutOfRange,
  kAngleOutOfRange,
  kWaterSpeedOutOfRange,
  kHeadingOutOfRange,
  kCourseOutOfRange,
  kGroundSpeedOutOfRange,
  kHeelOutOfRange,
  kCount
};

// A cause in plain words ("stale heading"), for a face to use as it is or word its own way.
const char* CauseWords(Cause cause);

// A set of causes.
class Causes {
 public:
  void Add(Cause c) { bits_ |= 1u << static_cast<int>(c); }
  bool Has(Cause c) const { return (bits_ & (1u << static_cast<int>(c))) != 0; }
  bool Empty() const { return bits_ == 0; }
  unsigned Bits() const { return bits_; }
  // Whether any cause is an input that was not a number (said already where it was read).
  bool AnyUnreadable() const;
  // Whether any cause is a value out of its range; whether a cause is one.
  bool AnyOutOfRange() const;
  static bool OutOfRange(Cause c);
  // Whether a cause is the reading's own (its time, its apparent wind, the wind's unit)
  // rather than an input held beside it.
  static bool OfTheReading(Cause c) {
    return static_cast<int>(c) <= static_cast<int>(Cause::kUnknownUnit);
  }

 private:
  unsigned bits_ = 0;
};
static_assert(static_cast<int>(Cause::kCount) <= 32, "causes fit a set");

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr qw_wind kNoWind{kNoValue, kNoValue, kNoValue};

struct Answer {
  // The winds as worked out, and as damped (the same bits where there is no damping). NaN
  // where not worked out; a calm has NaN for its angle and direction.
  qw_wind water = kNoWind, ground = kNoWind;
  qw_wind dampedWater = kNoWind, dampedGround = kNoWind;
  // With a magnetic heading and no true one: the water wind's FROM direction, magnetic
  // (damped where the winds are).
  double magneticDirection = kNoValue;
  // What the winds were worked out from (NaN where not used).
  double heading = kNoValue;          // true, as chosen
  double magneticHeading = kNoValue;  // where one was fresh
  double variation = kNoValue;        // the one in force
  double waterSpeed = kNoValue, course = kNoValue, groundSpeed = kNoValue;
  double apparentAngle = kNoValue, apparentSpeed = kNoValue;  // off the bow
  // With a calibration: the apparent wind corrected, the leeway, and the winds at 10 m.
  double correctedAngle = kNoValue, correctedSpeed = kNoValue, leeway = kNoValue;
  double water10m = kNoValue, ground10m = kNoValue;
  // Why each wind is missing, and why the water wind has no direction.
  Causes waterCauses, groundCauses, directionCauses;
};

class Solver {
 public:
  explicit Solver(const SolveSettings& settings);

  Answer Solve(const Reading& reading);
  // An anemometer's own calibration chain (by Reading::sensor; `name` for what the end
  // says), in place of the settings' for its readings.
  void SensorCalibration(std::size_t sensor, std::string_view name, const Calibration& c);

  // Whether a wind was damped with readings counted a second apart, the log having no time.
  bool CountedSeconds() const { return countedSeconds_; }
  // What the end says of the calibration: the steps applied, and the readings a step that
  // needs the heel could not be applied to.
  std::vector<std::string> CalibrationNotes() const;

 private:
  struct Heading;
  Heading ChooseHeading(const Reading& r) const;
  double DampingTime(const Reading& r);

  SolveSettings settings_;
  bool calibrated_ = false;
  qw_corrections corrections_{};  // pointing into settings_.calibration
  unsigned long calibratedReadings_ = 0, withoutHeel_ = 0, withoutUpwash_ = 0;
  struct Dampers {
    qw_damper water, ground;
  };
  Dampers& DampersOf(std::size_t sensor);
  std::vector<Dampers> dampers_;  // one pair for each anemometer
  struct SensorChain {
    std::string name;
    Calibration calibration;
    qw_corrections corrections{};  // pointing into calibration
    bool on = false;
  };
  std::vector<std::unique_ptr<SensorChain>> sensorChains_;  // by anemometer; nullptr: none
  double counted_ = -1;  // the last reading's counted second
  bool countedSeconds_ = false;
};

}  // namespace qw

#endif
