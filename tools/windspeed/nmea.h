// The windspeed command as a filter on an NMEA 0183 stream: the stream engine fed from a
// file or a pipe, its output written in bounded pieces, its notes on standard error.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_NMEA_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_NMEA_H

#include <vector>

#include "netcdf/minute_file.h"
#include "numeric/units.h"
#include "quality/quality.h"
#include "stream/nmea_engine.h"
#include "streams.h"

namespace qws::tool {

// A steady clock, in seconds, for the arrival of lines on live input.
using Clock = double (*)();

struct NmeaOptions {
  qw::NmeaEngineOptions engine;
  // With a window (seconds), the table of window means instead of the stream: a row per
  // window and anemometer, speeds in a unit of this many metres per second.
  double average = 0;
  double unit = qw::kMetresPerSecondPerKnot;
  int decimals = -1;  // the table's, for every value (-1: angles 1, speeds 2)
  bool liveOutput = false;  // the output is a pipe or a terminal: write out after each piece
  Clock clock = nullptr;    // the arrival clock (nullptr: the system's steady clock)
  // With a table: the quality tests and their limits (nullptr: none).
  const qw::quality::Settings* quality = nullptr;
  // With quality flags: where each reading goes with its flags (nullptr: nowhere).
  Sink* readingFlags = nullptr;
  // With a table: where each column's unit goes (nullptr: nowhere).
  Sink* units = nullptr;
  // With a table: the CF-netCDF file each row goes to as well (nullptr: none).
  qw::netcdf::MinuteFile* netcdf = nullptr;
};

// Copies in to out through the engine: every line passed on, the true wind after each
// apparent-wind reading that can be answered, and the engine's notes at the end (to
// errors, as "NAME: note"). Returns kSuccess, or kFailure (input unreadable, or out failed).
int FilterNmea(Source& in, const char* name, Sink& out, Sink& errors, const NmeaOptions& options);

// The same over several logs merged into one stream by their per-line stamps (each value
// aged by its own line's stamp); the notes name a line as "line N of LOG". A log without
// stamps cannot be merged: said before anything is written, and kFailure.
int FilterNmeaLogs(const std::vector<const char*>& paths, Sink& out, Sink& errors,
                   const NmeaOptions& options);

}  // namespace qws::tool

#endif
