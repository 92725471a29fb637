#include "pipeline/solve.h"

#include <memory>

#include "numeric/angles.h"

namespace qw {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The values a sailing boat's instruments give: finite; speeds not negative; angles within
// a turn either way; the heel within QW_HEEL_LIMIT.
bool Sane(Input input, double v) {
  switch (input) {
    case Input::kWaterSpeed:
    case Input::kGroundSpeed: return v >= 0.0 && v < kInfinity;
    case Input::kHeading:
    case Input::kMagneticHeading:
    case Input::kLogHeading:
    case Input::kLogMagneticHeading:
    case Input::kCourse: return std::fabs(v) <= 360.0;
    case Input::kHeel: return std::fabs(v) <= QW_HEEL_LIMIT;
    default: return std::isfinite(v);
  }
}

bool Usable(const InputValue& v) { return v.Fresh() && std::isfinite(v.value); }
bool Usable(const Reading& r, Input i) { return Usable(r[i]) && Sane(i, r[i].value); }

// The cause for an input that is not usable: not fresh, or out of its range.
Cause Why(Age age, Cause notSeen, Cause stale, Cause unreadable, Cause outOfRange) {
  return age == Age::kStale        ? stale
         : age == Age::kUnreadable ? unreadable
         : age == Age::kFresh      ? outOfRange
                                   : notSeen;
}

}  // namespace

const char* CauseWords(Cause cause) {
  switch (cause) {
    case Cause::kTimeMissing: return "no time";
    case Cause::kTimeUnreadable: return "a time that could not be read";
    case Cause::kAngleMissing: return "no apparent wind angle";
    case Cause::kAngleUnreadable: return "an apparent wind angle that is not a number";
    case Cause::kSpeedMissing: return "no apparent wind speed";
    case Cause::kSpeedUnreadable: return "an apparent wind speed that is not a number";
    case Cause::kUnknownUnit: return "an unknown speed unit";
    case Cause::kWaterSpeedNotSeen: return "no speed through the water seen";
    case Cause::kWaterSpeedStale: return "stale speed through the water";
    case Cause::kWaterSpeedUnreadable: return "a speed through the water that is not a number";
    case Cause::kHeadingNotSeen: return "no heading seen";
    case Cause::kHeadingStale: return "stale heading";
    case Cause::kHeadingUnreadable: return "a heading that is not a number";
    case Cause::kVariationUnknown: return "magnetic heading without a variation";
    case Cause::kCourseNotSeen: return "no course over ground seen";
    case Cause::kCourseStale: return "stale course over ground";
    case Cause::kCourseUnreadable: return "a course over ground that is not a number";
    case Cause::kGroundSpeedNotSeen: return "no speed over ground seen";
    case Cause::kGroundSpeedStale: return "stale speed over ground";
    case Cause::kGroundSpeedUnreadable: return "a speed over ground that is not a number";
    case Cause::kSpeedOutOfRange: return "an apparent wind speed negative or not finite";
    case Cause::kAngleOutOfRange: return "an apparent wind angle beyond a turn or not finite";
    case Cause::kWaterSpeedOutOfRange:
      return "a speed through the water negative or not finite";
    case Cause::kHeadingOutOfRange: return "a heading beyond a turn or not finite";
    case Cause::kCourseOutOfRange: return "a course over ground beyond a turn or not finite";
    case Cause::kGroundSpeedOutOfRange: return "a speed over ground negative or not finite";
    case Cause::kHeelOutOfRange: return "a heel beyond 70 degrees or not finite";
    case Cause::kCount: break;
  }
  return "";
}

bool Causes::AnyUnreadable() const {
  for (const Cause c : {Cause::kTimeUnreadable, Cause::kAngleUnreadable, Cause::kSpeedUnreadable,
                        Cause::kWaterSpeedUnreadable, Cause::kHeadingUnreadable,
                        Cause::kCourseUnreadable, Cause::kGroundSpeedUnreadable}) {
    if (Has(c)) return true;
  }
  return false;
}

bool Causes::OutOfRange(Cause c) {
  return static_cast<int>(c) >= static_cast<int>(Cause::kSpeedOutOfRange) &&
         static_cast<int>(c) <= static_cast<int>(Cause::kHeelOutOfRange);
}

bool Causes::AnyOutOfRange() const {
  for (int k = 0; k < static_cast<int>(Cause::kCount); ++k) {
    if (Has(static_cast<Cause>(k)) && OutOfRange(static_cast<Cause>(k))) return true;
  }
  return false;
}

