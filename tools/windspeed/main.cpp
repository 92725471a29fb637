// windspeed: the true wind from the command line, for one reading or a whole log.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quelvarwind.h"
#include "quelvarwindspeed.h"
#include "columns.h"
#include "decimal/number_field.h"
#include "nmea.h"
#include "four_columns.h"
#include "streams.h"
#include "report/report.h"

namespace {

constexpr char kUsage[] =
    "Usage: windspeed [--relative] SHIP_DIR SHIP_SPEED WIND_DIR WIND_SPEED\n"
    "       windspeed [--relative] --csv [FILE]\n"
    "       windspeed --csv [FILE] [--heading COL] [--speed COL] [--course COL] [--sog COL]\n"
    "                 [--wind-angle COL | --wind-dir COL] [--wind-speed COL]\n"
    "                 [--unit U] [--wind-unit U] [--decimals N] [--delimiter D] [--decimal-comma]\n"
    "                 [--time COL] [--damping SECONDS] [--average SECONDS]\n"
    "       windspeed --nmea [FILE] [--talker XX] [--replace] [--ground] [--max-age SECONDS]\n"
    "                 [--variation DEGREES] [--damping SECONDS]\n"
    "       windspeed --help | --version\n"
    "\n"
    "Works out the true wind from the ship's motion and the wind measured aboard.\n"
    "\n"
    "  SHIP_DIR    direction the ship heads TO, degrees true (clockwise from north)\n"
    "  SHIP_SPEED  the ship's speed, knots\n"
    "  WIND_DIR    direction the measured wind comes FROM, degrees true\n"
    "  WIND_SPEED  the measured wind's speed, knots\n"
    "\n"
    "Options:\n"
    "  --csv [FILE]  read rows of the four values, separated by commas or white space,\n"
    "                from FILE or from standard input when FILE is absent or \"-\"; write\n"
    "                ship_dir,ship_speed,wind_dir,wind_speed,true_dir,true_speed,true_angle\n"
    "                where true_angle is the true wind off the bow, in (-180, 180],\n"
    "                negative to port. Blank lines and lines starting with '#' are skipped;\n"
    "                a first row whose fields are all names (each starting with a letter\n"
    "                or '_') is taken as a header. A UTF-8 byte order mark is skipped.\n"
    "\n"
    "Columns (any of them switches --csv to a log of any layout; every line is copied,\n"
    "each row followed by the computed columns). COL is a header name (exact, else in\n"
    "any case) or a column number from 1; with names, lines before the header are skipped.\n"
    "  --heading COL     heading, degrees true     --speed COL  speed through the water\n"
    "  --course COL      course over ground        --sog COL    speed over ground\n"
    "  --wind-angle COL  apparent wind off the bow, clockwise (0..360 or -180..180)\n"
    "  --wind-dir COL    apparent wind FROM, degrees true (instead of --wind-angle)\n"
    "  --wind-speed COL  apparent wind speed\n"
    "  With heading, speed and the wind: true_angle, true_dir, true_speed (over the\n"
    "  water). With course, sog and the wind (and heading for a wind angle): ground_dir,\n"
    "  ground_speed (over the ground). An empty field gives empty results.\n"
    "  --unit U          kn (default), m/s, km/h or mph for the boat's speeds\n"
    "  --wind-unit U     the wind's unit (default: --unit); results are in it\n"
    "  --decimals N      0 to 9 for every result (default: 1 for angles, 2 for speeds)\n"
    "  --delimiter D     tab, comma, semicolon or space (default: the first of tab,\n"
    "                    comma and semicolon in the header line)\n"
    "  --decimal-comma   numbers read and written with a decimal comma (90;6,5;-45;12,3)\n"
    "  --time COL        the row's time: ISO 8601 (UTC without a zone), Unix seconds, or\n"
    "                    HH:MM:SS[.fff] rolling over midnight\n"
    "  --damping S       damp the results with a time constant of S seconds, by --time\n"
    "                    (without it, rows a second apart)\n"
    "  --average S       instead, one row per window of S seconds (aligned to midnight UTC;\n"
    "                    needs --time): window_start, count, the vector means of the\n"
    "                    results, *_vector_speed and *_dir_sd (Yamartino)\n"
    "\n"
    "NMEA 0183 (--nmea): every line is copied; after each apparent-wind reading (MWV with\n"
    "R; VWR where no MWV R is seen) the true wind follows as MWV with T (needs the speed\n"
    "through the water, VHW) and MWD, the wind over the water by default (its direction\n"
    "needs a heading: HDT, HDG, HDM or VHW). Times from per-line stamps (tag blocks, ISO\n"
    "8601 prefixes), else RMC, GGA, ZDA, GLL. A wrong checksum is passed on unused; at the\n"
    "end, standard error says how many readings went unanswered and why.\n"
    "  --talker XX       the talker of the sentences written (default II)\n"
    "  --replace         drop the input's own true wind (MWV T, MWD, VWT); write VWT too\n"
    "                    once the input had it\n"
    "  --ground          MWD over the ground (RMC/VTG course and speed) instead\n"
    "  --max-age S       a value older than S seconds (default 5) is not used: by the\n"
    "                    log's times, and on a pipe or a terminal also by the clock\n"
    "  --variation D     degrees east (or 1.3E, 1.3W) for a magnetic heading, when the\n"
    "                    stream gives none\n"
    "  --damping S       damp the true wind written, as instruments do, with a time\n"
    "                    constant of S seconds (speed, and angle and direction as vectors)\n"
    "\n"
    "Other options:\n"
    "  --relative    WIND_DIR is the apparent wind angle off the bow, clockwise, as most\n"
    "                wind instruments send it: the ship direction is added (modulo 360).\n"
    "  -h, --help    show this text\n"
    "  --version     show the version\n"
    "\n"
    "Exit status: 0 success (also when NMEA readings went unanswered); 1 some CSV rows\n"
    "were malformed (each reported, the rest converted); 2 bad arguments, input that\n"
    "cannot be read or is not text, or output that could not be written.\n";

constexpr const char* kArgumentNames[4] = {"SHIP_DIR", "SHIP_SPEED", "WIND_DIR", "WIND_SPEED"};

using qws::tool::kFailure;

// Standard output and error, every write checked.
qws::tool::StreamSink g_out(stdout);
qws::tool::StreamSink g_errors(stderr);

void Error(const std::string& message) {
  g_errors.Write("windspeed: " + message + "\n");
  g_errors.Flush();
}

// What is wrong, on one line, and where to read more.
int UsageError(const std::string& message) {
  Error(message);
  g_errors.Write("Try 'windspeed --help'.\n");
  g_errors.Flush();
  return kFailure;
}

// Ends the run: the last of standard output is written and closed, and a write that
// failed at any point turns the status into kFailure, with one message.
int Finish(int status) {
  if (!g_out.Close()) {
    Error("cannot write output: " + g_out.Reason());
    return kFailure;
  }
  return status;
}

int PrintReport(const std::vector<std::string_view>& arguments, bool relative) {
  float values[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!qws::tool::ReadStrict(arguments[i], values[i])) {
      Error(std::string(kArgumentNames[i]) + " is not a number: " +
            qws::tool::Quote(arguments[i]));
      return kFailure;
    }
  }
  if (relative) values[2] = qws::tool::CompassFromRelative(values[0], values[2]);

