// The windspeed command on real logs: named or numbered columns, any delimiter, units, the
// true wind over the water and the wind over the ground, every row passed through. The
// reading and writing are the library's column converter; this is its front end.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_COLUMNS_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_COLUMNS_H

#include <string>
#include <string_view>

#include "columns/column_reader.h"
#include "netcdf/minute_file.h"
#include "options.h"
#include "streams.h"

namespace qws::tool {

using qw::AnyColumn;
using qw::Column;
using qw::ColumnOptions;


// Copies every line of in to out, each row followed by the computed columns (true_angle,
// true_dir, true_speed for the wind over the water; ground_dir, ground_speed for the wind
// over the ground). With named columns, lines before the first that names them all are
// not copied. Returns kSuccess, kMalformedRows (a needed field not a number, reported), or
// kFailure (no header, the input unreadable or not text, or out failed). With damping,
// the results are damped by the time column (rows a second apart without one); with
// average, one row per window of that many seconds (aligned to midnight UTC) is written
// instead: window_start, count, and the means of the results.
// With `netcdf`, the table goes there too (its one anemometer named "anemometer"). With the
// options' quality tests, `readingFlags` (where given) gets each reading with its flags
// (--reading-flags).
int ConvertColumns(Source& in, const char* name, Sink& out, Sink& errors,
                   const ColumnOptions& options, qw::netcdf::MinuteFile* netcdf = nullptr,
                   Sink* readingFlags = nullptr);

}  // namespace qws::tool

#endif