struct Solver::Heading {
  double trueHeading = kNoValue;  // degrees true, as chosen
  double sensor = kNoValue;       // the sensor's reading it came from
  double sensorVariation = 0;     // and what was added to it: the variation, or 0
  double magnetic = kNoValue;     // a fresh magnetic heading
  double variation = kNoValue;
  Cause cause = Cause::kHeadingNotSeen;  // without a true heading
};

Solver::Solver(const SolveSettings& settings) : settings_(settings) {
  calibrated_ = settings_.calibration.Any();
  if (calibrated_) corrections_ = settings_.calibration.Corrections(settings_.knots);
}

void Solver::SensorCalibration(std::size_t sensor, std::string_view name, const Calibration& c) {
  if (sensorChains_.size() <= sensor) sensorChains_.resize(sensor + 1);
  auto chain = std::make_unique<SensorChain>();
  chain->name.assign(name);
  chain->calibration = c;
  chain->on = chain->calibration.Any();
  if (chain->on) chain->corrections = chain->calibration.Corrections(settings_.knots);
  sensorChains_[sensor] = std::move(chain);
}

Solver::Dampers& Solver::DampersOf(std::size_t sensor) {
  while (dampers_.size() <= sensor) {
    Dampers d;
    qw_damper_init(&d.water, settings_.damping, settings_.dampingGap);
    qw_damper_init(&d.ground, settings_.damping, settings_.dampingGap);
    dampers_.push_back(d);
  }
  return dampers_[sensor];
}

// A heading sensor's true heading; else its magnetic heading with the variation; else the
// log sentence's, the same way (a log is read for its heading only without a sensor).
Solver::Heading Solver::ChooseHeading(const Reading& r) const {
  Heading h;
  const InputValue& variation = r[Input::kVariation];
  h.variation = Usable(variation) ? variation.value : settings_.variation;
  bool stale = false, unreadable = false, outOfRange = false;
  const Input pairs[2][2] = {{Input::kHeading, Input::kMagneticHeading},
                             {Input::kLogHeading, Input::kLogMagneticHeading}};
  for (const auto& pair : pairs) {
    const InputValue& t = r[pair[0]];
    const InputValue& m = r[pair[1]];
    const bool trueUsable = Usable(r, pair[0]), magneticUsable = Usable(r, pair[1]);
    if (std::isnan(h.magnetic) && magneticUsable) h.magnetic = m.value;
    if (trueUsable) {
      h.trueHeading = h.sensor = t.value;
      return h;
    }
    if (magneticUsable && !std::isnan(h.variation)) {
      h.trueHeading = m.value + h.variation;
      h.sensor = m.value;
      h.sensorVariation = h.variation;
      return h;
    }
    stale = stale || t.age == Age::kStale || m.age == Age::kStale;
    unreadable = unreadable || t.age == Age::kUnreadable || m.age == Age::kUnreadable;
    outOfRange = outOfRange || (t.Fresh() && !trueUsable) || (m.Fresh() && !magneticUsable);
  }
  h.cause = unreadable ? Cause::kHeadingUnreadable
            : stale    ? Cause::kHeadingStale
            : !std::isnan(h.magnetic) ? Cause::kVariationUnknown
            : outOfRange              ? Cause::kHeadingOutOfRange
                                      : Cause::kHeadingNotSeen;
  return h;
}

// Damping goes by the log's time; without one by the arrival of a live input; else each
// reading is taken as a second after the last.
double Solver::DampingTime(const Reading& r) {
  if (Usable(r.time)) return r.time.value;
  if (std::isfinite(r.arrival)) return r.arrival;
  countedSeconds_ = true;
  return counted_;
}

