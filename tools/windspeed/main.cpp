// windspeed: the true wind from the command line, for one reading or a whole log.
//
// Every option is one entry of kOptions: its name, the modes it belongs to, how its value
// is read into the settings of its mode, and its help. Parsing, the checks of what goes
// with what and the help text all come from that table.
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

using qws::tool::kFailure;
using qws::tool::Quote;

// The modes of the command, decided by --csv, --nmea and the column options.
enum Mode : unsigned {
  kReport = 1u,       // one reading from the arguments: the legacy report
  kFourColumns = 2u,  // --csv: rows of the report's four values
  kColumns = 4u,      // --csv with named or numbered columns: a log of any layout
  kNmea = 8u,         // --nmea: a filter on an NMEA 0183 stream
};

// Each mode's settings; an option writes into those of the modes it belongs to.
struct Settings {
  bool csv = false, nmea = false, help = false, version = false;
  bool relative = false;  // the report and the four columns
  qws::tool::ColumnOptions columns;
  qws::tool::NmeaOptions stream;
};

// How an option's value is read: false, with the reason, when it cannot be.
using Read = bool (*)(std::string_view value, Settings& settings, std::string& why);

enum class Section { kFourColumns, kColumns, kNmea, kOther };

struct Option {
  const char* name;   // "--heading"
  const char* value;  // the value's name in the help; nullptr for a flag
  unsigned modes;     // where it belongs
  Read read;
  Section section;    // where the help shows it
  const char* help;   // its lines of help, "\n" between them
};

template <qws::tool::Column qws::tool::ColumnOptions::*column>
bool ReadColumn(std::string_view value, Settings& s, std::string& why) {
  if (value.empty()) {
    why = "a column name or number, not an empty one";
    return false;
  }
  s.columns.*column = qws::tool::Column(value);
  return true;
}

bool ReadSeconds(std::string_view value, double low, double high, double& seconds,
                 std::string& why) {
  if (!qws::ReadWholeNumber(value, seconds) || !(seconds >= low && seconds <= high)) {
    why = "a number of seconds from " + std::to_string(static_cast<long>(low)) + " to " +
          std::to_string(static_cast<long>(high)) + ", not " + Quote(value);
    return false;
  }
  return true;
}

bool ReadUnitOf(std::string_view value, double& unit, std::string& why) {
  if (qws::tool::ReadUnit(value, unit)) return true;
  why = "kn, m/s, km/h or mph, not " + Quote(value);
  return false;
}

// Degrees east: "-1.3", "1.3E" or "1.3W".
bool ReadVariation(std::string_view text, Settings& s, std::string& why) {
  double sign = 1;
  std::string_view number = text;
  if (!number.empty() && (number.back() == 'E' || number.back() == 'W')) {
    sign = number.back() == 'W' ? -1 : 1;
    number.remove_suffix(1);
    if (!number.empty() && (number.front() == '-' || number.front() == '+')) number = "x";
  }
  double value;
  if (!qws::ReadWholeNumber(number, value) || !(std::fabs(value) <= 180)) {
    why = "degrees east (negative west, or with E or W), not " + Quote(text);
    return false;
  }
  s.stream.engine.variation = sign * value;
  return true;
}

bool ReadTalker(std::string_view text, Settings& s, std::string& why) {
  bool ok = text.size() == 2;
  for (const char c : text) ok = ok && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  if (!ok) {
    why = "two capital letters or digits, not " + Quote(text);
    return false;
  }
  s.stream.engine.talker = std::string(text);
  return true;
}

