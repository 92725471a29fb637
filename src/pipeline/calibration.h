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

  // Whether any step is on.
  bool Any() const;
  // Whether a step needs the heel.
  bool NeedsHeel() const { return heelCorrection || leewayK != 0; }
  // The C API's settings, pointing into this; speeds in a unit of `knots` knots (the
  // leeway's coefficient and the upwash table's speeds are in knots).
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

// A calibration file's text (TOML) read into `out`; false with "LINE: KEY: what is wrong"
// (or "what is wrong" for the file as a whole) in `error` where a key is not known, a value
// is out of range or a table has the wrong shape.
bool ReadCalibration(std::string_view text, Calibration& out, std::string& error);

}  // namespace qw

#endif