Answer Solver::Solve(const Reading& r) {
  // The anemometer's own chain where it has one, else the settings'.
  const SensorChain* own = r.sensor < sensorChains_.size() ? sensorChains_[r.sensor].get() : nullptr;
  const bool calibrated = own != nullptr ? own->on : calibrated_;
  const qw_corrections* corrections = own != nullptr ? &own->corrections : &corrections_;
  const Calibration& calibration = own != nullptr ? own->calibration : settings_.calibration;
  Answer a;
  if (!Usable(r.time)) ++counted_;
  const Heading heading = ChooseHeading(r);
  a.heading = heading.trueHeading;
  a.magneticHeading = heading.magnetic;
  a.variation = heading.variation;
  if (std::isnan(a.heading)) a.directionCauses.Add(heading.cause);

  // What every wind needs: the apparent wind, and a time where one is required.
  Causes common;
  if (r.timeRequired && !Usable(r.time)) {
    common.Add(r.time.age == Age::kUnreadable ? Cause::kTimeUnreadable : Cause::kTimeMissing);
  }
  if (!Usable(r.angle) || !(std::fabs(r.angle.value) <= 360.0)) {
    common.Add(r.angle.age == Age::kUnreadable ? Cause::kAngleUnreadable
               : r.angle.Fresh()               ? Cause::kAngleOutOfRange
                                               : Cause::kAngleMissing);
  }
  if (r.unknownUnit) {
    common.Add(Cause::kUnknownUnit);
  } else if (!Usable(r.speed) || !(r.speed.value >= 0.0)) {
    common.Add(r.speed.age == Age::kUnreadable ? Cause::kSpeedUnreadable
               : r.speed.Fresh()               ? Cause::kSpeedOutOfRange
                                               : Cause::kSpeedMissing);
  }
  // A heel no boat sails with, where a step of the calibration needs it.
  const InputValue& heel = r[Input::kHeel];
  if (calibrated && calibration.NeedsHeel() && heel.Fresh() &&
      !Usable(r, Input::kHeel)) {
    common.Add(Cause::kHeelOutOfRange);
  }
  if (common.Empty()) {
    a.apparentSpeed = r.speed.value;
    if (!r.fromDirection) a.apparentAngle = r.angle.value;
  }
  const InputValue& water = r[Input::kWaterSpeed];
  const InputValue& course = r[Input::kCourse];
  const InputValue& sog = r[Input::kGroundSpeed];
  const bool waterUsable = Usable(r, Input::kWaterSpeed), courseUsable = Usable(r, Input::kCourse),
             sogUsable = Usable(r, Input::kGroundSpeed);
  if (waterUsable) a.waterSpeed = water.value;
  if (courseUsable) a.course = course.value;
  if (sogUsable) a.groundSpeed = sog.value;
  // At rest (a speed over ground of 0) the boat goes nowhere: with a heading, the wind over
  // the ground needs no course, and a receiver leaves it empty.
  const bool atRest = !courseUsable && a.groundSpeed == 0.0 && !std::isnan(a.heading);
  const double groundCourse = atRest ? 0.0 : a.course;

  // With a calibration, the chain works both winds out from the sensors' values; which of
  // them may be used, and why not, is decided below as without one.
  qw_corrected corrected{};
  // A magnetic heading without a variation goes through the compass's steps as one with.
  const bool magneticOnly = std::isnan(heading.sensor) && !std::isnan(heading.magnetic);
  double magneticHeading = a.magneticHeading;
  if (calibrated && common.Empty()) {
    qw_reading in;
    const bool headed = !std::isnan(heading.sensor);
    // A FROM direction needs no heading: the course stands in for the ground wind.
    in.heading = headed                               ? heading.sensor
                 : magneticOnly && !r.fromDirection ? heading.magnetic
                 : courseUsable                     ? course.value
                                                    : 0.0;
    in.variation = headed ? heading.sensorVariation : 0.0;
    in.boat_speed = a.waterSpeed;
    in.course = groundCourse;
    in.speed_over_ground = a.groundSpeed;
    in.apparent_angle = r.fromDirection ? r.angle.value - (headed ? a.heading : in.heading)
                                        : r.angle.value;
    in.apparent_speed = a.apparentSpeed;
    in.heel = Usable(heel) ? (calibration.heelInvert ? -heel.value : heel.value)
                           : kNoValue;
    in.pitch = kNoValue;
    corrected = qw_solve_corrected(corrections, &in);
    ++calibratedReadings_;
    if ((corrected.not_applied & (1u << 4 | 1u << 6)) != 0) ++withoutHeel_;
    if ((corrected.not_applied & 1u << 5) != 0) ++withoutUpwash_;
    if (headed) a.heading = corrected.heading;
    if (magneticOnly && !r.fromDirection) magneticHeading = corrected.heading;
    a.correctedAngle = corrected.apparent_angle;
    a.correctedSpeed = corrected.apparent_speed;
    a.leeway = corrected.leeway;
  }

  // The wind with the boat moving along its course over ground; the anemometer is on the
  // heading (which a FROM direction does not need: the course stands in).
  auto overTheGround = [&](Causes& why, qw_wind& wind, double& tenMetres) {
    why = common;
    if (std::isnan(a.heading) && !r.fromDirection) why.Add(heading.cause);
    if (!courseUsable && !atRest) {
      why.Add(Why(course.age, Cause::kCourseNotSeen, Cause::kCourseStale, Cause::kCourseUnreadable,
                  Cause::kCourseOutOfRange));
    }
    if (!sogUsable) {
      why.Add(Why(sog.age, Cause::kGroundSpeedNotSeen, Cause::kGroundSpeedStale,
                  Cause::kGroundSpeedUnreadable, Cause::kGroundSpeedOutOfRange));
    }
    if (why.Empty()) {
      const double h = !std::isnan(a.heading) ? a.heading : a.course;
      const double angle = r.fromDirection ? r.angle.value - h : r.angle.value;
      wind = calibrated ? corrected.ground
                         : qw_ground_wind(h, groundCourse, a.groundSpeed, angle, a.apparentSpeed);
      if (calibrated) tenMetres = corrected.ground_speed_10m;
    }
  };

  // The true wind over the water: the boat moves along its heading through the water (or,
  // without a log wheel, along its course over ground).
  if (settings_.water && settings_.waterFromGround) {
    overTheGround(a.waterCauses, a.water, a.water10m);
  } else if (settings_.water) {
    Causes& why = a.waterCauses;
    why = common;
    if (!waterUsable) {
      why.Add(Why(water.age, Cause::kWaterSpeedNotSeen, Cause::kWaterSpeedStale,
                  Cause::kWaterSpeedUnreadable, Cause::kWaterSpeedOutOfRange));
    }
    // The angle off the bow needs no heading; a FROM direction does, and so does the
    // direction of the result.
    if (std::isnan(a.heading) && (settings_.waterNeedsHeading || r.fromDirection)) {
      why.Add(heading.cause);
    }
    if (why.Empty()) {
      const double h = !std::isnan(a.heading) ? a.heading : magneticOnly ? magneticHeading : 0.0;
      const double angle = r.fromDirection ? r.angle.value - h : r.angle.value;
      if (r.fromDirection) a.apparentAngle = angle;
      a.water = calibrated ? corrected.water : qw_true_wind(h, a.waterSpeed, angle, a.apparentSpeed);
      if (calibrated) a.water10m = corrected.water_speed_10m;
      if (std::isnan(a.heading)) {
        if (magneticOnly) a.magneticDirection = a.water.direction;
        a.water.direction = kNoValue;  // off a magnetic heading, or none: not a true direction
      }
    }
  }

  // The wind over the ground.
  if (settings_.ground) overTheGround(a.groundCauses, a.ground, a.ground10m);

  a.dampedWater = a.water;
  a.dampedGround = a.ground;
  const bool anyWind = !std::isnan(a.water.speed) || !std::isnan(a.ground.speed);
  if (settings_.damping > 0 && anyWind) {
    const double t = DampingTime(r);
    Dampers& dampers = DampersOf(r.sensor);
    if (!std::isnan(a.water.speed)) {
      a.dampedWater = qw_damp(&dampers.water, t, a.water);
      if (!std::isnan(a.magneticDirection)) {
        a.magneticDirection = qws::CompassDegrees(a.dampedWater.angle + magneticHeading);
      }
    }
    if (!std::isnan(a.ground.speed)) a.dampedGround = qw_damp(&dampers.ground, t, a.ground);
    // The speeds at 10 m follow the damped speeds by the same factor.
    if (a.water.speed > 0) a.water10m = a.dampedWater.speed * (a.water10m / a.water.speed);
    if (a.ground.speed > 0) a.ground10m = a.dampedGround.speed * (a.ground10m / a.ground.speed);
  }
  return a;
}

