// windspeed --calibrate: the boat's calibration found from its own logs, written as the
// calibration file that --calibration reads.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_CALIBRATE_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_CALIBRATE_H

#include <string_view>
#include <vector>

#include "columns/column_reader.h"
#include "nmea.h"
#include "streams.h"

namespace qws::tool {

struct CalibrateOptions {
  qw::NmeaEngineOptions engine;  // for NMEA 0183 logs
  qw::ColumnOptions columns;     // for CSV logs, when their columns are given
  bool columnsGiven = false;
};

// Reads each log in the order given (NMEA 0183 by its content, else CSV with the column
// options), finds the calibration, and writes its file to out; what the reading and the
// finding say goes to errors. kSuccess, or kFailure (a log that cannot be read, a CSV log
// without column options, too few manoeuvres: said why).
int Calibrate(const std::vector<const char*>& paths, Sink& out, Sink& errors,
              const CalibrateOptions& options);

}  // namespace qws::tool

#endif
