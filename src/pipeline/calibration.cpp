#include "pipeline/calibration.h"

#include <cstdio>

namespace qw {

bool Calibration::Any() const {
  return angleOffset != 0 || speedFactor != 1 || height > 0 || compassOffset != 0 ||
         !deviation.empty() || boatSpeedFactor != 1 || heelCorrection || leewayK != 0 ||
         !upwash.empty();
}

const Calibration& Calibration::For(std::string_view sensor) const {
  for (std::size_t i = 0; i < sensorNames.size(); ++i) {
    if (sensorNames[i] == sensor) return sensors[i];
  }
  return *this;
}

qw_corrections Calibration::Corrections(double knots) const {
  qw_corrections c;
  qw_corrections_init(&c);
  c.angle_offset = angleOffset;
  c.speed_factor = speedFactor;
  c.compass_offset = compassOffset;
  c.deviation_at = deviationAt.data();
  c.deviation = deviation.data();
  c.n_deviation = deviation.size();
  c.boat_speed_factor = boatSpeedFactor;
  c.heel_correction = heelCorrection ? 1 : 0;
  // leeway = k heel / STW^2 with STW in knots: in this unit, k / knots^2.
  c.leeway_k = leewayK / (knots * knots);
  c.leeway_max = leewayMax;
  c.leeway_min_speed = leewayMinSpeed / knots;
  // The table is looked up by the true wind speed in the readings' unit.
  upwashSpeedsInUnit.clear();
  for (const double s : upwashSpeeds) upwashSpeedsInUnit.push_back(s / knots);
  c.upwash_speeds = upwashSpeedsInUnit.data();
  c.n_upwash_speeds = upwashSpeeds.size();
  c.upwash_angles = upwashAngles.data();
  c.n_upwash_angles = upwashAngles.size();
  c.upwash = upwash.empty() ? nullptr : upwash.data();
  qw_corrections_height(&c, height);
  return c;
}

double Calibration::TenMetreFactor() const {
  if (!(height > 0)) return 0;
  qw_corrections c;
  qw_corrections_init(&c);
  qw_corrections_height(&c, height);
  return c.height_factor;
}

std::string Calibration::Applied() const {
  std::string s;
  auto add = [&](const std::string& what) { s += (s.empty() ? "" : ", ") + what; };
  auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  if (angleOffset != 0) add("wind angle offset " + number(angleOffset));
  if (speedFactor != 1) add("wind speed factor " + number(speedFactor));
  if (compassOffset != 0) add("compass offset " + number(compassOffset));
  if (!deviation.empty()) add("a deviation table of " + std::to_string(deviation.size()));
  if (boatSpeedFactor != 1) add("boat speed factor " + number(boatSpeedFactor));
  if (heelCorrection) add("heel");
  if (leewayK != 0) add("leeway k " + number(leewayK));
  if (!upwash.empty()) {
    add("upwash " + std::to_string(upwashSpeeds.size()) + " by " +
        std::to_string(upwashAngles.size()));
  }
  if (height > 0) add("10 m speeds from " + number(height) + " m");
  return s;
}

}  // namespace qw