constexpr Option kOptions[] = {
    {"--csv", nullptr, kFourColumns | kColumns,
     [](std::string_view, Settings& s, std::string&) { return s.csv = true; }, Section::kFourColumns,
     "read rows of the four values, separated by commas or white space, from FILE or "
     "from standard input when FILE is absent or \"-\"; write ship_dir, ship_speed, "
     "wind_dir, wind_speed, true_dir, true_speed and true_angle, the true wind off the "
     "bow in (-180, 180], negative to port. "
     "Blank lines and lines starting with '#' are skipped; a first row whose fields are "
     "all names (each starting with a letter or '_') is taken as a header. A UTF-8 byte "
     "order mark is skipped."},
    {"--relative", nullptr, kReport | kFourColumns,
     [](std::string_view, Settings& s, std::string&) { return s.relative = true; }, Section::kOther,
     "WIND_DIR is the apparent wind angle off the bow, clockwise, as most wind "
     "instruments send it: the ship direction is added (modulo 360)."},
    {"--heading", "COL", kColumns, ReadColumn<&qws::tool::ColumnOptions::heading>, Section::kColumns,
     "heading, degrees true"},
    {"--speed", "COL", kColumns, ReadColumn<&qws::tool::ColumnOptions::speed>, Section::kColumns,
     "speed through the water"},
    {"--course", "COL", kColumns, ReadColumn<&qws::tool::ColumnOptions::course>, Section::kColumns,
     "course over ground, degrees true"},
    {"--sog", "COL", kColumns, ReadColumn<&qws::tool::ColumnOptions::sog>, Section::kColumns,
     "speed over ground"},
    {"--wind-angle", "COL", kColumns, ReadColumn<&qws::tool::ColumnOptions::windAngle>,
     Section::kColumns, "apparent wind off the bow, clockwise (0..360 or -180..180)"},
    {"--wind-dir", "COL", kColumns, ReadColumn<&qws::tool::ColumnOptions::windDir>, Section::kColumns,
     "apparent wind FROM, degrees true (instead of --wind-angle)"},
    {"--wind-speed", "COL", kColumns, ReadColumn<&qws::tool::ColumnOptions::windSpeed>,
     Section::kColumns, "apparent wind speed"},
    {"--time", "COL", kColumns, ReadColumn<&qws::tool::ColumnOptions::time>, Section::kColumns,
     "the row's time: ISO 8601 (UTC without a zone), Unix seconds, or "
     "HH:MM:SS[.fff] rolling over midnight"},
    {"--unit", "U", kColumns,
     [](std::string_view v, Settings& s, std::string& why) {
       return ReadUnitOf(v, s.columns.boatUnit, why);
     },
     Section::kColumns, "kn (default), m/s, km/h or mph for the boat's speeds"},
    {"--wind-unit", "U", kColumns,
     [](std::string_view v, Settings& s, std::string& why) {
       s.columns.windUnitGiven = true;
       return ReadUnitOf(v, s.columns.windUnit, why);
     },
     Section::kColumns, "the wind's unit (default: --unit); results are in it"},
    {"--decimals", "N", kColumns,
     [](std::string_view v, Settings& s, std::string& why) {
       if (v.size() != 1 || v[0] < '0' || v[0] > '9') {
         why = "0 to 9, not " + Quote(v);
         return false;
       }
       s.columns.decimals = v[0] - '0';
       return true;
     },
     Section::kColumns, "0 to 9 for every result (default: 1 for angles, 2 for speeds)"},
    {"--delimiter", "D", kColumns,
     [](std::string_view v, Settings& s, std::string& why) {
       if (qws::tool::ReadDelimiter(v, s.columns.delimiter)) return true;
       why = "tab, comma, semicolon or space, not " + Quote(v);
       return false;
     },
     Section::kColumns,
     "tab, comma, semicolon or space (default: the first of tab, comma and "
     "semicolon in the header line)"},
    {"--decimal-comma", nullptr, kColumns,
     [](std::string_view, Settings& s, std::string&) { return s.columns.decimalComma = true; },
     Section::kColumns, "numbers read and written with a decimal comma (90;6,5;-45;12,3)"},
    {"--damping", "S", kColumns | kNmea,
     [](std::string_view v, Settings& s, std::string& why) {
       if (!ReadSeconds(v, 0, 3600, s.columns.damping, why)) return false;
       s.stream.engine.damping = s.columns.damping;
       return true;
     },
     Section::kColumns,
     "damp the results as instruments do, with a time constant of S seconds (speed, "
     "and angle and direction as vectors): by --time (else rows a second apart); with "
     "--nmea, the true wind written, by the log's times"},
    {"--average", "S", kColumns,
     [](std::string_view v, Settings& s, std::string& why) {
       return ReadSeconds(v, 0.001, 86400, s.columns.average, why);
     },
     Section::kColumns,
     "instead, one row per window of S seconds (aligned to midnight UTC; needs "
     "--time): window_start, count, the vector means of the results, *_vector_speed "
     "and *_dir_sd (Yamartino)"},
    {"--nmea", nullptr, kNmea,
     [](std::string_view, Settings& s, std::string&) { return s.nmea = true; }, Section::kNmea,
     "filter an NMEA 0183 stream from FILE or standard input"},
    {"--talker", "XX", kNmea, ReadTalker, Section::kNmea,
     "the talker of the sentences written (default II)"},
    {"--replace", nullptr, kNmea,
     [](std::string_view, Settings& s, std::string&) { return s.stream.engine.replace = true; },
     Section::kNmea,
     "drop the input's own true wind (MWV T, MWD, VWT); write VWT too once the "
     "input had it"},
    {"--ground", nullptr, kNmea,
     [](std::string_view, Settings& s, std::string&) { return s.stream.engine.ground = true; },
     Section::kNmea, "MWD over the ground (RMC/VTG course and speed) instead"},
    {"--max-age", "S", kNmea,
     [](std::string_view v, Settings& s, std::string& why) {
       return ReadSeconds(v, 0, 86400, s.stream.engine.maxAge, why);
     },
     Section::kNmea,
     "a value older than S seconds (default 5) is not used: by the log's times, "
     "and on a pipe or a terminal also by the clock"},
    {"--variation", "D", kNmea, ReadVariation, Section::kNmea,
     "degrees east (or 1.3E, 1.3W) for a magnetic heading, when the stream gives none"},
    {"--help", nullptr, ~0u,
     [](std::string_view, Settings& s, std::string&) { return s.help = true; }, Section::kOther,
     "show this text (also -h)"},
    {"--version", nullptr, ~0u,
     [](std::string_view, Settings& s, std::string&) { return s.version = true; }, Section::kOther,
     "show the program and its version"},
};

