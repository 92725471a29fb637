// A boat's calibration: the settings of the correction chain as a calibration file holds
// them (owning its tables), and how they become the C API's qw_corrections.
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_CALIBRATION_H
#define QUELVARWINDSPEED_SRC_PIPELINE_CALIBRATION_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quelvarwind.h"
#include "quelvarwind_uncertainty.h"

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
  // [sensor.NAME]: each anemometer's own chain, this one with the keys its section gives
  // (the keys marked per sensor in the table below) in place of this one's; by name.
  std::vector<std::string> sensorNames;
  std::vector<Calibration> sensors;

  // The chain of an anemometer by its name: its own, else this one.
  const Calibration& For(std::string_view sensor) const;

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

// What a calibration file's key holds.
enum class CalibrationShape {
  kNumber,      // a number
  kFlag,        // true or false
  kIncreasing,  // an array of numbers, each greater than the one before
  kPairs,       // pairs of [compass heading, number], the headings increasing (the headings
                // into Calibration::deviationAt, the numbers into the key's list)
  kRows,        // the upwash table: a row for each speed, a value for each angle in each
  kCorrelations,  // triples [input, input, r]: the correlation of two inputs' errors, r in
                  // the key's range (the inputs as qw_sensor_sigmas orders them)
};

// A calibration file's sections, in the order the keys below come in, and how a form
// titles each.
struct CalibrationSection {
  std::string_view name, title;
};
constexpr CalibrationSection kCalibrationSections[] = {
    {"wind", "The wind vane and cups"},
    {"heading", "The compass"},
    {"boat_speed", "The log (speed through the water)"},
    {"heel", "Heel"},
    {"leeway", "Leeway"},
    {"upwash", "Upwash"},
    {"uncertainty", "The sensors' standard deviations"}};

// A key of a calibration file: its section and name; its shape; the values its numbers
// may take, bounds included (for pairs, the second number's: the first is a compass
// heading, in [0, 360)); the unit of its numbers ("" for a factor, a flag or k); what it is,
// as a form titles it; and where Calibration holds it, or (a sensor's sigma, read by
// src/quality's reader of [uncertainty]) where the sensors' sigmas of the wind over the
// ground and over the water hold it, nullptr in one it is not of. What the files' readers
// read by, what the plugin's form shows, and what docs/calibration.md lists, in this order.
struct CalibrationKey {
  std::string_view section, name;
  CalibrationShape shape;
  double low, high;
  std::string_view unit, help;
  double Calibration::*number;
  bool Calibration::*flag;
  std::vector<double> Calibration::*list;
  // Whether an anemometer's [sensor.NAME] may give it for itself.
  bool perSensor = false;
  double qw_sensor_sigmas::*groundSigma = nullptr;
  double qw_sensor_sigmas::*waterSigma = nullptr;

  // Whether this is the key "section.name".
  constexpr bool Is(std::string_view key) const {
    return key.size() == section.size() + 1 + name.size() &&
           key.substr(0, section.size()) == section && key[section.size()] == '.' &&
           key.substr(section.size() + 1) == name;
  }
};

