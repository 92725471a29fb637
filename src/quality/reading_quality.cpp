#include "quality/reading_quality.h"

#include <algorithm>
#include <cmath>

#include "numeric/units.h"
#include "quelvarwind_uncertainty.h"

namespace qw::quality {

bool HasWind(const qw::Answer& a) {
  return !std::isnan(a.dampedWater.speed) || !std::isnan(a.dampedGround.speed);
}

Observation ObservationOf(const qw::Reading& r, const qw::Answer& a) {
  Observation o;
  o.time = r.time.value;
  o.angle = a.apparentAngle;
  o.speed = a.apparentSpeed * qw::kMetresPerSecondPerKnot;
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

ReadingSigmas SigmasOf(const Settings& s, const qw::Reading& r, const qw::Answer& a) {
  ReadingSigmas out;
  const double knot = qw::kMetresPerSecondPerKnot;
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

}  // namespace qw::quality
