// The windspeed command on real logs: named or numbered columns, any delimiter, units, the
// true wind over the water and the wind over the ground, every row passed through.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_COLUMNS_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_COLUMNS_H

#include <string>
#include <string_view>

#include "lines.h"
#include "numeric/units.h"
#include "streams.h"

namespace qws::tool {

struct ColumnOptions {
  // Each a header name or a 1-based column number; empty when not given.
  std::string heading;    // degrees true, where the boat heads
  std::string speed;      // speed through the water
  std::string course;     // course over ground, degrees true
  std::string sog;        // speed over ground
  std::string windAngle;  // the apparent wind's angle off the bow, clockwise
  std::string windDir;    // or its FROM direction, degrees true
  std::string windSpeed;  // the apparent wind's speed
  std::string time;       // ISO 8601 date-times, Unix seconds or times of day
  double damping = 0;     // seconds: the time constant of the results (0: none)
  double average = 0;     // seconds: one row per window of this length instead (0: none)
  double boatUnit = qw::kMetresPerSecondPerKnot;  // metres per second in one unit of the boat's speeds
  double windUnit = qw::kMetresPerSecondPerKnot;  // and of the wind's; computed speeds are in this one
  int decimals = -1;        // for every computed value; -1: directions 1, speeds 2
  char delimiter = 0;       // '\t', ',', ';' or ' '; 0: found from the header line
  bool decimalComma = false;  // numbers read and written with a decimal comma
  bool live = false;        // write out after every piece of input that ended a line
};

// Any column option given: the command is in column mode.
bool AnyColumn(const ColumnOptions& options);
// What is missing or contradictory in the options, as one message; empty when they do.
std::string CheckColumns(const ColumnOptions& options);
// "kn", "m/s", "km/h" or "mph" (any case) as metres per second; false for anything else.
bool ReadUnit(std::string_view text, double& metresPerSecond);
// "tab", "comma", "semicolon", "space" or the character itself; false for anything else.
bool ReadDelimiter(std::string_view text, char& delimiter);

// Copies every line of in to out, each row followed by the computed columns (true_angle,
// true_dir, true_speed for the wind over the water; ground_dir, ground_speed for the wind
// over the ground). With named columns, lines before the first that names them all are
// not copied. Returns kSuccess, kMalformedRows (a needed field not a number, reported), or
// kFailure (no header, the input unreadable or not text, or out failed). With damping,
// the results are damped by the time column (rows a second apart without one); with
// average, one row per window of that many seconds (aligned to midnight UTC) is written
// instead: window_start, count, and the means of the results.
int ConvertColumns(Source& in, const char* name, Sink& out, Sink& errors,
                   const ColumnOptions& options);

}  // namespace qws::tool

#endif
