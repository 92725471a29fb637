#include "options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "columns.h"
#include "decimal/number_field.h"
#include "logs/fields.h"
#include "numeric/units.h"
#include "pipeline/setting_text.h"

namespace qws::tool {
namespace {

using qw::Quote;

// How an option's value is read: false, with the reason, when it cannot be.
using Read = bool (*)(std::string_view value, Settings& settings, std::string& why);

enum class Section { kFourColumns, kColumns, kNmea, kOther };

constexpr int kNone = -1;

struct Option {
  Opt id;
  const char* name;   // "--heading"
  const char* value;  // the value's name in the help; nullptr for a flag
  unsigned modes;     // where it belongs
  Read read;
  Section section;    // where the help shows it
  const char* help;   // its lines of help, "\n" between them
  int role = kNone;     // the column it names (a qw::Role)
  int setting = kNone;  // the pipeline's setting it is (a qw::Setting)
};

template <qw::Column qw::ColumnOptions::*column>
bool ReadColumn(std::string_view value, Settings& s, std::string& why) {
  if (value.empty()) {
    why = "a column name or number, not an empty one";
    return false;
  }
  s.columns.*column = qw::Column(value);
  return true;
}

// Seconds in the setting's range: never negative, NaN or infinite.
bool ReadSeconds(std::string_view value, qw::Setting setting, double& seconds, std::string& why) {
  const qw::Range range = qw::RangeOf(setting);
  if (!qws::ReadWholeNumber(value, seconds) || !range.Holds(seconds)) {
    auto number = [](double v) {
      std::string text = std::to_string(v);
      text.erase(text.find_last_not_of('0') + 1);
      if (text.back() == '.') text.pop_back();
      return text;
    };
    why = "a number of seconds from " + number(range.low) + " to " + number(range.high) +
          ", not " + Quote(value);
    return false;
  }
  return true;
}

bool ReadUnitOf(std::string_view value, double& unit, std::string& why) {
  if (ReadUnit(value, unit)) return true;
  why = "kn, m/s, km/h or mph, not " + Quote(value);
  return false;
}

// A time column, or a date's and a time of day's: "Date,Time".
bool ReadTime(std::string_view value, Settings& s, std::string& why) {
  const std::size_t comma = value.find(',');
  if (value.empty() || comma == 0 || comma + 1 == value.size()) {
    why = "a column name or number, or DATE,TIME, not " + Quote(value);
    return false;
  }
  s.columns.time = qw::Column(value.substr(0, comma));
  if (comma != std::string_view::npos) s.columns.clock = qw::Column(value.substr(comma + 1));
  return true;
}

// An offset from UTC, or a zone's name read from the system's zone database ($TZDIR, else
// /usr/share/zoneinfo).
bool ReadTimeZone(std::string_view value, Settings& s, std::string& why) {
  if (qw::TimeZone::FromOffset(value, s.columns.timeZone)) return true;
  if (!qw::TimeZone::PlausibleName(value)) {
    why = "an offset (+02:00, -0530, UTC) or a zone's name (Europe/Paris), not " + Quote(value);
    return false;
  }
  const char* dir = std::getenv("TZDIR");
  const std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") +
                           "/" + std::string(value);
  // A zone's file is a small regular file (a few KB): a device behind the name would be
  // read without end and a pipe would block, so only a regular file is read, and no more
  // of it than a zone's file could hold.
  constexpr std::size_t kLargestZoneFile = 1 << 20;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    why = "an offset (+02:00) or a zone of the system's zone database: " + path +
          " is not a regular file";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  std::string bytes(kLargestZoneFile + 1, '\0');
  if (file) file.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
  bytes.resize(file.bad() ? 0 : static_cast<std::size_t>(file.gcount()));
  if (bytes.empty() || bytes.size() > kLargestZoneFile ||
      !qw::TimeZone::FromTzif(bytes, s.columns.timeZone)) {
    why = "an offset (+02:00) or a zone of the system's zone database: there is no " + path;
    return false;
  }
  return true;
}

// Degrees east: "-1.3", "1.3E" or "1.3W".
bool ReadVariation(std::string_view text, Settings& s, std::string& why) {
  if (!qw::ReadVariationText(text, s.stream.engine.solve.variation)) {
    why = std::string(qw::kVariationWords) + ", not " + Quote(text);
    return false;
  }
  return true;
}

// Where the boat's motion through the water comes from: "log" (its speed through the
// water, on its heading) or "sog" (its course and speed over ground, for a boat without a
// log wheel).
bool ReadWaterSpeed(std::string_view text, Settings& s, std::string& why) {
  if (text != "log" && text != "sog") {
    why = "log or sog, not " + Quote(text);
    return false;
  }
  s.stream.engine.solve.waterFromGround = text == "sog";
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

// A source of the heading, course or speed: a talker or a log's name.
bool ReadSource(std::string_view v, std::string& into, std::string& why) {
  if (v.empty()) {
    why = "a talker (two letters or digits, HE) or the name of one of the logs";
    return false;
  }
  into.assign(v);
  return true;
}

#define FLAG(member) [](std::string_view, Settings& s, std::string&) { return s.member = true; }

const Option kOptions[] = {
    {Opt::kCsv, "--csv", nullptr, kFourColumns | kColumns, FLAG(csv), Section::kFourColumns,
     "read rows of the four values, separated by commas or white space, from FILE or "
     "from standard input when FILE is absent or \"-\"; write ship_dir, ship_speed, "
     "wind_dir, wind_speed, true_dir, true_speed and true_angle, the true wind off the "
     "bow in (-180, 180], negative to port. "
     "Blank lines and lines starting with '#' are skipped; a first row whose fields are "
     "all names (each starting with a letter or '_') is taken as a header. A UTF-8 byte "
     "order mark is skipped."},
    {Opt::kRelative, "--relative", nullptr, kReport | kFourColumns, FLAG(relative), Section::kOther,
     "WIND_DIR is the apparent wind angle off the bow, clockwise, as most wind "
     "instruments send it: the ship direction is added (modulo 360)."},
    {Opt::kHeading, "--heading", "COL", kColumns | kCalibrate, ReadColumn<&qw::ColumnOptions::heading>,
     Section::kColumns, "heading, degrees true", qw::kHeading},
    {Opt::kSpeed, "--speed", "COL", kColumns | kCalibrate, ReadColumn<&qw::ColumnOptions::speed>,
     Section::kColumns, "speed through the water", qw::kSpeed},
    {Opt::kCourse, "--course", "COL", kColumns | kCalibrate, ReadColumn<&qw::ColumnOptions::course>,
     Section::kColumns, "course over ground, degrees true", qw::kCourse},
    {Opt::kSog, "--sog", "COL", kColumns | kCalibrate, ReadColumn<&qw::ColumnOptions::sog>, Section::kColumns,
     "speed over ground", qw::kSog},
    {Opt::kWindAngle, "--wind-angle", "COL", kColumns | kCalibrate, ReadColumn<&qw::ColumnOptions::windAngle>,
     Section::kColumns, "apparent wind off the bow, clockwise (0..360 or -180..180)", qw::kWindAngle},
    {Opt::kWindDir, "--wind-dir", "COL", kColumns | kCalibrate, ReadColumn<&qw::ColumnOptions::windDir>,
     Section::kColumns, "apparent wind FROM, degrees true (instead of --wind-angle)", qw::kWindDir},
    {Opt::kWindSpeed, "--wind-speed", "COL", kColumns | kCalibrate, ReadColumn<&qw::ColumnOptions::windSpeed>,
     Section::kColumns, "apparent wind speed", qw::kWindSpeed},
    {Opt::kTime, "--time", "COL", kColumns | kCalibrate, ReadTime, Section::kColumns,
     "the row's time: ISO 8601 (UTC without a zone), Unix seconds, or "
     "HH:MM:SS[.fff] rolling over midnight; DATE,TIME for a date and its time of day "
     "in columns of their own",
     qw::kTime, static_cast<int>(qw::Setting::kTime)},
    {Opt::kTimeFormat, "--time-format", "FMT", kColumns | kCalibrate,
     [](std::string_view v, Settings& s, std::string& why) {
       const std::string problem = qw::CheckTimeFormat(v);
       if (!problem.empty()) {
         why = "a time format of strftime's fields, not " + Quote(v) + ": " + problem;
         return false;
       }
       s.columns.timeFormat.assign(v);
       return true;
     },
     Section::kColumns,
     "the times' form, strftime's fields: %Y %y %m %d %b %H %I %p %M %S %f %z %F %T "
     "(\"%m/%d/%Y %I:%M:%S.%f %p\")"},
    {Opt::kTimeZone, "--time-zone", "ZONE", kColumns | kCalibrate, ReadTimeZone, Section::kColumns,
     "the zone of times written without one: an offset (+02:00) or a zone's name "
     "(Europe/Paris, from the system's zone database; dated times only)"},
    {Opt::kHeel, "--heel", "COL", kColumns | kCalibrate, ReadColumn<&qw::ColumnOptions::heel>, Section::kColumns,
     "heel, degrees, positive with the starboard rail down (for --calibration)", qw::kHeel},
    {Opt::kPitch, "--pitch", "COL", kColumns, ReadColumn<&qw::ColumnOptions::pitch>,
     Section::kColumns, "pitch, degrees, positive bow up", qw::kPitch},
    {Opt::kLat, "--lat", "COL", kColumns, ReadColumn<&qw::ColumnOptions::lat>, Section::kColumns,
     "the position's latitude, decimal degrees (negative south), for --average", qw::kLat},
    {Opt::kLon, "--lon", "COL", kColumns, ReadColumn<&qw::ColumnOptions::lon>, Section::kColumns,
     "and its longitude (negative west)", qw::kLon},
    {Opt::kUnit, "--unit", "U", kColumns | kNmea | kCalibrate,
     [](std::string_view v, Settings& s, std::string& why) {
       if (!ReadUnitOf(v, s.columns.boatUnit, why)) return false;
       return s.unitGiven = true;
     },
     Section::kColumns,
     "kn (default), m/s, km/h or mph for the boat's speeds; with --nmea --average, "
     "the table's speeds"},
    {Opt::kWindUnit, "--wind-unit", "U", kColumns | kCalibrate,
     [](std::string_view v, Settings& s, std::string& why) {
       s.columns.windUnitGiven = true;
       return ReadUnitOf(v, s.columns.windUnit, why);
     },
     Section::kColumns, "the wind's unit (default: --unit); results are in it"},
    {Opt::kDecimals, "--decimals", "N", kColumns | kNmea,
     [](std::string_view v, Settings& s, std::string& why) {
       if (v.size() != 1 || v[0] < '0' || v[0] > '9') {
         why = "0 to 9, not " + Quote(v);
         return false;
       }
       s.columns.decimals = v[0] - '0';
       return true;
     },
     Section::kColumns, "0 to 9 for every result (default: 1 for angles, 2 for speeds); with "
     "--nmea, for the table of --average"},
    {Opt::kDelimiter, "--delimiter", "D", kColumns | kCalibrate,
     [](std::string_view v, Settings& s, std::string& why) {
       if (ReadDelimiter(v, s.columns.delimiter)) return true;
       why = "tab, comma, semicolon or space, not " + Quote(v);
       return false;
     },
     Section::kColumns,
     "tab, comma, semicolon or space (default: the first of tab, comma and "
     "semicolon in the header line)"},
    {Opt::kDecimalComma, "--decimal-comma", nullptr, kColumns | kCalibrate, FLAG(columns.decimalComma),
     Section::kColumns, "numbers read and written with a decimal comma (90;6,5;-45;12,3)"},
    {Opt::kDamping, "--damping", "S", kColumns | kNmea,
     [](std::string_view v, Settings& s, std::string& why) {
       return ReadSeconds(v, qw::Setting::kDamping, s.columns.damping, why);
     },
     Section::kColumns,
     "damp the results as instruments do, with a time constant of S seconds (speed, "
     "and angle and direction as vectors): by --time (else rows a second apart); with "
     "--nmea, the true wind written, by the log's times",
     kNone, static_cast<int>(qw::Setting::kDamping)},
    {Opt::kDampingGap, "--damping-gap", "S", kColumns | kNmea,
     [](std::string_view v, Settings& s, std::string& why) {
       if (!ReadSeconds(v, qw::Setting::kDampingGap, s.columns.dampingGap, why)) return false;
       return s.dampingGapGiven = true;
     },
     Section::kColumns,
     "readings more than S seconds apart start the damping afresh (default: --max-age, {max_age})",
     kNone, static_cast<int>(qw::Setting::kDampingGap)},
    {Opt::kAverage, "--average", "S", kColumns | kNmea,
     [](std::string_view v, Settings& s, std::string& why) {
       return ReadSeconds(v, qw::Setting::kAverage, s.columns.average, why);
     },
     Section::kColumns,
     "instead, one row per window of S seconds (aligned to midnight UTC; needs "
     "--time): window_start, count (rows), and for each result set *_count, its "
     "vector means, *_vector_speed and *_dir_sd (Yamartino); calms count; last the "
     "apparent wind's means, awa and aws. With --nmea: a row per window and "
     "anemometer (sensor), both winds, and the ship's mean heading, course, stw and "
     "sog and its last lat and lon",
     kNone, static_cast<int>(qw::Setting::kAverage)},
    {Opt::kNmea, "--nmea", nullptr, kNmea, FLAG(nmea), Section::kNmea,
     "filter an NMEA 0183 stream from FILE or standard input; several FILEs with per-line "
     "stamps are merged by them into one stream"},
    {Opt::kTalker, "--talker", "XX", kNmea, ReadTalker, Section::kNmea,
     "the talker of the sentences written (default II)"},
    {Opt::kReplace, "--replace", nullptr, kNmea, FLAG(stream.engine.replace), Section::kNmea,
     "drop the input's own true wind (MWV T, MWD, VWT); write VWT too once the "
     "input had it"},
    {Opt::kGround, "--ground", nullptr, kNmea,
     [](std::string_view, Settings& s, std::string&) {
       s.stream.engine.answers = qw::Answers::kGround;
       return true;
     },
     Section::kNmea, "MWD over the ground (RMC/VTG course and speed) instead"},
    {Opt::kMaxAge, "--max-age", "S", kNmea | kCalibrate,
     [](std::string_view v, Settings& s, std::string& why) {
       return ReadSeconds(v, qw::Setting::kMaxAge, s.stream.engine.maxAge, why);
     },
     Section::kNmea,
     "a value older than S seconds (default {max_age}) is not used: by the log's times, "
     "and on a pipe or a terminal also by the clock; also the default of --clock-jump "
     "and --damping-gap",
     kNone, static_cast<int>(qw::Setting::kMaxAge)},
    {Opt::kClockJump, "--clock-jump", "S", kNmea | kCalibrate,
     [](std::string_view v, Settings& s, std::string& why) {
       if (!ReadSeconds(v, qw::Setting::kClockJump, s.stream.engine.clockJump, why)) return false;
       return s.clockJumpGiven = true;
     },
     Section::kNmea,
     "the log's time jumping ahead by more than S seconds (or back by more than one) "
     "forgets what is held (default: --max-age)",
     kNone, static_cast<int>(qw::Setting::kClockJump)},
    {Opt::kVariation, "--variation", "D", kNmea | kCalibrate, ReadVariation, Section::kNmea,
     "degrees east (or 1.3E, 1.3W) for a magnetic heading, when the stream gives none",
     kNone, static_cast<int>(qw::Setting::kVariation)},
    {Opt::kWaterSpeed, "--water-speed", "FROM", kNmea | kCalibrate, ReadWaterSpeed, Section::kNmea,
     "log (default: VHW's speed through the water) or sog: without a log wheel, the "
     "course and speed over ground (RMC, VTG) as the boat's motion through the water, "
     "as plotters do; the end says so",
     kNone, static_cast<int>(qw::Setting::kWaterSpeed)},
    {Opt::kAnemometer, "--anemometer", "NAME", kNmea | kCalibrate,
     [](std::string_view v, Settings& s, std::string& why) {
       if (v.empty()) {
         why = "the name a sonic anemometer's lines carry, or its node letter";
         return false;
       }
       s.stream.engine.anemometer.assign(v);
       return true;
     },
     Section::kNmea,
     "of several sonic anemometers, answer only NAME (the logger's name for it, or its node "
     "letter); without it, each is answered as its own",
     kNone, static_cast<int>(qw::Setting::kAnemometer)},
    {Opt::kQuality, "--quality", nullptr, kNmea | kColumns, FLAG(quality), Section::kNmea,
     "with --average (NMEA or columns): flag each reading (range, spike, step, flat line, navigation age, "
     "the superstructure's sectors; limits from --calibration's [quality] and "
     "[sensor.NAME]), leave the flagged out of the means, write windows without readings, "
     "compare two anemometers; columns for the speeds' deviation and gust, the winds' "
     "sigmas (the sensors' in [uncertainty]), the sources, rejected, rejected_TEST, flag "
     "and qc"},
    {Opt::kReadingFlags, "--reading-flags", "FILE", kNmea | kColumns,
     [](std::string_view v, Settings& s, std::string& why) {
       if (v.empty()) {
         why = "a file to write";
         return false;
       }
       s.readingFlagsFile.assign(v);
       return true;
     },
     Section::kNmea,
     "with --quality: write each reading with a wind to FILE (CSV: time, sensor, awa, aws, "
     "the winds, flag, qc and the tests it failed), flagged or not"},
    {Opt::kUnits, "--units", "FILE", kNmea,
     [](std::string_view v, Settings& s, std::string& why) {
       if (v.empty()) {
         why = "a file to write";
         return false;
       }
       s.unitsFile.assign(v);
       return true;
     },
     Section::kNmea, "with --average: write each column of the table with its unit to FILE (CSV)"},
    {Opt::kNetcdf, "--netcdf", "FILE", kColumns | kNmea,
     [](std::string_view v, Settings& s, std::string& why) {
       if (v.empty() || v == "-") {
         why = "a file to write (it is written over at its start at the end: not standard output)";
         return false;
       }
       s.netcdfFile.assign(v);
       return true;
     },
     Section::kOther,
     "with --average: write the table to FILE too, as a CF-1.8 trajectory file (netCDF, "
     "64-bit offset): an anemometer a trajectory, a row a record, speeds in m/s, the flags "
     "and sigmas with --quality; complete only when the run is, else removed"},
    {Opt::kHeadingSource, "--heading-source", "FROM", kNmea,
     [](std::string_view v, Settings& s, std::string& why) {
       return ReadSource(v, s.stream.engine.headingSource, why);
     },
     Section::kNmea,
     "take the heading only from FROM: a talker (HE) or one of the logs (its name); the "
     "end counts the others' values"},
    {Opt::kCourseSource, "--course-source", "FROM", kNmea,
     [](std::string_view v, Settings& s, std::string& why) {
       return ReadSource(v, s.stream.engine.courseSource, why);
     },
     Section::kNmea, "the same for the course over ground"},
    {Opt::kSpeedSource, "--speed-source", "FROM", kNmea,
     [](std::string_view v, Settings& s, std::string& why) {
       return ReadSource(v, s.stream.engine.speedSource, why);
     },
     Section::kNmea, "the same for the speeds over ground and through the water"},
    {Opt::kCalibration, "--calibration", "FILE", kColumns | kNmea,
     [](std::string_view v, Settings& s, std::string& why) {
       if (v.empty()) {
         why = "a calibration file (TOML)";
         return false;
       }
       s.calibrationFile.assign(v);
       return true;
     },
     Section::kOther,
     "the boat's calibration (TOML): the vane's offset and factor, the compass, the log, "
     "heel, upwash, leeway, the anemometer's height; the end says what was applied"},
    {Opt::kCalibrate, "--calibrate", nullptr, kCalibrate, FLAG(calibrate), Section::kOther,
     "find the boat's calibration from its logs (FILEs: NMEA 0183 by their content, CSV with "
     "the column options) and write its file: the vane's angle offset from the tacks and "
     "gybes, the log's factor and the compass offset from the GPS, each with its deviation, "
     "and the manoeuvres as read and corrected"},
    {Opt::kHelp, "--help", nullptr, ~0u, FLAG(help), Section::kOther, "show this text (also -h)"},
    {Opt::kVersion, "--version", nullptr, ~0u, FLAG(version), Section::kOther,
     "show the program and its version"},
};
#undef FLAG

static_assert(sizeof kOptions / sizeof kOptions[0] == static_cast<std::size_t>(Opt::kCount),
              "an entry for every option");

const Option& Entry(Opt id) { return kOptions[static_cast<std::size_t>(id)]; }

const Option* Find(std::string_view name) {
  if (name == "-h") name = "--help";
  for (const Option& o : kOptions) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

std::string ModeName(unsigned modes) {
  const std::string columns = "named or numbered columns (" + Name(Opt::kCsv) + " with " +
                              Name(qw::kHeading) + ", " + Name(qw::kSpeed) + ", ...)";
  if (modes == (kReport | kFourColumns)) return "the report and the four-column " + Name(Opt::kCsv);
  std::vector<std::string> names;
  if ((modes & kColumns) != 0) {
    names.push_back((modes & kNmea) == 0 ? columns : "named or numbered columns");
  }
  if ((modes & kNmea) != 0) names.push_back(Name(Opt::kNmea));
  if ((modes & kCalibrate) != 0) names.push_back(Name(Opt::kCalibrate));
  if (names.empty()) return "another mode";
  std::string text = names[0];
  for (std::size_t i = 1; i < names.size(); ++i) {
    text += (i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
}

// Words wrapped to the width of a terminal from `indent` on; `line` holds what the first
// line starts with. "\n" in the words starts a line of its own.
std::string Wrap(std::string line, std::string_view words, std::size_t indent) {
  constexpr std::size_t kWidth = 80;
  std::string text;
  bool first = line.size() <= indent;
  if (line.size() < indent) line.resize(indent, ' ');
  while (!words.empty()) {
    const std::size_t space = words.find_first_of(" \n");
    const std::string_view word = words.substr(0, space);
    const bool breakHere = space != std::string_view::npos && words[space] == '\n';
    if (!first && line.size() + 1 + word.size() > kWidth) {
      text += line + "\n";
      line.assign(indent, ' ');
      first = true;
    }
    if (!first) line += ' ';
    line += word;
    first = false;
    words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
    if (breakHere) {  // a line of its own in the help
      text += line + "\n";
      line.assign(indent, ' ');
      first = true;
    }
  }
  if (!first) text += line + "\n";
  return text;
}

// The option lines of one section of the help, from the table: each help wrapped to
// the width of a terminal beside its option.
std::string OptionHelp(Section section) {
  constexpr std::size_t kIndent = 20;
  std::string text;
  for (const Option& o : kOptions) {
    if (o.section != section) continue;
    std::string line = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
    if (line.size() + 2 > kIndent) {
      text += line + "\n";
      line.clear();
    }
    // "{max_age}": the max age's default (whole seconds), from the settings' table.
    constexpr int kMaxAge = static_cast<int>(qw::DefaultOf(qw::Setting::kMaxAge));
    static_assert(kMaxAge == qw::DefaultOf(qw::Setting::kMaxAge), "the help writes whole seconds");
    std::string help = o.help;
    const std::size_t at = help.find("{max_age}");
    if (at != std::string::npos) help.replace(at, 9, std::to_string(kMaxAge));
    text += Wrap(line, help, kIndent);
  }
  return text;
}

// A usage line of the synopsis: what starts it, then every option of the mode but those
// named, from the table.
std::string Synopsis(const std::string& start, unsigned mode, std::initializer_list<Opt> without) {
  std::string words;
  for (const Option& o : kOptions) {
    if ((o.modes & mode) == 0 || o.modes == ~0u) continue;
    bool skip = false;
    for (const Opt w : without) skip = skip || w == o.id;
    if (skip) continue;
    words += std::string(words.empty() ? "" : " ") + "[" + o.name +
             (o.value ? std::string(" ") + o.value : "") + "]";
  }
  // Options wrap as a whole: their spaces are not breaks.
  std::string joined;
  for (char& c : words) c = c == ' ' ? '\x1f' : c;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == '\x1f' && i > 0 && words[i - 1] == ']') words[i] = ' ';
  }
  std::string text = Wrap(start, words, 17);
  for (char& c : text) c = c == '\x1f' ? ' ' : c;
  return text;
}

}  // namespace

std::string CheckColumns(const ColumnOptions& o) {
  if (o.decimalComma && o.delimiter == ',') {
    return Name(Opt::kDecimalComma) + " needs a delimiter other than a comma";
  }
  for (int r = 0; r < qw::kRoles; ++r) {
    const Column& column = o[static_cast<qw::Role>(r)];
    if (column.ByNumber() && column.number == 0) {
      return Name(static_cast<qw::Role>(r)) + ": columns are numbered from 1";
    }
  }
  if (!o.windAngle.empty() && !o.windDir.empty()) {
    return "give " + Name(qw::kWindAngle) + " or " + Name(qw::kWindDir) + ", not both";
  }
  std::vector<std::string> missing;
  auto need = [&](bool given, const std::string& what) {
    if (!given) missing.push_back(what);
  };
  const bool wantTrue = !o.speed.empty();
  const bool wantGround = !o.course.empty() || !o.sog.empty();
  if (!wantTrue && !wantGround) {
    missing.push_back(Name(qw::kSpeed) + " (the true wind over the water) or " + Name(qw::kCourse) +
                      " and " + Name(qw::kSog) + " (the wind over the ground)");
  }
  if (wantTrue) need(!o.heading.empty(), Name(qw::kHeading) + " (for the true wind)");
  if (wantGround) {
    need(!o.course.empty(), Name(qw::kCourse));
    need(!o.sog.empty(), Name(qw::kSog));
    if (!o.windAngle.empty()) need(!o.heading.empty(), Name(qw::kHeading) + " (for a wind angle over the ground)");
  }
  need(!o.windAngle.empty() || !o.windDir.empty(), Name(qw::kWindAngle) + " or " + Name(qw::kWindDir));
  need(!o.windSpeed.empty(), Name(qw::kWindSpeed));
  if (o.average > 0 && o.time.empty()) need(false, Name(qw::kTime) + " (for " + Name(Opt::kAverage) + ")");
  if (missing.empty()) return "";
  std::string message = "missing ";
  for (std::size_t i = 0; i < missing.size(); ++i) message += (i ? ", " : "") + missing[i];
  return message;
}

bool ReadUnit(std::string_view text, double& metresPerSecond) {
  for (const qw::SpeedUnit& unit : qw::kSpeedUnits) {
    if (qw::EqualsIgnoringCase(text, unit.name)) {
      metresPerSecond = unit.metresPerSecond;
      return true;
    }
  }
  return false;
}

bool ReadDelimiter(std::string_view text, char& delimiter) {
  for (const qw::Delimiter& d : qw::kDelimiters) {
    if (text == d.name || text == std::string_view(&d.delimiter, 1)) {
      delimiter = d.delimiter;
      return true;
    }
  }
  return false;
}

std::string Name(Opt option) { return Entry(option).name; }

std::string Name(qw::Role role) {
  for (const Option& o : kOptions) {
    if (o.role == role) return o.name;
  }
  return "";
}

const qw::SettingNames& CommandSettingNames() {
  static const qw::SettingNames names = [] {
    qw::SettingNames n{};
    for (const Option& o : kOptions) {
      if (o.setting != kNone) n[static_cast<std::size_t>(o.setting)] = o.name;
    }
    return n;
  }();
  return names;
}

std::string Usage() {
  const std::string program = "windspeed";
  return "Usage: " + program + " [" + Name(Opt::kRelative) +
         "] SHIP_DIR SHIP_SPEED WIND_DIR WIND_SPEED\n"
         "       " + program + " [" + Name(Opt::kRelative) + "] " + Name(Opt::kCsv) + " [FILE]\n" +
         Synopsis("       " + program + " " + Name(Opt::kCsv) + " [FILE]", kColumns,
                  {Opt::kCsv}) +
         Synopsis("       " + program + " " + Name(Opt::kNmea) + " [FILE...]", kNmea, {Opt::kNmea}) +
         Synopsis("       " + program + " " + Name(Opt::kCalibrate) + " [FILE...]", kCalibrate,
                  {Opt::kCalibrate}) +
         "       " + program + " " + Name(Opt::kHelp) + " | " + Name(Opt::kVersion) + "\n"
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
         "unanswered and why. Sonic anemometers' own messages (STX...ETX) are readings\n"
         "too; several FILEs, each line stamped, are read as one stream in stamp order.\n" +
         OptionHelp(Section::kNmea) +
         "\n"
         "Other options:\n" +
         OptionHelp(Section::kOther) +
         "\n"
         "Exit status: 0 success (also when NMEA readings went unanswered); 1 some CSV\n"
         "rows were malformed (each reported, the rest converted); 2 bad arguments, input\n"
         "that cannot be read or is not text, output that could not be written, or (with\n"
         "--calibrate) logs with too few tacks and gybes to find a calibration from.\n";
}

// The settings the NMEA mode shares with the column mode, each read by its option into the
// column options alone: the damping and its gap, the window of the means, the table's unit
// and decimals.
void ShareWithTheStream(const qw::ColumnOptions& columns, NmeaOptions& stream) {
  stream.engine.solve.damping = columns.damping;
  stream.engine.solve.dampingGap = columns.dampingGap;
  stream.average = columns.average;
  stream.unit = columns.boatUnit;
  stream.decimals = columns.decimals;
}

std::string ParseArguments(int argc, char** argv, Arguments& arguments) {
  Settings& s = arguments.settings;
  std::vector<const Option*> given;
  std::vector<std::string_view>& positional = arguments.positional;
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
    if (o == nullptr) return "unknown option " + Quote(argument);
    std::string_view value;
    if (o->value != nullptr) {
      if (equals != std::string_view::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return std::string(o->name) + " needs a value (" + o->value + ")";
      }
    } else if (equals != std::string_view::npos) {
      return std::string(o->name) + " takes no value";
    }
    std::string why;
    if (!o->read(value, s, why)) return std::string(o->name) + " takes " + why;
    given.push_back(o);
  }
  if (s.help || s.version) return "";

  // The mode, and every option given checked against it.
  const bool columns = qw::AnyColumn(s.columns);
  if (int(s.csv) + int(s.nmea) + int(s.calibrate) > 1) {
    return "give one of " + Name(Opt::kCsv) + ", " + Name(Opt::kNmea) + " and " +
           Name(Opt::kCalibrate);
  }
  if (columns && !s.csv && !s.nmea && !s.calibrate) return "column options need " + Name(Opt::kCsv);
  const Mode mode = s.calibrate ? kCalibrate
                    : s.nmea    ? kNmea
                    : s.csv     ? (columns ? kColumns : kFourColumns)
                                : kReport;
  arguments.mode = mode;
  for (const Option* o : given) {
    if ((o->modes & mode) != 0) continue;
    if (o->id == Opt::kRelative && mode == kColumns) {
      return Name(Opt::kRelative) + " is for four columns; give " + Name(Opt::kWindAngle) + " instead";
    }
    return std::string(o->name) + " is for " + ModeName(o->modes);
  }
  // What follows --max-age unless given.
  qw::NmeaEngineOptions& engine = s.stream.engine;
  engine.clockJump = qw::FollowMaxAge(s.clockJumpGiven ? engine.clockJump : qw::kNotGiven, engine.maxAge);
  s.columns.dampingGap =
      qw::FollowMaxAge(s.dampingGapGiven ? s.columns.dampingGap : qw::kNotGiven, engine.maxAge);
  ShareWithTheStream(s.columns, s.stream);
  if (!s.netcdfFile.empty() && s.columns.average == 0) {
    return Name(Opt::kNetcdf) + " is for the table of " + Name(Opt::kAverage);
  }
  if (!s.readingFlagsFile.empty() && !s.quality) {
    return Name(Opt::kReadingFlags) + " needs " + Name(Opt::kQuality);
  }
  if (s.quality && s.columns.average == 0) {
    return Name(Opt::kQuality) + " is for the table of " + Name(Opt::kAverage);
  }
  if (mode == kColumns) {
    if (!s.columns.windUnitGiven) s.columns.windUnit = s.columns.boatUnit;
    const std::string problem = CheckColumns(s.columns);
    if (!problem.empty()) return problem;
  }
  if (mode == kNmea) {
    if (s.columns.decimals >= 0 && s.stream.average == 0) {
      return Name(Opt::kDecimals) + " with " + Name(Opt::kNmea) + " is for the table of " +
             Name(Opt::kAverage) + " (each sentence has its own)";
    }
    if (!s.unitsFile.empty() && s.stream.average == 0) {
      return Name(Opt::kUnits) + " is for the table of " + Name(Opt::kAverage);
    }
    if (s.unitGiven && s.stream.average == 0) {
      return Name(Opt::kUnit) + " with " + Name(Opt::kNmea) + " is for the table of " +
             Name(Opt::kAverage) + " (the sentences give knots and m/s)";
    }
  }
  if (mode == kCalibrate) {
    s.calibrateColumns = columns;
    if (!s.columns.windUnitGiven) s.columns.windUnit = s.columns.boatUnit;
    if (columns) {
      if (s.columns.speed.empty() || s.columns.heading.empty()) {
        return Name(Opt::kCalibrate) + " with a CSV log needs " + Name(qw::kHeading) + " and " +
               Name(qw::kSpeed) + " (the speed through the water)";
      }
      if (s.columns.time.empty()) {
        return Name(Opt::kCalibrate) + " with a CSV log needs " + Name(qw::kTime);
      }
      const std::string problem = CheckColumns(s.columns);
      if (!problem.empty()) return problem;
    }
  }
  if (mode != kReport && mode != kNmea && mode != kCalibrate && positional.size() > 1) {
    return Name(Opt::kCsv) + " takes at most one FILE, found " +
           std::to_string(positional.size());
  }
  if (mode == kReport && positional.size() != 4) {
    return "expected 4 values (SHIP_DIR SHIP_SPEED WIND_DIR WIND_SPEED), found " +
           std::to_string(positional.size());
  }
  return "";
}

}  // namespace qws::tool
