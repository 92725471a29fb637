// A boat's calibration: the settings of the correction chain as a calibration file holds
// them (owning its tables), and how they become the C API's qw_corrections.
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_CALIBRATION_H
#define QUELVARWINDSPEED_SRC_PIPELINE_CALIBRATION_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quelvarwind.h"

namespace qw {

struct Calibration {
  double angleOffset = 0, speedFactor = 1;  // [wind]
  double height = 0;                        // [wind], metres: 0 none
  double compassOffset = 0;                 // [heading]
  std::vector<double> deviationAt, deviation;
  double boatSpeedFactor = 1;               // [boat_speed]
  bool heelCorrection = false, heelInvert = false;  // [heel]
  double leewayK = 0, leewayMax = 90, leewayMinSpeed = 0;  // [leeway], knots
  std::vector<double> upwashSpeeds, upwashAngles, upwash;  // [upwash], knots and degrees
  // The upwash table's speeds in the unit Corrections was last asked for (what its
  // qw_corrections points at).
  mutable std::vector<double> upwashSpeedsInUnit;

  // Whether any step is on.
  bool Any() const;
  // Whether a step needs the heel.
  bool NeedsHeel() const { return heelCorrection || leewayK != 0; }
  // The C API's settings, pointing into this; speeds in a unit of `knots` knots (the
  // leeway's coefficient and speed and the upwash table's speeds, in knots here, are
  // converted to it).
  qw_corrections Corrections(double knots) const;
  // U10 / U for the anemometer's height: what its speeds are multiplied by for the speeds
  // at 10 m; 0 without a height.
  double TenMetreFactor() const;
  // The steps on, in words, for what each face says it applied.
  std::string Applied() const;
};

// The most a calibration file holds, in bytes: a few dozen keys and tables (a reader stops
// there, so that a device or a wrong file is not read without end).
constexpr std::size_t kMaxCalibrationBytes = 1 << 20;

// The numbers a calibration file holds, each by its "section.key" and with the values it
// may take, bounds included (a table's entries by the table's key; the deviation table's
// compass headings as "heading.deviation_at"): what the file's reader checks and what the
// faces show.
struct CalibrationNumber {
  std::string_view key;
  double low, high;
};
constexpr CalibrationNumber kCalibrationNumbers[] = {
    {"wind.angle_offset", -45, 45}, {"wind.speed_factor", 0.5, 2},
    {"wind.height", 0.5, 100},      {"heading.offset", -45, 45},
    {"heading.deviation_at", 0, 359.999999}, {"heading.deviation", -45, 45},
    {"boat_speed.factor", 0.5, 2},  {"leeway.k", 0, 100},
    {"leeway.max", 0, 45},          {"leeway.min_speed", 0, 50},
    {"upwash.speeds", 0, 100},      {"upwash.angles", 0, 180},
    {"upwash.table", -45, 45}};
// A number's entry by its key; the first entry's for a key that is not one (never asked).
constexpr const CalibrationNumber& CalibrationLimits(std::string_view key) {
  for (const CalibrationNumber& n : kCalibrationNumbers) {
    if (n.key == key) return n;
  }
  return kCalibrationNumbers[0];
}

// A calibration file's text (TOML) read into `out`; false with "LINE: KEY: what is wrong"
// (or "what is wrong" for the file as a whole) in `error` where a key is not known, a value
// is out of range or a table has the wrong shape.
bool ReadCalibration(std::string_view text, Calibration& out, std::string& error);

}  // namespace qw

#endif