  WindSpeedChar report[qws::kResultCapacity];
  const std::size_t length = qws::WriteReport(values[0], values[1], values[2], values[3], report);
  // The report is ASCII; its CR LF line ends become the platform's own through the text
  // stream.
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(report[i]);
    if (c != '\r') text.push_back(c);
  }
  g_out.Write(text);
  return qws::tool::kSuccess;
}

// Opens FILE (standard input for none or "-") and runs one of the modes over it, with the
// name its messages give it; a pipe or a terminal on standard output gets each line's
// results as soon as the line has been read, a file gets large pieces.
template <typename Mode>
int RunOnInput(const char* path, Mode mode) {
  qws::tool::FileSource in;
  if (!in.Open(path)) {
    Error(std::string("cannot open ") + path + ": " + in.Reason());
    return kFailure;
  }
  const bool standardInput = path == nullptr || std::strcmp(path, "-") == 0;
  return mode(in, standardInput ? "<stdin>" : path, !qws::tool::IsRegularFile(stdout));
}

int RunCsv(const char* path, bool relative) {
  return RunOnInput(path, [&](qws::tool::FileSource& in, const char* name, bool live) {
    qws::tool::CsvOptions options;
    options.relative = relative;
    options.live = live;
    return qws::tool::ConvertCsv(in, name, g_out, g_errors, options);
  });
}

// An option that takes a value: "--name VALUE" or "--name=VALUE".
bool TakeValue(std::string_view argument, const char* name, int& i, int argc, char** argv,
               std::string& value, std::string& error) {
  const std::string_view option = name;
  if (argument == option) {
    if (i + 1 >= argc) {
      error = std::string(name) + " needs a value";
      return true;
    }
    value = argv[++i];
    return true;
  }
  if (argument.size() > option.size() && argument.substr(0, option.size()) == option &&
      argument[option.size()] == '=') {
    value = std::string(argument.substr(option.size() + 1));
    return true;
  }
  return false;
}

