// The library for JavaScript as WebAssembly exports: the numeric functions (results through
// a small buffer of doubles: a struct cannot cross to JavaScript), dampers on the module's
// heap, and the pipeline of live values the Signal K plugin runs on (staleness, pairing of
// the apparent wind's parts, the heading's choice, damping: all the library's).
#include <stdlib.h>

// toml++ as the calibration file's reader builds it: no exceptions.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <sstream>
#include <string>

#include "calibrate/calibrate.h"
#include "numeric/angles.h"
#include "numeric/correction_layout.h"
#include "numeric/degree_trig.h"
#include "numeric/magnitude.h"
#include "numeric/units.h"
#include "pipeline/calibration.h"
#include "pipeline/live.h"
#include "pipeline/settings.h"
#include "quality/quality.h"
#include "quelvarwind.h"
#include "quelvarwind_uncertainty.h"
#include "stream/nmea_layouts.h"
#include "stream/nmea_sentence.h"

extern "C" {

static double g_out[20];  // the last results

static double* Put(qw_wind w) {
  g_out[0] = w.angle;
  g_out[1] = w.direction;
  g_out[2] = w.speed;
  return g_out;
}

double* qwjs_true_wind(double heading, double boat_speed, double angle, double speed) {
  return Put(qw_true_wind(heading, boat_speed, angle, speed));
}

double* qwjs_ground_wind(double heading, double course, double sog, double angle, double speed) {
  return Put(qw_ground_wind(heading, course, sog, angle, speed));
}

double* qwjs_apparent_wind(double heading, double boat_speed, double direction, double speed) {
  return Put(qw_apparent_wind(heading, boat_speed, direction, speed));
}

qw_damper* qwjs_damper_new(double time_constant, double max_gap) {
  qw_damper* d = static_cast<qw_damper*>(malloc(sizeof(qw_damper)));
  if (d != nullptr) qw_damper_init(d, time_constant, max_gap);
  return d;
}

void qwjs_damper_free(qw_damper* damper) { free(damper); }

double* qwjs_damp(qw_damper* damper, double time, double angle, double direction, double speed) {
  qw_wind w;
  w.angle = angle;
  w.direction = direction;
  w.speed = speed;
  return Put(qw_damp(damper, time, w));
}

// The mean of n readings the caller wrote at qwjs_buffer(2 * n): directions, then speeds.
static double* g_buffer = nullptr;
double* qwjs_buffer(int n) {
  free(g_buffer);
  g_buffer = static_cast<double*>(malloc(sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
  return g_buffer;
}

double* qwjs_mean_wind(int n) {
  const qw_mean m = qw_mean_wind(g_buffer, g_buffer + n, static_cast<size_t>(n));
  g_out[0] = m.direction;
  g_out[1] = m.speed;
  g_out[2] = m.vector_speed;
  g_out[3] = m.direction_sd;
  g_out[4] = static_cast<double>(m.count);
  return g_out;
}

// The correction chain on the settings and reading the caller wrote at
// qwjs_buffer(qw::kCorrectionFields), in qw::CorrectionsAt's layout: its results (the
// winds, the corrected apparent wind, the leeway, the 10 m speed) at the result buffer.
double* qwjs_corrected(void) {
  const qw_corrections c = qw::CorrectionsAt(g_buffer);
  const qw_reading r = qw::ReadingAt(g_buffer);
  qw::ResultsOf(qw_solve_corrected(&c, &r), g_out);
  return g_out;
}

// ---- Live values --------------------------------------------------------------------

// A setting's range (qw::Setting by number): low, high.
double* qwjs_setting_range(int setting) {
  const qw::Range& r = qw::RangeOf(static_cast<qw::Setting>(setting));
  g_out[0] = r.low;
  g_out[1] = r.high;
  return g_out;
}

double qwjs_default_max_age(void) { return qw::kDefaultMaxAge; }

// The names of the settings, the inputs and the causes, by number: what the plugin's table
// maps its options and paths to.
int qwjs_setting_count(void) { return static_cast<int>(qw::kSettings); }
const char* qwjs_setting_name(int setting) {
  return qw::kSettingKeys[static_cast<size_t>(setting)].data();
}
int qwjs_input_count(void) { return static_cast<int>(qw::kInputs); }
const char* qwjs_input_name(int input) { return qw::kInputNames[input]; }
int qwjs_cause_count(void) { return static_cast<int>(qw::Cause::kCount); }
double* qwjs_results(void) { return g_out; }

const char* qwjs_cause_words(int cause) { return qw::CauseWords(static_cast<qw::Cause>(cause)); }

// A calibration file's keys and sections, by number (qw::kCalibrationKeys and
// qw::kCalibrationSections): each key's section, name, shape, unit and help, and the
// range of its numbers (low, high) at the result buffer; each section's name and title.
// What the plugin's form shows and titles its messages by.
int qwjs_calibration_key_count(void) { return static_cast<int>(qw::kCalibrationKeyCount); }
const char* qwjs_calibration_key_section(int n) { return qw::kCalibrationKeys[n].section.data(); }
const char* qwjs_calibration_key_name(int n) { return qw::kCalibrationKeys[n].name.data(); }
int qwjs_calibration_key_shape(int n) { return static_cast<int>(qw::kCalibrationKeys[n].shape); }
const char* qwjs_calibration_key_unit(int n) { return qw::kCalibrationKeys[n].unit.data(); }
const char* qwjs_calibration_key_help(int n) { return qw::kCalibrationKeys[n].help.data(); }
double* qwjs_calibration_key_range(int n) {
  g_out[0] = qw::kCalibrationKeys[n].low;
  g_out[1] = qw::kCalibrationKeys[n].high;
  return g_out;
}
int qwjs_calibration_section_count(void) {
  return static_cast<int>(sizeof qw::kCalibrationSections / sizeof qw::kCalibrationSections[0]);
}
const char* qwjs_calibration_section_name(int n) { return qw::kCalibrationSections[n].name.data(); }
const char* qwjs_calibration_section_title(int n) { return qw::kCalibrationSections[n].title.data(); }

// What went wrong in the last call that failed, in words.
static std::string g_error;
const char* qwjs_error(void) { return g_error.c_str(); }

// A live pipeline; `calibration`, a calibration file's text (TOML) or empty. NULL when the
// calibration is not one (qwjs_error says why: "LINE: KEY: what").
// A live pipeline, and what the plugin needs beside it for the current.
struct Live {
  qw::LiveReader reader;
  double boatSpeedFactor;
  bool waterFromGround;
  int calibration;  // 1: any step on; 2: a height set (speeds at 10 m)
  // The readings gathered for a calibration as it sails: each one's time (seconds since
  // 1970), heading, log speed (knots), apparent angle and speed (knots), course and speed
  // over ground (knots), heel; the last `keep` seconds of them.
  double maxAge = 0, keep = 0;
  std::deque<std::array<double, 8>> rows;
  double heel = std::nan(""), heelArrival = -INFINITY;
  double trueHeading = std::nan(""), trueArrival = -INFINITY;  // the sensor's, as it came
  // The sensors' sigmas (the calibration's [uncertainty], else the defaults; m/s) over the
  // water and over the ground, and the last reading answered: what qwjs_live_sigma takes.
  qw::quality::Settings uncertainty;
  qw::Answer answer;
};

// The current: the boat's motion over the ground less its motion through the water (along
// the heading and the leeway, at the corrected log speed over the leeway's cosine), as the
// direction it flows to (degrees true) and its speed; NaN without a fresh heading, log,
// course and speed over ground, or with the GPS standing in for the log.
static void Current(const Live& live, const qw::Answer& a, double& set, double& drift) {
  set = drift = std::nan("");
  const double leeway = std::isnan(a.leeway) ? 0.0 : a.leeway;
  if (live.waterFromGround || std::isnan(a.heading) || std::isnan(a.waterSpeed) ||
      std::isnan(a.course) || std::isnan(a.groundSpeed)) {
    return;
  }
  const qw::SinCos l = qw::SinCosDegrees(leeway);
  const double through = a.waterSpeed * live.boatSpeedFactor / l.cos;
  const qw::SinCos w = qw::SinCosDegrees(a.heading + leeway);
  const qw::SinCos g = qw::SinCosDegrees(a.course);
  const double north = a.groundSpeed * g.cos - through * w.cos;
  const double east = a.groundSpeed * g.sin - through * w.sin;
  drift = qw::Magnitude(north, east);
  if (drift > 0) set = qws::CompassDegrees(qw::Atan2Degrees(east, north));
}

Live* qwjs_live_new(double maxAge, double damping, double dampingGap, double variation,
                              int water, int ground, int waterFromGround,
                              const char* calibration) {
  qw::SolveSettings s;
  s.waterFromGround = waterFromGround != 0;
  s.knots = 1.0 / qw::kMetresPerSecondPerKnot;  // Signal K's speeds are m/s
  if (calibration != nullptr && *calibration != '\0' &&
      !qw::ReadCalibration(calibration, s.calibration, g_error)) {
    return nullptr;
  }
  s.damping = damping;
  s.dampingGap = dampingGap;
  s.variation = variation;
  s.water = water != 0;
  s.ground = ground != 0;
  qw::quality::Settings uncertainty;
  if (calibration != nullptr && !qw::quality::ReadQuality(calibration, uncertainty, g_error)) {
    return nullptr;
  }
  const int held = (s.calibration.Any() ? 1 : 0) | (s.calibration.height > 0 ? 2 : 0);
  Live* live = new Live{qw::LiveReader(maxAge, s), s.calibration.boatSpeedFactor,
                        s.waterFromGround, held};
  live->maxAge = maxAge;
  live->uncertainty = uncertainty;
  return live;
}

// How many seconds of readings are kept for a calibration (0: none gathered).
void qwjs_live_keep(Live* live, double seconds) {
  live->keep = seconds;
  if (seconds <= 0) live->rows.clear();
}

// A reading answered (no damping enters what is gathered: the values as read), at `time`
// seconds since 1970.
static void Gather(Live& live, const qw::Answer& a, double time, double arrival) {
  if (live.keep <= 0 || !std::isfinite(time)) return;
  constexpr double kKnots = 1.0 / qw::kMetresPerSecondPerKnot;  // the readings are m/s
  // A clock set back: what was gathered is on another timeline.
  if (!live.rows.empty() && time < live.rows.back()[0]) live.rows.clear();
  const bool heeled = arrival - live.heelArrival <= live.maxAge;
  // With a calibration the answer's heading is the corrected one: the sensor's own is
  // gathered (a true one where fresh, else the magnetic one and the variation), as
  // windspeed --calibrate takes a log without a calibration.
  double heading = a.heading;
  if ((live.calibration & 1) != 0 && !std::isnan(heading)) {
    const bool trueFresh = arrival - live.trueArrival <= live.maxAge;
    heading = trueFresh ? live.trueHeading : a.magneticHeading + a.variation;
  }
  live.rows.push_back({time, heading, a.waterSpeed * kKnots, a.apparentAngle,
                       a.apparentSpeed * kKnots, a.course, a.groundSpeed * kKnots,
                       heeled ? live.heel : std::nan("")});
  while (!live.rows.empty() && live.rows.front()[0] < time - live.keep) live.rows.pop_front();
}

// Text as a JSON string.
static std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}
static std::string Json(double v) {
  if (!std::isfinite(v)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The calibration the gathered readings show, as windspeed --calibrate finds it on the same
// readings (the same function, the same seed): a JSON object with the readings' count and
// span, and either `why` none was found or the calibration file's text, the manoeuvres (time,
// tack or gybe, the true wind before and after as read and corrected, held out or not) and
// the true direction's jump through the held-out ones, as read and corrected.
static std::string g_calibration;
const char* qwjs_live_calibrate(Live* live, const char* source) {
  qw::CalibrationLog log;
  log.dated = true;
  log.knotsPerUnit = 1.0;
  for (const auto& r : live->rows) log.Add(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
  std::string& o = g_calibration;
  o = "{\"readings\":" + std::to_string(log.size());
  if (log.size() > 0) o += ",\"from\":" + Json(log.time.front()) + ",\"to\":" + Json(log.time.back());
  qw::CalibrationFound found;
  std::string why;
  if (!qw::Calibrate(log, 0, found, why)) return (o += ",\"why\":" + Json(why) + "}").c_str();
  o += ",\"toml\":" + Json(found.Toml(source)) + ",\"manoeuvres\":[";
  for (std::size_t i = 0; i < found.manoeuvres.size(); ++i) {
    const qw::Manoeuvre& m = found.manoeuvres[i];
    o += std::string(i ? "," : "") + "{\"time\":" + Json(m.time) + ",\"turn\":" +
         (m.tack ? "\"tack\"" : "\"gybe\"") + ",\"heldOut\":" + (m.heldOut ? "true" : "false") +
         ",\"offset\":" + Json(m.offset) + ",\"read\":[" + Json(m.direction[0]) + "," +
         Json(m.speed[0]) + "," + Json(m.direction[1]) + "," + Json(m.speed[1]) +
         "],\"corrected\":[" + Json(m.correctedDirection[0]) + "," + Json(m.correctedSpeed[0]) +
         "," + Json(m.correctedDirection[1]) + "," + Json(m.correctedSpeed[1]) + "]}";
  }
  o += "],\"heldOut\":" + std::to_string(found.heldOut) + ",\"jump\":[" + Json(found.jump[0]) +
       "," + Json(found.jump[1]) + "],\"steadyJump\":[" + Json(found.steadyJump[0]) + "," +
       Json(found.steadyJump[1]) + "],\"steadyError\":[" + Json(found.steadyError[0]) + "," +
       Json(found.steadyError[1]) + "],\"notes\":[";
  for (std::size_t i = 0; i < found.notes.size(); ++i) o += (i ? "," : "") + Json(found.notes[i]);
  return (o += "]}").c_str();
}

// What the pipeline's calibration holds: 1 any step on, 2 a height for the speeds at 10 m.
int qwjs_live_calibration(const Live* live) { return live->calibration; }

void qwjs_live_free(Live* live) { delete live; }

// An input (qw::Input by number): its value, NaN for none, and its arrival in seconds.
void qwjs_live_set(Live* live, int input, double value, double arrival) {
  if (static_cast<qw::Input>(input) == qw::Input::kHeading) {
    live->trueHeading = value;
    live->trueArrival = std::isfinite(value) ? arrival : -INFINITY;
  }
  if (static_cast<qw::Input>(input) == qw::Input::kHeel) {
    live->heel = value;
    live->heelArrival = std::isfinite(value) ? arrival : -INFINITY;
  }
  live->reader.Set(static_cast<qw::Input>(input), value, arrival);
}

// A part of the apparent wind (0 the angle in degrees, 1 the speed). When a reading is
// complete: its answer at the result buffer (the damped water wind's angle, direction and
// speed; the ground wind's; the causes of each and of the water wind's direction as sets
// of bits; the heading chosen; with a calibration, the corrected apparent wind's angle and
// speed, the leeway, and the damped speeds at 10 m; the the variation in force and, off a magnetic heading alone,
// the direction the wind blows from, magnetic; the current's set and drift), and 1; else 0.
int qwjs_live_apparent(Live* live, int part, double value, double arrival,
                       double source, double stamp) {
  qw::Answer a;
  if (!live->reader.Apparent(part == 0 ? qw::LiveReader::Part::kAngle : qw::LiveReader::Part::kSpeed,
                      value, arrival, source, stamp, a)) {
    return 0;
  }
  const double answer[] = {a.dampedWater.angle,  a.dampedWater.direction,  a.dampedWater.speed,
                           a.dampedGround.angle, a.dampedGround.direction, a.dampedGround.speed,
                           static_cast<double>(a.waterCauses.Bits()),
                           static_cast<double>(a.groundCauses.Bits()),
                           static_cast<double>(a.directionCauses.Bits()), a.heading,
                           a.correctedAngle, a.correctedSpeed, a.leeway, a.water10m, a.ground10m,
                           a.waterSpeed, a.variation, a.magneticDirection, 0, 0};
  for (size_t i = 0; i < sizeof answer / sizeof answer[0]; ++i) g_out[i] = answer[i];
  Current(*live, a, g_out[18], g_out[19]);
  Gather(*live, a, stamp >= 0 ? stamp / 1000.0 : std::nan(""), arrival);
  live->answer = a;
  return 1;
}

// The standard deviations of the last answered reading's true winds, by the library's
// qw_wind_sigma_n from the sensors' sigmas: over the water its FROM direction (degrees) and
// speed (m/s), then over the ground, at the result buffer; NaN where the wind (or its
// direction) answered is NaN. They are the reading's own, as read (the apparent wind before
// any correction, as the command's --reading-flags takes it), beside a damped wind too.
double* qwjs_live_sigma(const Live* live) {
  const qw::Answer& a = live->answer;
  const qw::quality::Settings& u = live->uncertainty;
  // A wind over the ground: the anemometer on the heading (or, without one, the course),
  // the boat moving along its course; and over the water: moving along its heading (its
  // speed needs none: 0 stands in, as the solver takes it).
  auto ground = [&](const qw_wind& w, double& direction, double& speed) {
    const double h = std::isnan(a.heading) ? a.course : a.heading;
    qw_wind_sigma_n(&u.ground, &h, &a.apparentAngle, &a.apparentSpeed, &a.course,
                    &a.groundSpeed, 1, &direction, &speed);
    if (std::isnan(w.speed)) direction = speed = std::nan("");
    if (std::isnan(w.direction)) direction = std::nan("");
  };
  const qw_wind& water = a.dampedWater;
  if (live->waterFromGround) {
    ground(water, g_out[0], g_out[1]);
  } else {
    const double h = std::isnan(a.heading) ? 0.0 : a.heading;
    qw_wind_sigma_n(&u.water, &h, &a.apparentAngle, &a.apparentSpeed, nullptr, &a.waterSpeed, 1,
                    &g_out[0], &g_out[1]);
    if (std::isnan(water.speed)) g_out[0] = g_out[1] = std::nan("");
    if (std::isnan(water.direction)) g_out[0] = std::nan("");
  }
  ground(a.dampedGround, g_out[2], g_out[3]);
  return g_out;
}

// The calibration found (a calibration file's text, as the library writes it) with the keys
// of the one in force (`current`, a calibration file's text) that it does not set, each
// under its section: a height, the heel, the leeway, a deviation table are kept when the
// found one takes the place of the one in force. The found text as it is where either is
// not TOML.
static std::string g_merged;
const char* qwjs_calibration_merge(const char* foundText, const char* currentText) {
  g_merged = foundText;
  toml::parse_result found = toml::parse(std::string_view(foundText));
  toml::parse_result current = toml::parse(std::string_view(currentText));
  if (!found || !current) return g_merged.c_str();
  for (auto&& [section, node] : current.table()) {
    const toml::table* keys = node.as_table();
    if (keys == nullptr) continue;
    const std::string name(section.str());
    std::string missing;
    for (auto&& [key, value] : *keys) {
      if (found.table().at_path(name + "." + std::string(key.str()))) continue;
      std::ostringstream text;
      value.visit([&](auto&& v) { text << v; });
      missing += std::string(key.str()) + " = " + text.str() + "\n";
    }
    if (missing.empty()) continue;
    const std::string header = "[" + name + "]\n";
    std::size_t at = g_merged.compare(0, header.size(), header) == 0 ? 0 : g_merged.find("\n" + header);
    if (at == std::string::npos) {
      if (!g_merged.empty() && g_merged.back() != '\n') g_merged += '\n';
      g_merged += "# Kept from the calibration this one took the place of:\n" + header + missing;
    } else {
      g_merged.insert(at + (at == 0 ? 0 : 1) + header.size(), missing);
    }
  }
  return g_merged.c_str();
}

// ---- Sentences --------------------------------------------------------------------

// The true wind over the water as NMEA 0183 sentences, written as windspeed --nmea writes
// them (the same layouts and the same correctly rounded decimals): MWV T (off the bow,
// 0 to 360), MWD (the direction it blows from, true and magnetic where known, knots and
// m/s) and VWT (0 to 180 off the bow with L or R), each where asked (bits 1, 2, 4 of
// `which`), with the talker `talker` (two characters), the speeds with `decimals`
// decimals. `angle` off the bow and `direction` in degrees (NaN: none, as in a calm),
// `speed` in m/s. Each sentence with its checksum and CR LF; empty where the wind has no
// speed.
static std::string g_sentences;
const char* qwjs_sentences(const char* talker, int which, double angle, double direction,
                           double magneticDirection, double speed, int decimals) {
  using qws::Quantity;
  g_sentences.clear();
  if (!std::isfinite(speed)) return g_sentences.c_str();
  const std::string prefix = std::string("$") + talker;
  std::string s;
  auto emit = [&]() {
    g_sentences += s;
    g_sentences += '*';
    g_sentences += qw::Checksum(std::string_view(s).substr(1));
    g_sentences += "\r\n";
  };
  auto speedIn = [&](qw::SentenceWriter& w, std::size_t field, const qw::SpeedUnit& unit) {
    w.Number(field, qw::ConvertSpeed(speed, qw::kMetrePerSecond, unit), decimals, Quantity::kSpeed);
    w.Char(field + 1, unit.nmea);
  };
  if ((which & 1) != 0) {
    qw::SentenceWriter w(s, prefix, "MWV");
    w.Number(qw::mwv::kAngle, qws::CompassDegrees(angle), 1, Quantity::kDirection);
    w.Char(qw::mwv::kReference, 'T');
    speedIn(w, qw::mwv::kSpeed, qw::kKnot);
    w.Char(qw::mwv::kStatus, 'A');
    emit();
  }
  if ((which & 2) != 0) {
    qw::SentenceWriter w(s, prefix, "MWD");
    w.Number(qw::mwd::kTrue, qws::CompassDegrees(direction), 1, Quantity::kDirection);
    w.Char(qw::mwd::kT, 'T');
    w.Number(qw::mwd::kMagnetic, qws::CompassDegrees(magneticDirection), 1, Quantity::kDirection);
    w.Char(qw::mwd::kM, 'M');
    speedIn(w, qw::mwd::kKnots, qw::kKnot);
    speedIn(w, qw::mwd::kMetres, qw::kMetrePerSecond);
    emit();
  }
  if ((which & 4) != 0) {
    qw::SentenceWriter w(s, prefix, "VWT");
    const double off = qws::OffBowDegrees(angle);
    w.Number(qw::vwt::kAngle, std::fabs(off), 1, Quantity::kSpeed);  // 0 to 180, and a side
    if (!std::isnan(off)) w.Char(qw::vwt::kSide, off < 0 ? 'L' : 'R');
    speedIn(w, qw::vwt::kKnots, qw::kKnot);
    speedIn(w, qw::vwt::kMetres, qw::kMetrePerSecond);
    speedIn(w, qw::vwt::kKilometres, qw::kKilometrePerHour);
    emit();
  }
  return g_sentences.c_str();
}

}  // extern "C"