std::vector<std::string> Solver::CalibrationNotes() const {
  std::vector<std::string> notes;
  bool any = calibrated_;
  for (const auto& chain : sensorChains_) any = any || (chain != nullptr && chain->on);
  if (!any) return notes;
  // The settings' chain, then each anemometer's own: "...; STBD: ...".
  std::string applied = calibrated_ ? settings_.calibration.Applied() : "";
  for (const auto& chain : sensorChains_) {
    if (chain == nullptr) continue;
    applied += (applied.empty() ? "" : "; ") + chain->name + ": " +
               (chain->on ? chain->calibration.Applied() : "none");
  }
  notes.push_back("calibration applied: " + applied);
  if (withoutHeel_ > 0) {
    notes.push_back(std::to_string(withoutHeel_) + " of " + std::to_string(calibratedReadings_) +
                    (calibratedReadings_ == 1 ? " reading" : " readings") +
                    " without a fresh heel: the heel and leeway corrections not applied to them");
  }
  if (withoutUpwash_ > 0) {
    notes.push_back(std::to_string(withoutUpwash_) + " of " +
                    std::to_string(calibratedReadings_) +
                    (calibratedReadings_ == 1 ? " reading" : " readings") +
                    " without a speed through the water or over the ground: the upwash not "
                    "applied to them");
  }
  return notes;
}

}  // namespace qw