int RunColumns(const char* path, qws::tool::ColumnOptions& options) {
  return RunOnInput(path, [&](qws::tool::FileSource& in, const char* name, bool live) {
    options.live = live;
    return qws::tool::ConvertColumns(in, name, g_out, g_errors, options);
  });
}

int RunNmea(const char* path, qws::tool::NmeaOptions& options) {
  return RunOnInput(path, [&](qws::tool::FileSource& in, const char* name, bool live) {
    qws::tool::BinaryStandardOutput();  // line ends pass through as they came
    options.liveOutput = live;
    options.engine.liveInput = !in.IsRegularFile();
    return qws::tool::FilterNmea(in, name, g_out, g_errors, options);
  });
}

bool ReadTalker(std::string_view text) {
  if (text.size() != 2) return false;
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Degrees east: "-1.3", "1.3E" or "1.3W".
bool ReadVariation(std::string_view text, double& east) {
  double sign = 1;
  if (!text.empty() && (text.back() == 'E' || text.back() == 'W')) {
    sign = text.back() == 'W' ? -1 : 1;
    text.remove_suffix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return false;
  }
  double value;
  if (!qws::ReadWholeNumber(text, value) || !(std::fabs(value) <= 180)) return false;
  east = sign * value;
  return true;
}

int Run(int argc, char** argv) {
  bool relative = false;
  bool csv = false;
  bool nmea = false;
  qws::tool::NmeaOptions nmeaOptions;
  std::string talker, maxAge, variation, damping, average;
  qws::tool::ColumnOptions columns;
  std::string unit, windUnit, decimals, delimiter, error;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      g_out.Write(kUsage);
      return qws::tool::kSuccess;
    }
    if (argument == "--version") {
      g_out.Write(std::string("windspeed ") + qw_version() + "\n");
      return qws::tool::kSuccess;
    }
    if (TakeValue(argument, "--heading", i, argc, argv, columns.heading, error) ||
        TakeValue(argument, "--speed", i, argc, argv, columns.speed, error) ||
        TakeValue(argument, "--course", i, argc, argv, columns.course, error) ||
        TakeValue(argument, "--sog", i, argc, argv, columns.sog, error) ||
        TakeValue(argument, "--wind-angle", i, argc, argv, columns.windAngle, error) ||
        TakeValue(argument, "--wind-dir", i, argc, argv, columns.windDir, error) ||
        TakeValue(argument, "--wind-speed", i, argc, argv, columns.windSpeed, error) ||
        TakeValue(argument, "--time", i, argc, argv, columns.time, error) ||
        TakeValue(argument, "--average", i, argc, argv, average, error) ||
        TakeValue(argument, "--unit", i, argc, argv, unit, error) ||
        TakeValue(argument, "--wind-unit", i, argc, argv, windUnit, error) ||
        TakeValue(argument, "--decimals", i, argc, argv, decimals, error) ||
        TakeValue(argument, "--delimiter", i, argc, argv, delimiter, error) ||
        TakeValue(argument, "--talker", i, argc, argv, talker, error) ||
        TakeValue(argument, "--max-age", i, argc, argv, maxAge, error) ||
        TakeValue(argument, "--variation", i, argc, argv, variation, error) ||
        TakeValue(argument, "--damping", i, argc, argv, damping, error)) {
      if (!error.empty()) return UsageError(error);
    } else if (argument == "--relative") {
      relative = true;
    } else if (argument == "--csv") {
      csv = true;
    } else if (argument == "--nmea") {
      nmea = true;
    } else if (argument == "--decimal-comma") {
      columns.decimalComma = true;
    } else if (argument == "--replace") {
      nmeaOptions.engine.replace = true;
    } else if (argument == "--ground") {
      nmeaOptions.engine.ground = true;
    } else if (argument == "--") {
      for (++i; i < argc; ++i) positional.emplace_back(argv[i]);
    } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
      return UsageError("unknown option " + qws::tool::Quote(argument));
    } else {
      positional.push_back(argument);  // "-5" is a number, not an option
    }
  }
  double dampingSeconds = 0;
  if (!damping.empty() && (!qws::ReadWholeNumber(damping, dampingSeconds) ||
                           !(dampingSeconds >= 0 && dampingSeconds <= 3600))) {
    return UsageError("--damping takes a time constant of 0 to 3600 seconds, not " +
                      qws::tool::Quote(damping));
  }
  if (nmea) {
    if (!average.empty()) return UsageError("--average is for named or numbered columns");
    if (csv || relative || qws::tool::AnyColumn(columns) || !unit.empty() || !windUnit.empty() ||
        !decimals.empty() || !delimiter.empty() || columns.decimalComma) {
      return UsageError("--nmea takes none of --csv, --relative, --unit, --wind-unit, --decimals, "
                        "--delimiter, --decimal-comma or the column options");
    }
    if (!talker.empty()) {
      if (!ReadTalker(talker)) {
        return UsageError("--talker takes two capital letters or digits, not " +
                          qws::tool::Quote(talker));
      }
      nmeaOptions.engine.talker = talker;
    }
    if (!maxAge.empty()) {
      float seconds;
      if (!qws::tool::ReadStrict(maxAge, seconds) || !(seconds >= 0)) {
        return UsageError("--max-age takes a number of seconds, not " + qws::tool::Quote(maxAge));
      }
      nmeaOptions.engine.maxAge = static_cast<double>(seconds);
    }
    nmeaOptions.engine.damping = dampingSeconds;
    if (!variation.empty() && !ReadVariation(variation, nmeaOptions.engine.variation)) {
      return UsageError("--variation takes degrees east (negative west, or with E or W), not " +
                        qws::tool::Quote(variation));
    }
    if (positional.size() > 1) {
      return UsageError("--nmea takes at most one FILE, found " + std::to_string(positional.size()));
    }
    return RunNmea(positional.empty() ? nullptr : positional[0].data(), nmeaOptions);
  }
  if (!talker.empty() || !maxAge.empty() || !variation.empty() || nmeaOptions.engine.replace ||
      nmeaOptions.engine.ground) {
    return UsageError("--talker, --max-age, --variation, --replace and --ground are for --nmea");
  }
  const bool columnMode = qws::tool::AnyColumn(columns);
  if (!columnMode && !(unit.empty() && windUnit.empty() && decimals.empty() && delimiter.empty() &&
                       damping.empty() && average.empty() && !columns.decimalComma)) {
    return UsageError("--unit, --wind-unit, --decimals, --delimiter, --decimal-comma, --damping "
                      "and --average need named or numbered columns (--heading, --speed, ...)");
  }
  columns.damping = dampingSeconds;
  if (!average.empty()) {
    if (!qws::ReadWholeNumber(average, columns.average) ||
        !(columns.average >= 0.001 && columns.average <= 86400)) {
      return UsageError("--average takes a window of 0.001 to 86400 seconds, not " +
                        qws::tool::Quote(average));
    }
  }
  if (columnMode) {
    if (!csv) return UsageError("column options need --csv");
    if (relative) return UsageError("--relative is for four columns; give --wind-angle instead");
    if (!unit.empty() && !qws::tool::ReadUnit(unit, columns.boatUnit)) {
      return UsageError("--unit: unknown unit " + qws::tool::Quote(unit) + " (kn, m/s, km/h, mph)");
    }
    columns.windUnit = columns.boatUnit;
    if (!windUnit.empty() && !qws::tool::ReadUnit(windUnit, columns.windUnit)) {
      return UsageError("--wind-unit: unknown unit " + qws::tool::Quote(windUnit) +
                        " (kn, m/s, km/h, mph)");
    }
    if (!decimals.empty()) {
      if (decimals.size() != 1 || decimals[0] < '0' || decimals[0] > '9') {
        return UsageError("--decimals takes 0 to 9, not " + qws::tool::Quote(decimals));
      }
      columns.decimals = decimals[0] - '0';
    }
    if (!delimiter.empty() && !qws::tool::ReadDelimiter(delimiter, columns.delimiter)) {
      return UsageError("--delimiter takes tab, comma, semicolon or space, not " +
                        qws::tool::Quote(delimiter));
    }
    if (columns.decimalComma && columns.delimiter == ',') {
      return UsageError("--decimal-comma needs a delimiter other than a comma");
    }
    const std::string problem = qws::tool::CheckColumns(columns);
    if (!problem.empty()) return UsageError(problem);
  }
  if (csv) {
    if (positional.size() > 1) {
      return UsageError("--csv takes at most one FILE, found " +
                        std::to_string(positional.size()));
    }
    const char* path = positional.empty() ? nullptr : positional[0].data();
    return columnMode ? RunColumns(path, columns) : RunCsv(path, relative);
  }
  if (positional.size() != 4) {
    return UsageError("expected 4 values (SHIP_DIR SHIP_SPEED WIND_DIR WIND_SPEED), found " +
                      std::to_string(positional.size()));
  }
  return PrintReport(positional, relative);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qws::tool::StandardOutputIsOpen()) {
    Error("cannot write output: " + qws::tool::ErrorText(EBADF));
    return kFailure;
  }
  return Finish(Run(argc, argv));
}
