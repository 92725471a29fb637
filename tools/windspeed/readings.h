// Shared by the windspeed command's two modes: strict reading of values, and the row of
// results the CSV mode writes.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_READINGS_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_READINGS_H

#include <cstdio>
#include <string_view>

namespace qws::tool {

// Reads text that is wholly one decimal number (no leading or trailing characters), in
// double and rounded once to single, as the library reads its arguments.
bool ReadStrict(std::string_view text, float& value) noexcept;

// The compass direction of a wind given as an angle off the bow (clockwise), in [0, 360).
float CompassFromRelative(float shipDirection, float relativeAngle) noexcept;

// Converts rows of four values read from in into CSV on out. Malformed rows are reported
// on errors as "NAME:LINE: ..." and left out. Returns the exit status: 0 when every row
// was good, 1 when some were malformed, 2 when the input could not be read.
int ConvertCsv(std::FILE* in, const char* name, std::FILE* out, std::FILE* errors,
               bool relative);

}  // namespace qws::tool

#endif