const Option* Find(std::string_view name) {
  if (name == "-h") name = "--help";
  for (const Option& o : kOptions) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

const char* ModeName(unsigned modes) {
  if (modes == kNmea) return "--nmea";
  if (modes == kColumns) return "named or numbered columns (--csv with --heading, --speed, ...)";
  if (modes == (kColumns | kNmea)) return "named or numbered columns and --nmea";
  if (modes == (kReport | kFourColumns)) return "the report and the four-column --csv";
  return "another mode";
}

// The option lines of one section of the help, from the table: each help wrapped to
// the width of a terminal beside its option.
std::string OptionHelp(Section section) {
  constexpr std::size_t kIndent = 20, kWidth = 80;
  std::string text;
  for (const Option& o : kOptions) {
    if (o.section != section) continue;
    std::string line = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
    if (line.size() + 2 > kIndent) {
      text += line + "\n";
      line.clear();
    }
    line.resize(kIndent, ' ');
    std::string_view words = o.help;
    bool first = true;
    while (!words.empty()) {
      const std::size_t space = words.find_first_of(" \n");
      const std::string_view word = words.substr(0, space);
      const bool breakHere = space != std::string_view::npos && words[space] == '\n';
      if (!first && line.size() + 1 + word.size() > kWidth) {
        text += line + "\n";
        line.assign(kIndent, ' ');
        first = true;
      }
      if (!first) line += ' ';
      line += word;
      first = false;
      words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
      if (breakHere) {  // a line of its own in the help
        text += line + "\n";
        line.assign(kIndent, ' ');
        first = true;
      }
    }
    if (!first) text += line + "\n";
  }
  return text;
}

std::string Usage() {
  return "Usage: windspeed [--relative] SHIP_DIR SHIP_SPEED WIND_DIR WIND_SPEED\n"
         "       windspeed [--relative] --csv [FILE]\n"
         "       windspeed --csv [FILE] [--heading COL] [--speed COL] [--course COL]\n"
         "                 [--sog COL] [--wind-angle COL | --wind-dir COL]\n"
         "                 [--wind-speed COL] [--unit U] [--wind-unit U] [--decimals N]\n"
         "                 [--delimiter D] [--decimal-comma] [--time COL]\n"
         "                 [--damping SECONDS] [--average SECONDS]\n"
         "       windspeed --nmea [FILE] [--talker XX] [--replace] [--ground]\n"
         "                 [--max-age SECONDS] [--variation DEGREES] [--damping SECONDS]\n"
         "       windspeed --help | --version\n"
         "\n"
         "Works out the true wind from the ship's motion and the wind measured aboard.\n"
         "\n"
         "  SHIP_DIR    direction the ship heads TO, degrees true (clockwise from north)\n"
         "  SHIP_SPEED  the ship's speed, knots\n"
         "  WIND_DIR    direction the measured wind comes FROM, degrees true\n"
         "  WIND_SPEED  the measured wind's speed, knots\n"
         "\n"
         "Rows of four values:\n" +
         OptionHelp(Section::kFourColumns) +
         "\n"
         "Columns: any of them switches --csv to a log of any layout; every line is\n"
         "copied, each row followed by the computed columns. COL is a header name (exact,\n"
         "else in any case) or a column number from 1; with names, lines before the\n"
         "header are skipped. With heading, speed and the wind: true_angle, true_dir,\n"
         "true_speed (over the water). With course, sog and the wind (and heading for a\n"
         "wind angle): ground_dir, ground_speed (over the ground). An empty field gives\n"
         "empty results, counted by column on standard error at the end.\n" +
         OptionHelp(Section::kColumns) +
         "\n"
         "NMEA 0183: every line is copied; after each apparent-wind reading (MWV with R;\n"
         "VWR where no MWV R is seen) the true wind follows as MWV with T (needs the\n"
         "speed through the water, VHW) and MWD, the wind over the water by default (its\n"
         "direction needs a heading: HDT, HDG, HDM or VHW). Times from per-line stamps\n"
         "(tag blocks, ISO 8601 prefixes), else RMC, GGA, ZDA, GLL. A wrong checksum is\n"
         "passed on unused; at the end, standard error says how many readings went\n"
         "unanswered and why.\n" +
         OptionHelp(Section::kNmea) +
         "\n"
         "Other options:\n" +
         OptionHelp(Section::kOther) +
         "\n"
         "Exit status: 0 success (also when NMEA readings went unanswered); 1 some CSV\n"
         "rows were malformed (each reported, the rest converted); 2 bad arguments, input\n"
         "that cannot be read or is not text, or output that could not be written.\n";
}

constexpr const char* kArgumentNames[4] = {"SHIP_DIR", "SHIP_SPEED", "WIND_DIR", "WIND_SPEED"};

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
      Error(std::string(kArgumentNames[i]) + " is not a number: " + Quote(arguments[i]));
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
template <typename Run>
int RunOnInput(const char* path, Run run) {
  qws::tool::FileSource in;
  if (!in.Open(path)) {
    Error(std::string("cannot open ") + path + ": " + in.Reason());
    return kFailure;
  }
  const bool standardInput = path == nullptr || std::strcmp(path, "-") == 0;
  return run(in, standardInput ? "<stdin>" : path, !qws::tool::IsRegularFile(stdout));
}

int Run(int argc, char** argv) {
  Settings s;
  std::vector<const Option*> given;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") {
      for (++i; i < argc; ++i) positional.emplace_back(argv[i]);
      break;
    }
    const bool option = argument == "-h" || (argument.size() > 2 && argument.substr(0, 2) == "--");
    if (!option) {
      positional.push_back(argument);  // "-5" is a number, not an option
      continue;
    }
    const std::size_t equals = argument.find('=');
    const Option* o = Find(argument.substr(0, equals));
    if (o == nullptr) return UsageError("unknown option " + Quote(argument));
    std::string_view value;
    if (o->value != nullptr) {
      if (equals != std::string_view::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return UsageError(std::string(o->name) + " needs a value (" + o->value + ")");
      }
    } else if (equals != std::string_view::npos) {
      return UsageError(std::string(o->name) + " takes no value");
    }
    std::string why;
    if (!o->read(value, s, why)) return UsageError(std::string(o->name) + " takes " + why);
    given.push_back(o);
  }
  if (s.help) {
    g_out.Write(Usage());
    return qws::tool::kSuccess;
  }
  if (s.version) {
    g_out.Write(std::string("windspeed ") + qw_version() + "\n");
    return qws::tool::kSuccess;
  }

  // The mode, and every option given checked against it.
  const bool columns = qws::tool::AnyColumn(s.columns);
  if (s.csv && s.nmea) return UsageError("give --csv or --nmea, not both");
  if (columns && !s.csv && !s.nmea) return UsageError("column options need --csv");
  const Mode mode = s.nmea ? kNmea : s.csv ? (columns ? kColumns : kFourColumns) : kReport;
  for (const Option* o : given) {
    if ((o->modes & mode) != 0) continue;
    if (std::string_view(o->name) == "--relative" && mode == kColumns) {
      return UsageError("--relative is for four columns; give --wind-angle instead");
    }
    return UsageError(std::string(o->name) + " is for " + ModeName(o->modes));
  }

  const char* name = mode == kNmea ? "--nmea" : "--csv";
  if (mode != kReport && positional.size() > 1) {
    return UsageError(std::string(name) + " takes at most one FILE, found " +
                      std::to_string(positional.size()));
  }
  const char* path = positional.empty() ? nullptr : positional[0].data();
  switch (mode) {
    case kReport:
      if (positional.size() != 4) {
        return UsageError("expected 4 values (SHIP_DIR SHIP_SPEED WIND_DIR WIND_SPEED), found " +
                          std::to_string(positional.size()));
      }
      return PrintReport(positional, s.relative);
    case kFourColumns:
      return RunOnInput(path, [&](qws::tool::FileSource& in, const char* file, bool live) {
        qws::tool::CsvOptions options;
        options.relative = s.relative;
        options.live = live;
        return qws::tool::ConvertCsv(in, file, g_out, g_errors, options);
      });
    case kColumns: {
      if (!s.columns.windUnitGiven) s.columns.windUnit = s.columns.boatUnit;
      const std::string problem = qws::tool::CheckColumns(s.columns);
      if (!problem.empty()) return UsageError(problem);
      return RunOnInput(path, [&](qws::tool::FileSource& in, const char* file, bool live) {
        qws::tool::BinaryStandardOutput();  // every line ends as it was read
        s.columns.live = live;
        return qws::tool::ConvertColumns(in, file, g_out, g_errors, s.columns);
      });
    }
    case kNmea:
      return RunOnInput(path, [&](qws::tool::FileSource& in, const char* file, bool live) {
        qws::tool::BinaryStandardOutput();  // line ends pass through as they came
        s.stream.liveOutput = live;
        s.stream.engine.liveInput = !in.IsRegularFile();
        return qws::tool::FilterNmea(in, file, g_out, g_errors, s.stream);
      });
  }
  return kFailure;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qws::tool::StandardOutputIsOpen()) {
    Error("cannot write output: " + qws::tool::ErrorText(EBADF));
    return kFailure;
  }
  return Finish(Run(argc, argv));
}
