// The windspeed command on real logs: named or numbered columns, any delimiter, units, the
// true wind over the water and the wind over the ground, every row passed through.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_COLUMNS_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_COLUMNS_H

#include <cstddef>
#include <string>
#include <string_view>

#include "lines.h"
#include "numeric/units.h"
#include "streams.h"

namespace qws::tool {

// A column as an option names it, read once into what it is: a header name, or a number
// from 1 (digits only).
struct Column {
  Column() = default;
  Column(std::string_view given);
  Column(const char* given) : Column(std::string_view(given)) {}
  Column(const std::string& given) : Column(std::string_view(given)) {}

  bool empty() const { return text.empty(); }  // not given
  bool ByNumber() const { return number != kNotANumber; }
  bool operator==(const Column& other) const { return text == other.text; }

  static constexpr std::size_t kNotANumber = static_cast<std::size_t>(-1);
  std::string text;                 // as given: the name, or the number's digits
  std::size_t number = kNotANumber;  // the number (0 is refused by CheckColumns)
};

struct ColumnOptions {
  // Each a header name or a 1-based column number; empty when not given.
  Column heading;    // degrees true, where the boat heads
  Column speed;      // speed through the water
  Column course;     // course over ground, degrees true
  Column sog;        // speed over ground
  Column windAngle;  // the apparent wind's angle off the bow, clockwise
  Column windDir;    // or its FROM direction, degrees true
  Column windSpeed;  // the apparent wind's speed
  Column time;       // ISO 8601 date-times, Unix seconds or times of day
  double damping = 0;     // seconds: the time constant of the results (0: none)
  double average = 0;     // seconds: one row per window of this length instead (0: none)
  double boatUnit = qw::kMetresPerSecondPerKnot;  // metres per second in one unit of the boat's speeds
  double windUnit = qw::kMetresPerSecondPerKnot;  // and of the wind's; computed speeds are in this one
  bool windUnitGiven = false;  // else the wind's unit is the boat's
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
