// The windspeed command's options: one table (options.cpp) holds each option's name, its
// value, the modes it belongs to, how its value is read into the settings, and its help.
// Parsing, the checks of what goes with what, the help with its synopsis, and every message
// that names an option come from it.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_OPTIONS_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_OPTIONS_H

#include <string>
#include <string_view>
#include <vector>

#include "columns/column_reader.h"
#include "nmea.h"
#include "pipeline/settings.h"

namespace qws::tool {

// The modes of the command, decided by --csv, --nmea, --calibrate and the column options.
enum Mode : unsigned {
  kReport = 1u,       // one reading from the arguments: the legacy report
  kFourColumns = 2u,  // --csv: rows of the report's four values
  kColumns = 4u,      // --csv with named or numbered columns: a log of any layout
  kNmea = 8u,         // --nmea: a filter on an NMEA 0183 stream
  kCalibrate = 16u,   // --calibrate: the boat's calibration found from its logs
};

// Every option, in the order of the help.
enum class Opt : int {
  kCsv, kRelative,
  kHeading, kSpeed, kCourse, kSog, kWindAngle, kWindDir, kWindSpeed, kTime, kHeel, kPitch,
  kLat, kLon, kTimeFormat, kTimeZone,
  kUnit, kWindUnit, kDecimals, kDelimiter, kDecimalComma, kDamping, kDampingGap, kAverage,
  kNmea, kTalker, kReplace, kGround, kMaxAge, kClockJump, kVariation, kWaterSpeed, kAnemometer,
  kQuality, kReadingFlags, kUnits, kNetcdf, kHeadingSource, kCourseSource, kSpeedSource,
  kCalibration, kCalibrate, kHelp, kVersion,
  kCount
};

// Each mode's settings; an option writes into those of the modes it belongs to.
struct Settings {
  bool csv = false, nmea = false, calibrate = false, help = false, version = false;
  bool relative = false;  // the report and the four columns
  qw::ColumnOptions columns;
  NmeaOptions stream;
  bool dampingGapGiven = false, clockJumpGiven = false;  // else they follow --max-age
  bool unitGiven = false;
  bool quality = false;  // --quality: the table's quality flags
  std::string readingFlagsFile;  // --reading-flags: each reading with its flags
  std::string unitsFile;  // --units: the table's units
  std::string netcdfFile;  // --netcdf: the table as a CF-netCDF file
  std::string calibrationFile;  // the boat's calibration, read once the options are
  bool calibrateColumns = false;  // --calibrate: CSV logs read by the column options
};

struct Arguments {
  Settings settings;
  Mode mode = kReport;
  std::vector<std::string_view> positional;
};

// Reads the arguments into `arguments`; a usage error as one message, else empty.
std::string ParseArguments(int argc, char** argv, Arguments& arguments);

// The option's name as given on the command line: "--heading".
std::string Name(Opt option);
// The option that names a role's column.
std::string Name(qw::Role role);
// The command's names of the pipeline's settings, for what the library says about them.
const qw::SettingNames& CommandSettingNames();

// What is missing or contradictory in the column options, as one message; empty when they
// do.
std::string CheckColumns(const qw::ColumnOptions& options);
// "kn", "m/s", "km/h" or "mph" (any case) as metres per second; false for anything else.
bool ReadUnit(std::string_view text, double& metresPerSecond);
// "tab", "comma", "semicolon", "space" or the character itself; false for anything else.
bool ReadDelimiter(std::string_view text, char& delimiter);

// The help, synopsis and all.
std::string Usage();

}  // namespace qws::tool

#endif
