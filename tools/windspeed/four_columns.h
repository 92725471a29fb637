// The windspeed command's four-column CSV mode (rows of ship direction, ship speed, wind
// direction and wind speed, with the legacy numbers): the rows are read and written by the
// library (quelvarwindspeed_rows.h); this is their input and output.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_FOUR_COLUMNS_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_FOUR_COLUMNS_H

#include "lines.h"
#include "streams.h"

namespace qws::tool {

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