namespace calibration_keys {  // the table's rows, written as what each holds
using C = Calibration;
using S = CalibrationShape;
constexpr CalibrationKey Number(std::string_view section, std::string_view name, double low,
                                double high, std::string_view unit, std::string_view help,
                                double C::*at) {
  return {section, name, S::kNumber, low, high, unit, help, at, nullptr, nullptr};
}
constexpr CalibrationKey Flag(std::string_view section, std::string_view name,
                              std::string_view help, bool C::*at) {
  return {section, name, S::kFlag, 0, 1, "", help, nullptr, at, nullptr};
}
constexpr CalibrationKey List(std::string_view section, std::string_view name, S shape,
                              double low, double high, std::string_view unit,
                              std::string_view help, std::vector<double> C::*at) {
  return {section, name, shape, low, high, unit, help, nullptr, nullptr, at};
}

constexpr CalibrationKey PerSensor(CalibrationKey k) {
  k.perSensor = true;
  return k;
}

// A sensor's standard deviation (from 0), into the sigmas of the wind over the ground and
// of the wind over the water (nullptr: not that one's).
using G = qw_sensor_sigmas;
constexpr CalibrationKey Sigma(std::string_view name, double high, std::string_view unit,
                               std::string_view help, double G::*ground, double G::*water) {
  CalibrationKey k{"uncertainty", name, S::kNumber, 0, high, unit, help, nullptr, nullptr, nullptr};
  k.groundSigma = ground;
  k.waterSigma = water;
  return k;
}

inline constexpr CalibrationKey kKeys[] = {
    PerSensor(Number("wind", "angle_offset", -45, 45, "degrees",
                     "Vane offset (degrees, subtracted from the apparent angle)", &C::angleOffset)),
    PerSensor(Number("wind", "speed_factor", 0.5, 2, "", "Wind speed factor", &C::speedFactor)),
    Number("wind", "height", 0.5, 100, "m",
           "Anemometer height above the water (m), for the speeds at 10 m", &C::height),
    Number("heading", "offset", -45, 45, "degrees", "Compass offset (degrees, added)",
           &C::compassOffset),
    List("heading", "deviation", S::kPairs, -45, 45, "degrees",
         "Deviation table: [compass heading, deviation in degrees] pairs", &C::deviation),
    Number("boat_speed", "factor", 0.5, 2, "", "Boat speed factor", &C::boatSpeedFactor),
    Flag("heel", "correct_wind", "Correct the wind for the vane heeling with the mast",
         &C::heelCorrection),
    Flag("heel", "invert", "The heel is counted the other way on this bus", &C::heelInvert),
    Number("leeway", "k", 0, 100, "", "Leeway coefficient k (leeway = k * heel / STW^2, knots)",
           &C::leewayK),
    Number("leeway", "max", 0, 45, "degrees", "Largest leeway (degrees)", &C::leewayMax),
    Number("leeway", "min_speed", 0, 50, "knots", "No leeway below (knots)",
           &C::leewayMinSpeed),
    List("upwash", "speeds", S::kIncreasing, 0, 100, "knots",
         "Upwash table: its rows' true wind speeds (knots)", &C::upwashSpeeds),
    List("upwash", "angles", S::kIncreasing, 0, 180, "degrees",
         "Upwash table: its columns' apparent angles (degrees)", &C::upwashAngles),
    List("upwash", "table", S::kRows, -45, 45, "degrees",
         "Upwash table: degrees taken off the angle, a row for each speed", &C::upwash),
    // [uncertainty]: each sensor's standard deviation, in the wind over the ground's sigmas,
    // the water's or both (as qw_sensor_sigmas_init's defaults), and their correlations.
    Sigma("heading", 45, "degrees", "Heading (degrees)", &G::heading, &G::heading),
    Sigma("apparent_angle", 45, "degrees", "Apparent wind angle (degrees)", &G::apparent_angle,
          &G::apparent_angle),
    Sigma("apparent_speed", 10, "m/s", "Apparent wind speed (m/s)", &G::apparent_speed,
          &G::apparent_speed),
    Sigma("apparent_speed_fraction", 1, "",
          "Apparent wind speed, part of the reading (0.02: 2 %, added in quadrature)",
          &G::apparent_speed_fraction, &G::apparent_speed_fraction),
    Sigma("course", 45, "degrees", "Course over ground (degrees)", &G::course, nullptr),
    Sigma("ground_speed", 10, "m/s", "Speed over ground (m/s)", &G::boat_speed, nullptr),
    Sigma("ground_speed_fraction", 1, "", "Speed over ground, part of the speed",
          &G::boat_speed_fraction, nullptr),
    Sigma("water_speed", 10, "m/s", "Speed through the water (m/s)", nullptr, &G::boat_speed),
    Sigma("water_speed_fraction", 1, "", "Speed through the water, part of the speed", nullptr,
          &G::boat_speed_fraction),
    {"uncertainty", "correlations", S::kCorrelations, -0.99, 0.99, "",
     "Correlations of two inputs' errors: [input, input, r] triples", nullptr, nullptr, nullptr}};
}  // namespace calibration_keys

inline constexpr const auto& kCalibrationKeys = calibration_keys::kKeys;
constexpr std::size_t kCalibrationKeyCount = sizeof kCalibrationKeys / sizeof kCalibrationKeys[0];

// The key "section.name"'s entry; nullptr for a key that is not one.
constexpr const CalibrationKey* FindCalibrationKey(std::string_view key) {
  for (const CalibrationKey& k : kCalibrationKeys) {
    if (k.Is(key)) return &k;
  }
  return nullptr;
}

// The keys of [sensor.NAME] beside its calibration's own: the anemometer's quality limits,
// which src/quality reads (a calibration file's reader refuses any other key there).
inline constexpr std::string_view kSensorLimitKeys[] = {
    "speed_min", "speed_max", "spike_suspect", "spike_fail", "spike_width", "rate_max", "flat_suspect",
    "flat_fail", "flat_direction_suspect", "flat_direction_fail", "flat_speed_tolerance",
    "flat_angle_tolerance", "max_gap", "sectors"};

// A calibration file's text (TOML) read into `out`; false with "LINE: KEY: what is wrong"
// (or "what is wrong" for the file as a whole) in `error` where a key is not known, a value
// is out of range or a table has the wrong shape.
bool ReadCalibration(std::string_view text, Calibration& out, std::string& error);

// A calibration found (a calibration file's text, as the library writes it) with the keys
// of the one in force (`current`, a calibration file's text) that it does not set, each
// under its section: a height, the heel, the leeway, a deviation table are kept when the
// found one takes the place of the one in force. The found text as it is where either is
// not TOML.
std::string MergeCalibration(std::string_view found, std::string_view current);

}  // namespace qw

#endif
