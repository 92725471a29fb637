// The windspeed command's four-column CSV mode (rows of ship direction, ship speed, wind
// direction and wind speed, with the legacy numbers), and the strict reading of values it
// shares with the report mode.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_FOUR_COLUMNS_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_FOUR_COLUMNS_H

#include <cstddef>
#include <string>
#include <string_view>

#include "lines.h"
#include "streams.h"

namespace qws::tool {

// Reads text that is wholly one decimal number (no leading or trailing characters), in
// double and rounded once to single, as the library reads its arguments.
bool ReadStrict(std::string_view text, float& value) noexcept;

// The compass direction of a wind given as an angle off the bow (clockwise), in [0, 360).
float CompassFromRelative(float shipDirection, float relativeAngle) noexcept;

struct CsvOptions {
  bool relative = false;  // the third value is the wind's angle off the bow
  bool live = false;      // write out after every piece of input that ended a line
  bool liveInput = false;  // a pipe or a terminal: what has arrived is all there is for now
};

// Converts rows of four values read from in into CSV on out. Malformed rows are reported
// on errors as "NAME:LINE: ..." and left out. Returns kSuccess when every row was good,
// kMalformedRows when some were not, kFailure when the input could not be read or was
// not text (both reported) or when out failed (not reported: out.Reason() says why).
// Reading stops at the first failure of out.
int ConvertCsv(Source& in, const char* name, Sink& out, Sink& errors, const CsvOptions& options);

}  // namespace qws::tool

#endif
