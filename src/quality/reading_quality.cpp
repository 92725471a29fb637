#include "quality/reading_quality.h"

#include <algorithm>
#include <cmath>

#include "numeric/units.h"
#include "quelvarwind_uncertainty.h"

namespace qw::quality {

bool HasWind(const qw::Answer& a) {
  if (!std::isnan(a.dampedWater.speed) || !std::isnan(a.dampedGround.speed)) return true;
  for (const qw::Causes* why : {&a.waterCauses, &a.groundCauses}) {
    if (why->Has(qw::Cause::kAngleOutOfRange) || why->Has(qw::Cause::kSpeedOutOfRange)) return true;
  }
  return false;
}

Observation ObservationOf(const qw::Reading& r, const qw::Answer& a, double unit) {
  Observation o;
  o.time = r.time.value;
  o.angle = a.apparentAngle;
  o.speed = a.apparentSpeed * unit;
  double& age = o.navigationAge;
  auto of = [&](qw::Input i) {
    const qw::InputValue& v = r[i];
    if (v.Fresh() && !std::isnan(v.time)) {
      age = std::isnan(age) ? r.time.value - v.time : std::max(age, r.time.value - v.time);
    }
  };
  if (r[qw::Input::kHeading].Fresh()) {
    of(qw::Input::kHeading);
  } else if (r[qw::Input::kMagneticHeading].Fresh()) {
    of(qw::Input::kMagneticHeading);
  } else {
    of(qw::Input::kLogHeading);
  }
  if (!std::isnan(a.dampedGround.speed)) {
    of(qw::Input::kCourse);
    of(qw::Input::kGroundSpeed);
  }
  if (!std::isnan(a.dampedWater.speed)) of(qw::Input::kWaterSpeed);
  return o;
}

ReadingSigmas SigmasOf(const Settings& s, const qw::Reading& r, const qw::Answer& a, double unit) {
  ReadingSigmas out;
  const double knot = unit;  // metres per second in the reading's speeds
  const double aws = a.apparentSpeed * knot;
  if (!std::isnan(a.dampedGround.speed)) {
    const double course = r[qw::Input::kCourse].value;
    const double sog = r[qw::Input::kGroundSpeed].value * knot;
    qw_wind_sigma_n(&s.ground, &a.heading, &a.apparentAngle, &aws, &course, &sog, 1,
                    &out.groundDirection, &out.groundSpeed);
  }
  if (!std::isnan(a.dampedWater.speed)) {
    const double stw = a.waterSpeed * knot;
    qw_wind_sigma_n(&s.water, &a.heading, &a.apparentAngle, &aws, nullptr, &stw, 1,
                    &out.waterDirection, &out.waterSpeed);
  }
  return out;
}

ReadingSigmas LiveSigmasOf(const Settings& s, const qw::Answer& a, bool waterFromGround) {
  ReadingSigmas out;
  const double none = std::numeric_limits<double>::quiet_NaN();
  auto ground = [&](const qw_wind& w, double& direction, double& speed) {
    const double h = std::isnan(a.heading) ? a.course : a.heading;
    qw_wind_sigma_n(&s.ground, &h, &a.apparentAngle, &a.apparentSpeed, &a.course, &a.groundSpeed,
                    1, &direction, &speed);
    if (std::isnan(w.speed)) direction = speed = none;
    if (std::isnan(w.direction)) direction = none;
  };
  const qw_wind& water = a.dampedWater;
  if (waterFromGround) {
    ground(water, out.waterDirection, out.waterSpeed);
  } else {
    const double h = std::isnan(a.heading) ? 0.0 : a.heading;
    qw_wind_sigma_n(&s.water, &h, &a.apparentAngle, &a.apparentSpeed, nullptr, &a.waterSpeed, 1,
                    &out.waterDirection, &out.waterSpeed);
    if (std::isnan(water.speed)) out.waterDirection = out.waterSpeed = none;
    if (std::isnan(water.direction)) out.waterDirection = none;
  }
  ground(a.dampedGround, out.groundDirection, out.groundSpeed);
  return out;
}

}  // namespace qw::quality
