// The settings a user gives the pipeline, each with its default and its range written once.
// Every face maps its own names to these (the command's options, Python's keywords, the
// plugin's options) and words what the library says about them with those names.
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_SETTINGS_H
#define QUELVARWINDSPEED_SRC_PIPELINE_SETTINGS_H

#include <array>

#include "pipeline/calibration.h"
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

namespace qw {

enum class Setting : int {
  kDamping,     // seconds: the time constant of the winds damped (0: none)
  kDampingGap,  // seconds between two readings after which damping starts afresh
  kMaxAge,      // seconds: an input older than this is stale
  kClockJump,   // seconds: the log's time jumping ahead by more forgets what is held
  kVariation,   // degrees east, for a magnetic heading where the log gives none
  kTime,        // where a log's times are (a column)
  kAverage,     // seconds: the window of the means
  kWaterSpeed,  // where the boat's motion through the water comes from (a log, or the GPS)
  kAnemometer,  // which of several sonic anemometers is answered (by its name)
  kCount
};
constexpr std::size_t kSettings = static_cast<std::size_t>(Setting::kCount);

// How each face names the settings, for what the library says about them.
using SettingNames = std::array<std::string_view, kSettings>;

// The settings' own names (what Python's keywords and the plugin's options are).
constexpr SettingNames kSettingKeys = {"damping", "damping_gap", "max_age", "clock_jump",
                                       "variation", "time", "average", "water_speed",
                                       "anemometer"};

// Seconds before an input is stale; by default also the clock's jump limit and the gap
// after which damping starts afresh.
constexpr double kDefaultMaxAge = 5.0;

// A setting not given (where its default is another setting's value, or none).
constexpr double kNotGiven = std::numeric_limits<double>::quiet_NaN();

// The values a setting may take, bounds included.
struct Range {
  double low, high;
  bool Holds(double v) const { return v >= low && v <= high; }  // false for NaN
};
constexpr Range kSecondsRange[kSettings] = {
    {0.0, 3600.0},    // damping
    {0.0, 86400.0},   // damping gap
    {0.0, 86400.0},   // max age
    {0.0, 86400.0},   // clock jump
    {-180.0, 180.0},  // variation
    {0.0, 0.0},       // time: not a number
    {0.001, 86400.0}, // average
    {0.0, 0.0},       // water speed: not a number
    {0.0, 0.0},       // anemometer: not a number
};
constexpr const Range& RangeOf(Setting s) { return kSecondsRange[static_cast<std::size_t>(s)]; }

// Each setting's default (NaN: text, or a number that follows another setting, as its help
// says), its unit ("" for text) and what it is, in words for a form, a signature's doc and
// the docs' list.
constexpr double kSettingDefaults[kSettings] = {
    0.0, std::numeric_limits<double>::quiet_NaN(), kDefaultMaxAge,
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::quiet_NaN(), 0.0, std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::quiet_NaN()};
constexpr double DefaultOf(Setting s) { return kSettingDefaults[static_cast<std::size_t>(s)]; }

// The damping gap and the clock's jump limit as given, or not given (NaN): the max age.
inline double FollowMaxAge(double given, double maxAge) {
  return std::isnan(given) ? maxAge : given;
}

constexpr std::string_view kSettingUnits[kSettings] = {"s", "s", "s", "s", "degrees",
                                                       "", "s", "", ""};
constexpr std::string_view kSettingHelp[kSettings] = {
    "Time constant of the damped winds, seconds (0: no damping)",
    "Readings further apart than this start the damping afresh, seconds (default: the max age)",
    "An input older than this is stale, seconds",
    "The log's time jumping ahead by more than this forgets what is held, seconds "
    "(default: the max age)",
    "Magnetic variation, degrees east (negative west), where the log gives none",
    "The column of the log's times",
    "The window of the means, seconds",
    "Where the boat's motion through the water comes from: its log, or the GPS's course and "
    "speed over ground",
    "Of several sonic anemometers, the one answered (by its name)"};

struct SolveSettings {
  double variation = std::numeric_limits<double>::quiet_NaN();  // where a reading has none
  double damping = DefaultOf(Setting::kDamping);  // time constant, seconds (0: no damping)
  double dampingGap = kDefaultMaxAge;  // seconds
  bool water = true;                   // work out the true wind over the water
  bool ground = true;                  // and the wind over the ground
  // The water wind only with a heading (a log's columns), else its angle and speed without
  // one and no direction (a bus: MWV T needs no heading).
  bool waterNeedsHeading = false;
  // A boat without a log wheel: its course and speed over ground taken as its motion
  // through the water, as plotters do (the result then holds the current, and no leeway).
  bool waterFromGround = false;
  // The boat's calibration (the correction chain), and the knots in one unit of the speeds
  // the readings carry (its leeway and upwash are in knots).
  Calibration calibration;
  double knots = 1;
};

}  // namespace qw

#endif
