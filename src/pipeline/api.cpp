// The pipeline's C API (include/quelvarwind_pipeline.h): a thin adapter over the readers
// (the NMEA engine, the column converter, the merge of several logs), the live reader, the
// calibration and the quality checks. It decides nothing of its own: it moves settings in
// and answers out.
#include "quelvarwind_pipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "columns/column_converter.h"
#include "logs/line_framer.h"
#include "logs/log_kind.h"
#include "logs/log_merge.h"
#include "logs/log_time.h"
#include "logs/time_zone.h"
#include "numeric/correction_layout.h"
#include "numeric/units.h"
#include "pipeline/calibration.h"
#include "pipeline/live.h"
#include "pipeline/setting_text.h"
#include "pipeline/settings.h"
#include "quality/quality.h"
#include "quality/reading_quality.h"
#include "stream/nmea_engine.h"
#include "stream/nmea_sentence.h"

// The C enums are the C++ ones, code for code.
static_assert(QW_SETTINGS == static_cast<int>(qw::kSettings), "settings");
static_assert(QW_SETTING_DAMPING == static_cast<int>(qw::Setting::kDamping) &&
                  QW_SETTING_DAMPING_GAP == static_cast<int>(qw::Setting::kDampingGap) &&
                  QW_SETTING_MAX_AGE == static_cast<int>(qw::Setting::kMaxAge) &&
                  QW_SETTING_CLOCK_JUMP == static_cast<int>(qw::Setting::kClockJump) &&
                  QW_SETTING_VARIATION == static_cast<int>(qw::Setting::kVariation) &&
                  QW_SETTING_TIME == static_cast<int>(qw::Setting::kTime) &&
                  QW_SETTING_AVERAGE == static_cast<int>(qw::Setting::kAverage) &&
                  QW_SETTING_WATER_SPEED == static_cast<int>(qw::Setting::kWaterSpeed) &&
                  QW_SETTING_ANEMOMETER == static_cast<int>(qw::Setting::kAnemometer),
              "setting ids");
static_assert(QW_INPUTS == static_cast<int>(qw::kInputs), "inputs");
static_assert(QW_INPUT_HEADING == static_cast<int>(qw::Input::kHeading) &&
                  QW_INPUT_MAGNETIC_HEADING == static_cast<int>(qw::Input::kMagneticHeading) &&
                  QW_INPUT_LOG_HEADING == static_cast<int>(qw::Input::kLogHeading) &&
                  QW_INPUT_LOG_MAGNETIC_HEADING ==
                      static_cast<int>(qw::Input::kLogMagneticHeading) &&
                  QW_INPUT_VARIATION == static_cast<int>(qw::Input::kVariation) &&
                  QW_INPUT_WATER_SPEED == static_cast<int>(qw::Input::kWaterSpeed) &&
                  QW_INPUT_COURSE == static_cast<int>(qw::Input::kCourse) &&
                  QW_INPUT_GROUND_SPEED == static_cast<int>(qw::Input::kGroundSpeed) &&
                  QW_INPUT_HEEL == static_cast<int>(qw::Input::kHeel) &&
                  QW_INPUT_PITCH == static_cast<int>(qw::Input::kPitch) &&
                  QW_INPUT_LATITUDE == static_cast<int>(qw::Input::kLatitude) &&
                  QW_INPUT_LONGITUDE == static_cast<int>(qw::Input::kLongitude),
              "input ids");
static_assert(QW_ROLES == +qw::kRoles && QW_ROLE_HEADING == +qw::kHeading &&
                  QW_ROLE_SPEED == +qw::kSpeed && QW_ROLE_COURSE == +qw::kCourse &&
                  QW_ROLE_SOG == +qw::kSog && QW_ROLE_WIND_ANGLE == +qw::kWindAngle &&
                  QW_ROLE_WIND_DIR == +qw::kWindDir && QW_ROLE_WIND_SPEED == +qw::kWindSpeed &&
                  QW_ROLE_TIME == +qw::kTime && QW_ROLE_HEEL == +qw::kHeel &&
                  QW_ROLE_PITCH == +qw::kPitch && QW_ROLE_LAT == +qw::kLat &&
                  QW_ROLE_LON == +qw::kLon && QW_ROLE_CLOCK == +qw::kClock,
              "roles");
static_assert(QW_ANSWER_WATER == static_cast<int>(qw::Answers::kWater) &&
                  QW_ANSWER_GROUND == static_cast<int>(qw::Answers::kGround) &&
                  QW_ANSWER_BOTH == static_cast<int>(qw::Answers::kBoth),
              "answers");
static_assert(QW_SHAPE_NUMBER == static_cast<int>(qw::CalibrationShape::kNumber) &&
                  QW_SHAPE_FLAG == static_cast<int>(qw::CalibrationShape::kFlag) &&
                  QW_SHAPE_INCREASING == static_cast<int>(qw::CalibrationShape::kIncreasing) &&
                  QW_SHAPE_PAIRS == static_cast<int>(qw::CalibrationShape::kPairs) &&
                  QW_SHAPE_ROWS == static_cast<int>(qw::CalibrationShape::kRows) &&
                  QW_SHAPE_CORRELATIONS == static_cast<int>(qw::CalibrationShape::kCorrelations),
              "shapes");
#define QW_SAME_CAUSE(c, k) static_cast<int>(qw::Cause::k) == (c)
static_assert(QW_CAUSES == static_cast<int>(qw::Cause::kCount) &&
                  QW_SAME_CAUSE(QW_CAUSE_TIME_MISSING, kTimeMissing) &&
                  QW_SAME_CAUSE(QW_CAUSE_TIME_UNREADABLE, kTimeUnreadable) &&
                  QW_SAME_CAUSE(QW_CAUSE_ANGLE_MISSING, kAngleMissing) &&
                  QW_SAME_CAUSE(QW_CAUSE_ANGLE_UNREADABLE, kAngleUnreadable) &&
                  QW_SAME_CAUSE(QW_CAUSE_SPEED_MISSING, kSpeedMissing) &&
                  QW_SAME_CAUSE(QW_CAUSE_SPEED_UNREADABLE, kSpeedUnreadable) &&
                  QW_SAME_CAUSE(QW_CAUSE_UNKNOWN_UNIT, kUnknownUnit) &&
                  QW_SAME_CAUSE(QW_CAUSE_WATER_SPEED_NOT_SEEN, kWaterSpeedNotSeen) &&
                  QW_SAME_CAUSE(QW_CAUSE_WATER_SPEED_STALE, kWaterSpeedStale) &&
                  QW_SAME_CAUSE(QW_CAUSE_WATER_SPEED_UNREADABLE, kWaterSpeedUnreadable) &&
                  QW_SAME_CAUSE(QW_CAUSE_HEADING_NOT_SEEN, kHeadingNotSeen) &&
                  QW_SAME_CAUSE(QW_CAUSE_HEADING_STALE, kHeadingStale) &&
                  QW_SAME_CAUSE(QW_CAUSE_HEADING_UNREADABLE, kHeadingUnreadable) &&
                  QW_SAME_CAUSE(QW_CAUSE_VARIATION_UNKNOWN, kVariationUnknown) &&
                  QW_SAME_CAUSE(QW_CAUSE_COURSE_NOT_SEEN, kCourseNotSeen) &&
                  QW_SAME_CAUSE(QW_CAUSE_COURSE_STALE, kCourseStale) &&
                  QW_SAME_CAUSE(QW_CAUSE_COURSE_UNREADABLE, kCourseUnreadable) &&
                  QW_SAME_CAUSE(QW_CAUSE_GROUND_SPEED_NOT_SEEN, kGroundSpeedNotSeen) &&
                  QW_SAME_CAUSE(QW_CAUSE_GROUND_SPEED_STALE, kGroundSpeedStale) &&
                  QW_SAME_CAUSE(QW_CAUSE_GROUND_SPEED_UNREADABLE, kGroundSpeedUnreadable) &&
                  QW_SAME_CAUSE(QW_CAUSE_SPEED_OUT_OF_RANGE, kSpeedOutOfRange) &&
                  QW_SAME_CAUSE(QW_CAUSE_ANGLE_OUT_OF_RANGE, kAngleOutOfRange) &&
                  QW_SAME_CAUSE(QW_CAUSE_WATER_SPEED_OUT_OF_RANGE, kWaterSpeedOutOfRange) &&
                  QW_SAME_CAUSE(QW_CAUSE_HEADING_OUT_OF_RANGE, kHeadingOutOfRange) &&
                  QW_SAME_CAUSE(QW_CAUSE_COURSE_OUT_OF_RANGE, kCourseOutOfRange) &&
                  QW_SAME_CAUSE(QW_CAUSE_GROUND_SPEED_OUT_OF_RANGE, kGroundSpeedOutOfRange) &&
                  QW_SAME_CAUSE(QW_CAUSE_HEEL_OUT_OF_RANGE, kHeelOutOfRange),
              "cause codes");
#undef QW_SAME_CAUSE
static_assert(QW_CORRECTION_FIELDS == qw::kCorrectionFields &&
                  QW_CORRECTED_RESULTS == qw::kCorrectedResults,
              "the correction chain's flat layout");

namespace {

constexpr double kNaN = qw::kNoValue;

// Text into a caller's buffer, cut to fit and always ended.
void Put(const std::string& text, char* to, std::size_t size) {
  if (to == nullptr || size == 0) return;
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

std::string Text(const char* s) { return s == nullptr ? std::string() : std::string(s); }

// Metres per second in one unit: 0 (not given) is the knot.
double UnitOf(double metresPerSecond) {
  return metresPerSecond > 0 ? metresPerSecond : qw::kMetresPerSecondPerKnot;
}

// The reading's and the answer's values into the C answer; speeds times `speed`.
void AnswerOf(const qw::Reading* r, const qw::Answer& a, double speed, qw_answer& o) {
  o = qw_answer{};
  const auto wind = [speed](const qw_wind& w) { return qw_wind{w.angle, w.direction, w.speed * speed}; };
  o.time = r != nullptr && r->time.Fresh() ? r->time.value : kNaN;
  o.time_is_utc = r != nullptr && r->timeIsUtc;
  o.line = r != nullptr ? r->line : 0;
  o.sensor = r != nullptr ? r->sensor : 0;
  for (std::size_t i = 0; i < qw::kInputs; ++i) {
    o.input[i] = r != nullptr && r->inputs[i].Fresh() ? r->inputs[i].value : kNaN;
  }
  o.input[QW_INPUT_WATER_SPEED] *= speed;
  o.input[QW_INPUT_GROUND_SPEED] *= speed;
  o.water = wind(a.water);
  o.ground = wind(a.ground);
  o.damped_water = wind(a.dampedWater);
  o.damped_ground = wind(a.dampedGround);
  o.magnetic_direction = a.magneticDirection;
  o.heading = a.heading;
  o.magnetic_heading = a.magneticHeading;
  o.variation = a.variation;
  o.water_speed = a.waterSpeed * speed;
  o.course = a.course;
  o.ground_speed = a.groundSpeed * speed;
  o.apparent_angle = a.apparentAngle;
  o.apparent_speed = a.apparentSpeed * speed;
  o.corrected_angle = a.correctedAngle;
  o.corrected_speed = a.correctedSpeed * speed;
  o.leeway = a.leeway;
  o.water_10m = a.water10m * speed;
  o.ground_10m = a.ground10m * speed;
  o.water_causes = a.waterCauses.Bits();
  o.ground_causes = a.groundCauses.Bits();
  o.direction_causes = a.directionCauses.Bits();
  o.qc = kNaN;
  for (double& s : o.sigma) s = kNaN;
}

// A text into a caller's buffer as snprintf writes it: its whole length.
std::size_t Written(const std::string& text, char* out, std::size_t size) {
  Put(text, out, size);
  return text.size();
}

// A reading without a wind counted by each of its causes: its set bits only, as a log of
// many rows often lacks the same wind in every row.
void CountCauses(unsigned bits, unsigned long& without, unsigned long* by) {
  if (bits == 0) return;
  ++without;
  for (; bits != 0; bits &= bits - 1) {
#if defined(__GNUC__)
    ++by[__builtin_ctz(bits)];
#else
    int c = 0;
    while ((bits & (1u << c)) == 0) ++c;
    ++by[c];
#endif
  }
}

// The answers' columns, and each one's value.
constexpr int kN = QW_TABLE_NMEA, kC = QW_TABLE_COLUMNS, kQ = QW_TABLE_QUALITY;
struct Column {
  qw_answer_column column;
  double (*value)(const qw_answer&);
};
const Column kColumns[] = {
    {{"time", kN}, [](const qw_answer& a) { return a.time; }},
    {{"line", kN}, [](const qw_answer& a) { return static_cast<double>(a.line); }},
    {{"heading", kN}, [](const qw_answer& a) { return a.heading; }},
    {{"magnetic_heading", kN}, [](const qw_answer& a) { return a.magnetic_heading; }},
    {{"stw", kN}, [](const qw_answer& a) { return a.water_speed; }},
    {{"cog", kN}, [](const qw_answer& a) { return a.course; }},
    {{"sog", kN}, [](const qw_answer& a) { return a.ground_speed; }},
    {{"awa", kN}, [](const qw_answer& a) { return a.apparent_angle; }},
    {{"aws", kN}, [](const qw_answer& a) { return a.apparent_speed; }},
    {{"true_angle", kN | kC}, [](const qw_answer& a) { return a.damped_water.angle; }},
    {{"true_dir", kN | kC}, [](const qw_answer& a) { return a.damped_water.direction; }},
    {{"true_speed", kN | kC}, [](const qw_answer& a) { return a.damped_water.speed; }},
    {{"ground_dir", kN | kC}, [](const qw_answer& a) { return a.damped_ground.direction; }},
    {{"ground_speed", kN | kC}, [](const qw_answer& a) { return a.damped_ground.speed; }},
    {{"apparent_angle", kN | kC}, [](const qw_answer& a) { return a.corrected_angle; }},
    {{"apparent_speed", kN | kC}, [](const qw_answer& a) { return a.corrected_speed; }},
    {{"true_speed_10m", kN | kC}, [](const qw_answer& a) { return a.water_10m; }},
    {{"ground_speed_10m", kN | kC}, [](const qw_answer& a) { return a.ground_10m; }},
    {{"lat", kN}, [](const qw_answer& a) { return a.input[QW_INPUT_LATITUDE]; }},
    {{"lon", kN}, [](const qw_answer& a) { return a.input[QW_INPUT_LONGITUDE]; }},
    {{"heel", kN}, [](const qw_answer& a) { return a.input[QW_INPUT_HEEL]; }},
    {{"log", kN}, [](const qw_answer& a) { return static_cast<double>(a.log); }},
    {{"sensor", kN}, [](const qw_answer& a) { return static_cast<double>(a.sensor); }},
    {{"true_dir_sigma", kQ}, [](const qw_answer& a) { return a.sigma[0]; }},
    {{"true_speed_sigma", kQ}, [](const qw_answer& a) { return a.sigma[1]; }},
    {{"ground_dir_sigma", kQ}, [](const qw_answer& a) { return a.sigma[2]; }},
    {{"ground_speed_sigma", kQ}, [](const qw_answer& a) { return a.sigma[3]; }},
    {{"qc", kQ}, [](const qw_answer& a) { return a.qc; }},
    // The column reader's own time and line (its table has them apart from the results).
    {{"time", kC}, [](const qw_answer& a) { return a.time; }},
    {{"line", kC}, [](const qw_answer& a) { return static_cast<double>(a.line); }},
};
constexpr std::size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

}  // namespace

// A column reader's row written straight into the table it fills (qw_table_attach).
static void SinkRow(qw_table* table, qw_reader& reader, const qw::ColumnRow& row,
                    const qw::Answer& a);

struct qw_calibration {
  std::string text;  // as given: the quality sections are read from it when asked for
  qw::Calibration steps;
};

struct qw_live {
  qw::LiveReader reader;
  double speed;  // the answers' speeds are the values' own
  std::array<std::vector<double>, 8> kept;  // the kept readings as columns, as lent out
  qw::quality::Settings quality;  // the sensors' sigmas
  double metresPerSecond;         // in one unit of the values
  bool waterFromGround;
};

// One reader of any kind: the answers queue until taken; with quality flags, until their
// flags are decided.
struct qw_reader : qw::FramedLines, qw::LineProblems {
  enum class Kind { kNmea, kColumns, kMerged } kind;
  explicit qw_reader(Kind k) : kind(k) {}

  qw::Calibration calibration;
  std::unique_ptr<qw::NmeaEngine> engine;
  std::unique_ptr<qw::LogMerge> merge;
  std::vector<std::string> logs;
  qw::ColumnOptions columnOptions;
  std::unique_ptr<qw::ColumnConverter> converter;
  std::unique_ptr<qw::LineFramer> framer;
  bool write = false;
  double speed = 1;  // the answers' unit in the reader's
  double metresPerSecond = qw::kMetresPerSecondPerKnot;
  double arrival = kNaN;

  std::string out, lentOut, scratch, held;
  struct Entry {
    qw_answer answer;
    bool ready = true;
    std::size_t firstField = 0, fieldCount = 0;  // a column reader's row's fields, in `spans`
  };
  std::deque<Entry> queue;
  // The answers ready, each handed to `take` (at most `max`), their fields lent until the
  // next call; how many.
  template <typename Take>
  std::size_t Hand(std::size_t max, Take take) {
    ReturnFields();
    std::size_t n = 0, fields = 0;
    for (; n < max && n < queue.size() && queue[n].ready; ++n) fields += queue[n].fieldCount;
    lentFields.resize(fields);
    lentSizes.resize(fields);
    for (std::size_t i = 0, at = 0; i < n; ++i) {
      Entry& e = queue.front();
      e.answer.fields = e.fieldCount;
      e.answer.field = lentFields.data() + at;
      e.answer.field_size = lentSizes.data() + at;
      for (std::size_t f = 0; f < e.fieldCount; ++f, ++at) {
        lentFields[at] = arena.data() + spans[e.firstField + f].first;
        lentSizes[at] = spans[e.firstField + f].second;
      }
      take(e.answer);
      queue.pop_front();
      ++taken;
    }
    return n;
  }
  // The fields of the rows queued and lent, one arena for all; what the answers lent point
  // at.
  std::string arena;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and size in the arena
  std::vector<const char*> lentFields;
  std::vector<std::size_t> lentSizes;
  unsigned long long taken = 0;  // answers taken (rows before the queue's first)
  std::deque<std::pair<unsigned long, std::string>> problems;
  std::string lentProblem;
  qw_counts counts{};
  std::vector<std::string> notes;

  // Quality: the limits and sigmas, each anemometer's tests and the rows waiting for them.
  bool withQuality = false;
  qw::quality::Settings quality;
  std::vector<std::unique_ptr<qw::quality::SensorChecks>> checks;
  std::vector<std::deque<unsigned long long>> waiting;

  void Line(std::string_view text, std::string_view ending) override {
    engine->Line(text, ending, arrival, write ? out : scratch);
    scratch.clear();
  }
  void LongLinePiece(std::string_view bytes) override {
    if (write) out.append(bytes.data(), bytes.size());
  }
  void LongLineEnd(std::string_view ending) override {
    if (write) out.append(ending.data(), ending.size());
    engine->LongLine();
  }
  void Problem(unsigned long line, const std::string& what) override {
    problems.emplace_back(line, what);
  }

  void Count(const qw_answer& a) {
    ++counts.readings;
    CountCauses(a.water_causes, counts.without_water, counts.water_by);
    CountCauses(a.ground_causes, counts.without_ground, counts.ground_by);
    CountCauses(a.direction_causes, counts.without_direction, counts.direction_by);
  }
  // The table a column reader writes its rows into (none: they queue as answers), and the
  // one answer each row is made into for it.
  qw_table* sink = nullptr;
  qw_answer sinkAnswer{};

  void AddReading(const qw::Reading& r, const qw::Answer& a) {
    const unsigned long long row = taken + queue.size();
    Entry& e = queue.emplace_back();
    AnswerOf(&r, a, speed, e.answer);
    e.ready = true;
    e.answer.log = engine->LineLog();
    Count(e.answer);
    const bool tested = withQuality && r.time.Fresh() && qw::quality::HasWind(a);
    if (withQuality) {
      e.answer.qc = !r.time.Fresh() ? qw::quality::kNotEvaluated : qw::quality::kMissing;
      if (tested) {
        const qw::quality::ReadingSigmas sd = qw::quality::SigmasOf(quality, r, a);
        const double sigma[4] = {sd.waterDirection, sd.waterSpeed / metresPerSecond,
                                 sd.groundDirection, sd.groundSpeed / metresPerSecond};
        std::copy(sigma, sigma + 4, e.answer.sigma);
      }
      e.ready = !tested;
    }
    if (!tested) return;
    while (checks.size() <= r.sensor) {
      checks.push_back(std::make_unique<qw::quality::SensorChecks>(
          quality.For(engine->Sensors()[checks.size()]), quality.navigationMaxAge));
      waiting.emplace_back();
    }
    waiting[r.sensor].push_back(row);
    checks[r.sensor]->Add(qw::quality::ObservationOf(r, a));
    Decided(r.sensor);
  }
  void Decided(std::size_t sensor) {
    while (checks[sensor]->Ready()) {
      const qw::quality::Flags f = checks[sensor]->Pop();
      Entry& e = queue[static_cast<std::size_t>(waiting[sensor].front() - taken)];
      waiting[sensor].pop_front();
      e.answer.flag = f.Letter();
      e.answer.qc = f.code;
      e.answer.failed = f.failed;
      e.ready = true;
    }
  }

  void AddRow(const qw::ColumnRow& row, const qw::Answer& a) {
    if (sink != nullptr) return SinkRow(sink, *this, row, a);
    Entry& e = queue.emplace_back();
    AnswerOf(&row.reading, a, 1.0, e.answer);
    e.ready = true;
    e.firstField = spans.size();
    Count(e.answer);
    // The row's fields up to the width, and any that are not empty beyond it.
    const std::vector<std::string_view>& raw = *row.fields;
    std::size_t count = raw.size();
    std::string_view value;
    while (count > converter->reader().Width() &&
           qw::FieldValue(raw[count - 1], scratch, value) && value.empty()) {
      --count;
    }
    for (std::size_t c = 0; c < count; ++c) {
      if (!qw::FieldValue(raw[c], scratch, value)) value = raw[c];  // text after a quote
      spans.emplace_back(arena.size(), value.size());
      arena.append(value.data(), value.size());
    }
    e.fieldCount = count;
  }

  // What was lent out last goes: the caller has had it.
  void Return() {
    lentOut.clear();
    ReturnFields();
  }
  void ReturnFields() {
    if (!queue.empty()) return;  // their fields are still wanted
    arena.clear();
    spans.clear();
  }

  void Drain() {
    qw::LogMerge::Line line;
    while (merge->Next(line)) {
      engine->From(line.log, line.number);
      engine->Line(line.text, line.ending, qw::kNoValue, write ? out : scratch);
      scratch.clear();
    }
  }
};

namespace {

qw::SettingNames NamesOf(const char* const* given) {
  qw::SettingNames names = qw::kSettingKeys;
  if (given == nullptr) return names;
  for (std::size_t i = 0; i < qw::kSettings; ++i) {
    if (given[i] != nullptr) names[i] = given[i];
  }
  return names;
}

qw_reader* NmeaReader(qw_reader::Kind kind, const qw_settings* settings,
                      const qw_calibration* calibration, const qw_nmea_options* given,
                      std::vector<std::string> logs, char* error, std::size_t errorSize) {
  const qw_settings s = settings != nullptr ? *settings : qw_settings_default();
  const qw_nmea_options o = given != nullptr ? *given : qw_nmea_options_default();
  auto r = std::make_unique<qw_reader>(kind);
  if (calibration != nullptr) r->calibration = calibration->steps;
  if (o.quality != 0) {
    std::string why;
    if (!qw::quality::ReadQuality(calibration != nullptr ? calibration->text : std::string(),
                                  r->quality, why)) {
      Put(why, error, errorSize);
      return nullptr;
    }
    r->withQuality = true;
  }
  qw::NmeaEngineOptions e;
  if (o.talker != nullptr) e.talker = o.talker;
  e.replace = o.replace != 0;
  e.answers = static_cast<qw::Answers>(o.answers);
  e.maxAge = s.max_age;
  e.clockJump = qw::FollowMaxAge(s.clock_jump, s.max_age);
  e.liveInput = o.live_input != 0;
  e.solve.calibration = r->calibration;
  e.solve.variation = s.variation;
  e.solve.waterFromGround = s.water_from_ground != 0;
  e.solve.damping = s.damping;
  e.solve.dampingGap = qw::FollowMaxAge(s.damping_gap, s.max_age);
  e.write = o.write != 0;
  e.logs = logs;
  e.rangeTested = r->withQuality;  // readings beyond range to the range test, not refused
  e.anemometer = Text(s.anemometer);
  e.headingSource = Text(o.heading_source);
  e.courseSource = Text(o.course_source);
  e.speedSource = Text(o.speed_source);
  r->write = o.write != 0;
  r->metresPerSecond = UnitOf(o.speed_unit);
  r->speed = qw::kMetresPerSecondPerKnot / r->metresPerSecond;
  r->engine = std::make_unique<qw::NmeaEngine>(e);
  qw_reader* reader = r.get();
  r->engine->OnReading([reader](const qw::Reading& rd, const qw::Answer& a) { reader->AddReading(rd, a); });
  if (kind == qw_reader::Kind::kMerged) {
    r->logs = std::move(logs);
    r->merge = std::make_unique<qw::LogMerge>(r->logs.size(), qw::ReadLineStamp);
  } else {
    r->framer = std::make_unique<qw::LineFramer>(*r);
  }
  return r.release();
}

}  // namespace

extern "C" {

const qw_setting_info* qw_setting(int id) {
  static const auto table = [] {
    std::vector<qw_setting_info> rows(qw::kSettings);
    for (std::size_t i = 0; i < qw::kSettings; ++i) {
      const qw::Range& range = qw::kSecondsRange[i];
      const bool numeric = range.low != range.high;
      rows[i] = {qw::kSettingKeys[i].data(), qw::kSettingDefaults[i],
                 numeric ? range.low : kNaN, numeric ? range.high : kNaN,
                 qw::kSettingUnits[i].data(), qw::kSettingHelp[i].data(), numeric ? 1 : 0};
    }
    return rows;
  }();
  if (id < 0 || id >= QW_SETTINGS) return nullptr;
  return &table[static_cast<std::size_t>(id)];
}

qw_settings qw_settings_default(void) {
  qw_settings s;
  s.damping = qw::kSettingDefaults[QW_SETTING_DAMPING];
  s.damping_gap = qw::kSettingDefaults[QW_SETTING_DAMPING_GAP];
  s.max_age = qw::kSettingDefaults[QW_SETTING_MAX_AGE];
  s.clock_jump = qw::kSettingDefaults[QW_SETTING_CLOCK_JUMP];
  s.variation = qw::kSettingDefaults[QW_SETTING_VARIATION];
  s.average = qw::kSettingDefaults[QW_SETTING_AVERAGE];
  s.water_from_ground = 0;
  s.anemometer = nullptr;
  return s;
}

int qw_setting_holds(int id, double value) {
  const qw_setting_info* s = qw_setting(id);
  return s != nullptr && s->numeric != 0 && value >= s->low && value <= s->high ? 1 : 0;
}

qw_calibration* qw_calibration_new(const char* text, size_t length, char* error,
                                   size_t error_size) {
  auto c = std::make_unique<qw_calibration>();
  if (text != nullptr) c->text.assign(text, length);
  std::string why;
  if (!c->text.empty() && !qw::ReadCalibration(c->text, c->steps, why)) {
    Put(why, error, error_size);
    return nullptr;
  }
  return c.release();
}

void qw_calibration_free(qw_calibration* calibration) { delete calibration; }

int qw_calibration_any(const qw_calibration* c) { return c != nullptr && c->steps.Any(); }

int qw_calibration_has_height(const qw_calibration* c) {
  return c != nullptr && c->steps.height > 0;
}

qw_corrections qw_calibration_corrections(const qw_calibration* c, double knots) {
  if (c == nullptr) {
    qw_corrections none;
    qw_corrections_init(&none);
    return none;
  }
  return c->steps.Corrections(knots);
}

qw_corrected qw_calibration_solve(const qw_calibration* c, const qw_reading* reading) {
  const qw_corrections corrections = qw_calibration_corrections(c, 1.0);
  qw_reading r = *reading;
  if (c != nullptr && c->steps.heelInvert) r.heel = -r.heel;
  return qw_solve_corrected(&corrections, &r);
}

int qw_calibration_quality(const qw_calibration* c, char* error, size_t error_size) {
  qw::quality::Settings settings;
  std::string why;
  if (qw::quality::ReadQuality(c != nullptr ? c->text : std::string(), settings, why)) return 1;
  Put(why, error, error_size);
  return 0;
}

const qw_calibration_key* qw_calibration_key_at(size_t n) {
  static const auto table = [] {
    std::vector<qw_calibration_key> rows;
    for (const qw::CalibrationKey& k : qw::kCalibrationKeys) {
      rows.push_back({k.section.data(), k.name.data(), static_cast<int>(k.shape), k.low, k.high,
                      k.unit.data(), k.help.data()});
    }
    return rows;
  }();
  return n < table.size() ? &table[n] : nullptr;
}

const char* qw_calibration_section_name(size_t n) {
  constexpr std::size_t count = sizeof qw::kCalibrationSections / sizeof qw::kCalibrationSections[0];
  return n < count ? qw::kCalibrationSections[n].name.data() : nullptr;
}

const char* qw_calibration_section_title(size_t n) {
  constexpr std::size_t count = sizeof qw::kCalibrationSections / sizeof qw::kCalibrationSections[0];
  return n < count ? qw::kCalibrationSections[n].title.data() : nullptr;
}

size_t qw_calibration_merge(const char* found, size_t found_length, const char* current,
                            size_t current_length, char* out, size_t out_size) {
  return Written(qw::MergeCalibration(std::string_view(found, found_length),
                                      std::string_view(current, current_length)),
                 out, out_size);
}

void qw_solve_flat(const double* values, double* results) {
  const qw_corrections c = qw::CorrectionsAt(values);
  const qw_reading r = qw::ReadingAt(values);
  qw::ResultsOf(qw_solve_corrected(&c, &r), results);
}

const char* qw_cause_words(int cause) {
  if (cause < 0 || cause >= QW_CAUSES) return nullptr;
  return qw::CauseWords(static_cast<qw::Cause>(cause));
}

const char* qw_input_name(int input) {
  return input >= 0 && input < QW_INPUTS ? qw::kInputNames[input] : nullptr;
}

const char* qw_role_name(int role) {
  return role >= 0 && role < QW_ROLES ? qw::kRoleNames[role] : nullptr;
}

const char* qw_quality_test_name(size_t n) {
  return n < qw::quality::kTests ? qw::quality::kNames[n] : nullptr;
}

const char* qw_quality_failed_names(unsigned failed) {
  static const auto table = [] {
    std::vector<std::string> names(std::size_t{1} << qw::quality::kTests);
    for (std::size_t mask = 0; mask < names.size(); ++mask) {
      for (std::size_t t = 0; t < qw::quality::kTests; ++t) {
        if ((mask & (std::size_t{1} << t)) == 0) continue;
        if (!names[mask].empty()) names[mask] += '+';
        names[mask] += qw::quality::kNames[t];
      }
    }
    return names;
  }();
  return table[failed & (table.size() - 1)].c_str();
}

const qw_answer_column* qw_answer_column_at(size_t n) {
  return n < kColumnCount ? &kColumns[n].column : nullptr;
}

double qw_answer_value(const qw_answer* answer, size_t n) {
  return n < kColumnCount ? kColumns[n].value(*answer) : kNaN;
}

void qw_calibration_solve_n(const qw_calibration* c, size_t n, const double* const* in,
                            double* const* out) {
  const qw_corrections corrections = qw_calibration_corrections(c, 1.0);
  const bool invert = c != nullptr && c->steps.heelInvert;
  for (std::size_t i = 0; i < n; ++i) {
    const qw_reading r{in[0][i], in[1][i], in[2][i], in[3][i], in[4][i], in[5][i], in[6][i],
                       invert ? -in[7][i] : in[7][i], kNaN};
    const qw_corrected got = qw_solve_corrected(&corrections, &r);
    const double row[6] = {got.water.angle,  got.water.direction,  got.water.speed,
                           got.ground.angle, got.ground.direction, got.ground.speed};
    for (std::size_t k = 0; k < 6; ++k) out[k][i] = row[k];
  }
}

int qw_read_variation(const char* text, size_t size, double* degrees) {
  double d = 0;
  if (!qw::ReadVariationText(std::string_view(text, size), d)) return 0;
  if (degrees != nullptr) *degrees = d;
  return 1;
}

const char* qw_variation_words(void) { return qw::kVariationWords.data(); }

int qw_is_time_offset(const char* text, size_t size) {
  qw::TimeZone zone;
  return qw::TimeZone::FromOffset(std::string_view(text, size), zone) ? 1 : 0;
}

int qw_is_zone_name(const char* text, size_t size) {
  return qw::TimeZone::PlausibleName(std::string_view(text, size)) ? 1 : 0;
}

size_t qw_log_kind_head(void) { return qw::kLogKindHead; }

int qw_looks_like_nmea(const char* head, size_t size) {
  return qw::LooksLikeNmea(std::string_view(head, size)) ? 1 : 0;
}

size_t qw_nmea_true_wind(const char* talker, int which, double angle, double direction,
                         double magnetic_direction, double speed, int decimals, char* out,
                         size_t out_size) {
  return Written(qw::TrueWindSentences(Text(talker), which, angle, direction, magnetic_direction,
                                       speed, decimals),
                 out, out_size);
}

qw_nmea_options qw_nmea_options_default(void) {
  qw_nmea_options o{};
  o.answers = QW_ANSWER_WATER;
  return o;
}

qw_column_options qw_column_options_default(void) {
  qw_column_options o{};
  o.decimals = -1;
  return o;
}

qw_reader* qw_reader_nmea(const qw_settings* settings, const qw_calibration* calibration,
                          const qw_nmea_options* options, char* error, size_t error_size) {
  return NmeaReader(qw_reader::Kind::kNmea, settings, calibration, options, {}, error,
                    error_size);
}

qw_reader* qw_reader_merged(const qw_settings* settings, const qw_calibration* calibration,
                            const qw_nmea_options* options, const char* const* names,
                            size_t logs, char* error, size_t error_size) {
  std::vector<std::string> given;
  for (std::size_t i = 0; i < logs; ++i) given.push_back(Text(names[i]));
  return NmeaReader(qw_reader::Kind::kMerged, settings, calibration, options, std::move(given),
                    error, error_size);
}

qw_reader* qw_reader_columns(const qw_settings* settings, const qw_calibration* calibration,
                             const qw_column_options* given, char* error, size_t error_size) {
  const qw_settings s = settings != nullptr ? *settings : qw_settings_default();
  const qw_column_options o = given != nullptr ? *given : qw_column_options_default();
  auto r = std::make_unique<qw_reader>(qw_reader::Kind::kColumns);
  qw::ColumnOptions& c = r->columnOptions;
  if (calibration != nullptr) c.calibration = calibration->steps;
  const std::string format = Text(o.time_format);
  if (!format.empty()) {
    const std::string problem = qw::CheckTimeFormat(format);
    if (!problem.empty()) {
      Put("time_format: " + problem, error, error_size);
      return nullptr;
    }
    c.timeFormat = format;
  }
  const std::string zone = Text(o.time_zone);
  const std::string_view zoneFile =
      o.zone_file != nullptr ? std::string_view(o.zone_file, o.zone_file_size) : std::string_view();
  if (!zone.empty() && !qw::TimeZone::FromOffset(zone, c.timeZone) &&
      !qw::TimeZone::FromTzif(zoneFile, c.timeZone)) {
    Put("time_zone: " + zone + " is neither an offset (+02:00) nor a zone of the zone database",
        error, error_size);
    return nullptr;
  }
  qw::Column* roles[QW_ROLES] = {&c.heading, &c.speed,   &c.course, &c.sog,  &c.windAngle,
                                 &c.windDir, &c.windSpeed, &c.time, &c.heel, &c.pitch,
                                 &c.lat,     &c.lon,     &c.clock};
  for (int i = 0; i < QW_ROLES; ++i) {
    if (o.column[i] != nullptr) *roles[i] = qw::Column(std::string(o.column[i]));
  }
  c.boatUnit = UnitOf(o.boat_unit);
  c.windUnit = UnitOf(o.wind_unit);
  c.windUnitGiven = o.wind_unit_given != 0;
  c.delimiter = o.delimiter;
  c.decimalComma = o.decimal_comma != 0;
  c.decimals = o.decimals;
  c.damping = s.damping;
  c.dampingGap = qw::FollowMaxAge(s.damping_gap, s.max_age);
  c.average = s.average;
  r->write = o.write != 0;
  r->converter = std::make_unique<qw::ColumnConverter>(r->columnOptions, r->out, *r);
  qw_reader* reader = r.get();
  r->converter->OnRow([reader](const qw::ColumnRow& row, const qw::Answer& a) { reader->AddRow(row, a); },
                      r->write);
  r->framer = std::make_unique<qw::LineFramer>(r->converter->Lines());
  return r.release();
}

void qw_reader_free(qw_reader* reader) { delete reader; }

void qw_reader_feed(qw_reader* reader, const char* bytes, size_t size) {
  qw_reader_feed_at(reader, bytes, size, qw::kNoValue);
}

void qw_reader_feed_at(qw_reader* reader, const char* bytes, size_t size, double arrival) {
  reader->Return();
  reader->arrival = arrival;
  if (reader->framer != nullptr) reader->framer->Feed(std::string_view(bytes, size));
}

long qw_reader_wanted(const qw_reader* reader) {
  if (reader->merge == nullptr) return -1;
  const std::size_t w = reader->merge->Wanted();
  return w == qw::LogMerge::kNone ? -1 : static_cast<long>(w);
}

void qw_reader_feed_log(qw_reader* reader, size_t log, const char* bytes, size_t size) {
  reader->Return();
  if (reader->merge == nullptr || log >= reader->logs.size()) return;
  reader->merge->Feed(log, std::string_view(bytes, size));
  reader->Drain();
}

void qw_reader_end_log(qw_reader* reader, size_t log) {
  reader->Return();
  if (reader->merge == nullptr || log >= reader->logs.size()) return;
  reader->merge->End(log);
  reader->Drain();
}

size_t qw_reader_take(qw_reader* reader, qw_answer* out, size_t max) {
  return reader->Hand(max, [&out](const qw_answer& a) { *out++ = a; });
}

const char* qw_reader_output(qw_reader* reader, size_t* size) {
  reader->lentOut.swap(reader->out);
  reader->out.clear();
  if (size != nullptr) *size = reader->lentOut.size();
  return reader->lentOut.c_str();
}

int qw_reader_problem(qw_reader* reader, unsigned long* line, const char** text) {
  if (reader->problems.empty()) return 0;
  reader->lentProblem = std::move(reader->problems.front().second);
  if (line != nullptr) *line = reader->problems.front().first;
  reader->problems.pop_front();
  if (text != nullptr) *text = reader->lentProblem.c_str();
  return 1;
}

int qw_reader_finish(qw_reader* reader, const char* const* setting_names, char* error,
                     size_t error_size) {
  reader->Return();
  const qw::SettingNames names = NamesOf(setting_names);
  reader->notes.clear();
  if (reader->converter != nullptr) {
    reader->framer->Finish();
    const std::string why = reader->converter->Unreadable();
    if (!why.empty()) {
      Put(why, error, error_size);
      return 0;
    }
    reader->converter->Finish();
    reader->notes = reader->converter->Notes(names);
    return 1;
  }
  if (reader->merge != nullptr) {
    if (reader->merge->Unstamped() != qw::LogMerge::kNone) {
      Put(reader->logs[reader->merge->Unstamped()] + ": " + qw::LogMerge::UnstampedWords(),
          error, error_size);
      return 0;
    }
  } else {
    reader->framer->Finish();
  }
  // The lines held before the log's first time are read as of that time.
  reader->engine->Finish(reader->write ? reader->out : reader->scratch);
  reader->scratch.clear();
  for (std::size_t i = 0; i < reader->checks.size(); ++i) {
    if (reader->checks[i] == nullptr) continue;
    reader->checks[i]->Finish();
    reader->Decided(i);
  }
  for (qw_reader::Entry& e : reader->queue) e.ready = true;  // none is waiting for more
  if (reader->merge != nullptr) reader->notes = reader->merge->Notes(reader->logs);
  for (const std::string& note : reader->engine->Notes(names)) reader->notes.push_back(note);
  return 1;
}

const char* qw_reader_note(const qw_reader* reader, size_t n) {
  return n < reader->notes.size() ? reader->notes[n].c_str() : nullptr;
}

qw_counts qw_reader_counts(const qw_reader* reader) { return reader->counts; }

int qw_reader_dated(const qw_reader* reader) {
  if (reader->engine != nullptr) return reader->engine->Dated() ? 1 : 0;
  return reader->converter->reader().Dated() ? 1 : 0;
}

double qw_reader_date_shift(const qw_reader* reader) {
  return reader->engine != nullptr ? reader->engine->DateShift() : 0.0;
}

const char* qw_reader_sensor(const qw_reader* reader, size_t n) {
  if (reader->engine == nullptr) return n == 0 ? "" : nullptr;
  const std::vector<std::string>& sensors = reader->engine->Sensors();
  return n < sensors.size() ? sensors[n].c_str() : nullptr;
}

const char* qw_reader_header(const qw_reader* reader, size_t n) {
  if (reader->converter == nullptr) return nullptr;
  const std::vector<std::string>& names = reader->converter->reader().HeaderNames();
  return n < names.size() ? names[n].c_str() : nullptr;
}

char qw_reader_delimiter(const qw_reader* reader) {
  return reader->converter != nullptr ? reader->converter->reader().Delimiter() : '\0';
}

int qw_reader_number(const qw_reader* reader, const char* text, size_t size, double* value) {
  if (reader->converter == nullptr) return 0;
  double v = kNaN;
  if (!reader->converter->reader().ReadNumber(std::string_view(text, size), v)) return 0;
  if (value != nullptr) *value = v;
  return 1;
}

}  // extern "C"

struct qw_fields {
  // A column's numbers while it holds only numbers; from the row it turned to text, every
  // row's text (the rows before read back from the rows as kept).
  struct Column {
    bool numeric = true;
    std::vector<double> numbers;
    std::string text;
    std::vector<std::size_t> ends;  // each row's end in text, once it is text
  };
  std::vector<Column> columns;
  std::size_t rows = 0;
  // Every row's fields, each its size (a base-128 number) and its bytes, and where each
  // row starts.
  // (The bytes are written in place: `kept` is room, its first `keptSize` bytes the rows'.)
  std::string kept;
  std::size_t keptSize = 0;
  std::vector<std::size_t> starts;

  std::string_view Field(std::size_t row, std::size_t column) const {
    std::size_t at = starts[row];
    const std::size_t end = row + 1 < starts.size() ? starts[row + 1] : keptSize;
    for (std::size_t c = 0; at < end; ++c) {
      std::size_t size = 0;
      for (int shift = 0;; shift += 7) {
        const unsigned char byte = static_cast<unsigned char>(kept[at++]);
        size |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) break;
      }
      if (c == column) return std::string_view(kept).substr(at, size);
      at += size;
    }
    return {};  // a row short of the column: empty in it
  }

  // A row of `count` fields, `fieldAt(c)` each (valid until it is called again): kept, and
  // each column's number or text taken from what was kept.
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // this row's, in `kept`
  template <typename FieldAt>
  void Add(const qw_reader* reader, std::size_t count, FieldAt fieldAt) {
    if (columns.size() < count) {  // a column no row before had: empty in them
      const std::size_t old = columns.size();
      columns.resize(count);
      for (std::size_t c = old; c < columns.size(); ++c) columns[c].numbers.assign(rows, kNaN);
    }
    starts.push_back(keptSize);
    if (spans.size() < count) spans.resize(count);
    for (std::size_t c = 0; c < count; ++c) {
      const std::string_view field = fieldAt(c);
      std::size_t size = field.size();
      if (kept.size() < keptSize + size + 10) {
        kept.resize(std::max(kept.size() * 2, keptSize + size + 4096));
      }
      char* to = &kept[keptSize];
      do {
        *to++ = static_cast<char>((size & 0x7f) | (size > 0x7f ? 0x80 : 0));
        size >>= 7;
      } while (size > 0);
      if (!field.empty()) std::memcpy(to, field.data(), field.size());
      spans[c] = {static_cast<std::size_t>(to - kept.data()), field.size()};
      keptSize = spans[c].first + field.size();
    }
    const qw::ColumnReader* numbers =
        reader != nullptr && reader->converter != nullptr ? &reader->converter->reader() : nullptr;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      Column& column = columns[c];
      const std::size_t size = c < count ? spans[c].second : 0;
      const char* text = size > 0 ? kept.data() + spans[c].first : "";
      double v = kNaN;
      if (column.numeric &&
          (size == 0 || (numbers != nullptr && numbers->ReadNumber({text, size}, v)))) {
        column.numbers.push_back(v);
        continue;
      }
      if (column.numeric) {  // text from this row on: the rows before as they were
        column.numeric = false;
        std::vector<double>().swap(column.numbers);
        for (std::size_t row = 0; row < rows; ++row) {
          const std::string_view before = Field(row, c);
          column.text.append(before.data(), before.size());
          column.ends.push_back(column.text.size());
        }
      }
      column.text.append(text, size);
      column.ends.push_back(column.text.size());
    }
    ++rows;
  }
};

extern "C" {

qw_fields* qw_fields_new(void) { return new qw_fields; }

void qw_fields_free(qw_fields* fields) { delete fields; }

void qw_fields_add(qw_fields* fields, const qw_reader* reader, const qw_answer* a) {
  fields->Add(reader, a->fields, [a](std::size_t c) {
    return std::string_view(a->field[c], a->field_size[c]);
  });
}

size_t qw_fields_columns(const qw_fields* fields) { return fields->columns.size(); }

size_t qw_fields_rows(const qw_fields* fields) { return fields->rows; }

const double* qw_fields_numbers(const qw_fields* fields, size_t column) {
  if (column >= fields->columns.size() || !fields->columns[column].numeric) return nullptr;
  return fields->columns[column].numbers.data();
}

const char* qw_fields_text(const qw_fields* fields, size_t column, size_t row, size_t* size) {
  const qw_fields::Column& c = fields->columns[column];
  if (c.numeric) {
    const std::string_view text = fields->Field(row, column);
    if (size != nullptr) *size = text.size();
    return text.data() != nullptr ? text.data() : "";
  }
  const std::size_t start = row == 0 ? 0 : c.ends[row - 1];
  if (size != nullptr) *size = c.ends[row] - start;
  return c.text.data() + start;
}

struct qw_table {
  int tables;
  std::vector<std::size_t> kept;  // the answers' columns the tables have
  std::vector<std::vector<double>> columns;
  std::vector<bool> utc;  // each row's time on the dated timeline
  bool allUtc = true;
  std::string flags;
  std::vector<unsigned> failed;
  qw_fields fields;
  std::size_t expected = 0;  // bytes of the log, where known
};

qw_table* qw_table_new(int tables) {
  auto* t = new qw_table{tables, {}, {}, {}, true, {}, {}, {}, 0};
  for (std::size_t c = 0; c < kColumnCount; ++c) {
    if ((kColumns[c].column.tables & tables) != 0) t->kept.push_back(c);
  }
  t->columns.resize(t->kept.size());
  return t;
}

void qw_table_free(qw_table* table) { delete table; }

void qw_table_expect(qw_table* table, size_t bytes) { table->expected = bytes; }

}  // extern "C"

namespace {

// Room for the rows of a log of the expected size, judged by its first row (its bytes and
// fields).
void Reserve(qw_table* t, std::size_t rowBytes, std::size_t fields) {
  const std::size_t rows = t->expected / std::max<std::size_t>(rowBytes, 1) * 11 / 10 + 16;
  for (std::vector<double>& column : t->columns) column.reserve(rows);
  t->utc.reserve(rows);
  t->fields.columns.resize(fields);
  for (qw_fields::Column& column : t->fields.columns) column.numbers.reserve(rows);
  // A field takes no more than its bytes and its delimiter: the log's size is room for all.
  t->fields.kept.resize(std::max(t->fields.kept.size(), t->expected));
  t->fields.starts.reserve(rows);
}

// An answer's values into the table's columns (its fields apart).
void AddValues(qw_table* t, const qw_answer& a) {
  for (std::size_t c = 0; c < t->kept.size(); ++c) {
    t->columns[c].push_back(kColumns[t->kept[c]].value(a));
  }
  t->utc.push_back(a.time_is_utc != 0);
  t->allUtc = t->allUtc && (std::isnan(a.time) || a.time_is_utc != 0);
  if ((t->tables & QW_TABLE_QUALITY) != 0) {
    t->flags.push_back(a.flag);
    t->failed.push_back(a.failed);
  }
}

}  // namespace

// The row's results and fields go into the table as they are read: each field copied once,
// no answer queued or lent.
static void SinkRow(qw_table* t, qw_reader& reader, const qw::ColumnRow& row,
                    const qw::Answer& a) {
  // The row's fields up to the width, and any that are not empty beyond it.
  const std::vector<std::string_view>& raw = *row.fields;
  std::size_t count = raw.size();
  std::string_view value;
  while (count > reader.converter->reader().Width() &&
         qw::FieldValue(raw[count - 1], reader.scratch, value) && value.empty()) {
    --count;
  }
  if (t->expected > 0 && t->utc.empty()) Reserve(t, row.record.size() + row.ending.size(), count);
  AnswerOf(&row.reading, a, 1.0, reader.sinkAnswer);
  reader.Count(reader.sinkAnswer);
  AddValues(t, reader.sinkAnswer);
  if ((t->tables & QW_TABLE_COLUMNS) == 0) return;
  t->fields.Add(&reader, count, [&raw, &reader, &value](std::size_t c) {
    if (!qw::FieldValue(raw[c], reader.scratch, value)) value = raw[c];  // text after a quote
    return value;
  });
}

extern "C" {

void qw_table_attach(qw_table* table, qw_reader* reader) {
  if (reader->converter != nullptr) reader->sink = table;
}

size_t qw_table_take(qw_table* t, qw_reader* reader) {
  return reader->Hand(static_cast<std::size_t>(-1), [t, reader](const qw_answer& a) {
    if (t->expected > 0 && t->utc.empty()) {
      std::size_t bytes = a.fields + 1;
      for (std::size_t f = 0; f < a.fields; ++f) bytes += a.field_size[f];
      Reserve(t, bytes, a.fields);
    }
    AddValues(t, a);
    if ((t->tables & QW_TABLE_COLUMNS) != 0) qw_fields_add(&t->fields, reader, &a);
  });
}

void qw_table_finish(qw_table* t, qw_reader* reader) {
  qw_table_take(t, reader);
  if (qw_reader_dated(reader) == 0) return;
  t->allUtc = true;
  const double shift = qw_reader_date_shift(reader);
  for (std::size_t c = 0; c < t->kept.size(); ++c) {
    if (std::strcmp(kColumns[t->kept[c]].column.name, "time") != 0) continue;
    std::vector<double>& time = t->columns[c];
    for (std::size_t i = 0; i < time.size(); ++i) {
      if (!t->utc[i] && !std::isnan(time[i])) time[i] += shift;
    }
  }
}

size_t qw_table_rows(const qw_table* table) { return table->utc.size(); }

const char* qw_table_column(const qw_table* table, size_t n, const double** values) {
  if (n >= table->kept.size()) return nullptr;
  if (values != nullptr) *values = table->columns[n].data();
  return kColumns[table->kept[n]].column.name;
}

int qw_table_utc(const qw_table* table) { return table->allUtc ? 1 : 0; }

const char* qw_table_flags(const qw_table* table) { return table->flags.data(); }

const unsigned* qw_table_failed(const qw_table* table) { return table->failed.data(); }

const qw_fields* qw_table_fields(const qw_table* table) { return &table->fields; }

qw_live* qw_live_new(const qw_settings* settings, const qw_calibration* calibration,
                     double metres_per_second, int water, int ground) {
  const qw_settings s = settings != nullptr ? *settings : qw_settings_default();
  qw::SolveSettings solve;
  if (calibration != nullptr) solve.calibration = calibration->steps;
  solve.knots = UnitOf(metres_per_second) / qw::kMetresPerSecondPerKnot;
  solve.damping = s.damping;
  solve.dampingGap = qw::FollowMaxAge(s.damping_gap, s.max_age);
  solve.variation = s.variation;
  solve.waterFromGround = s.water_from_ground != 0;
  solve.water = water != 0;
  solve.ground = ground != 0;
  auto* live = new qw_live{qw::LiveReader(s.max_age, solve), 1.0, {}, {}, UnitOf(metres_per_second),
                           solve.waterFromGround};
  // The defaults where the sections do not read (qw_calibration_quality says so).
  std::string why;
  if (calibration != nullptr) qw::quality::ReadQuality(calibration->text, live->quality, why);
  return live;
}

void qw_live_free(qw_live* live) { delete live; }

void qw_live_set(qw_live* live, int input, double value, double arrival) {
  if (input < 0 || input >= QW_INPUTS) return;
  live->reader.Set(static_cast<qw::Input>(input), value, arrival);
}

int qw_live_apparent(qw_live* live, int part, double value, double arrival, double source,
                     double stamp, qw_answer* answer) {
  qw::Answer a;
  const auto p = part == 0 ? qw::LiveReader::Part::kAngle : qw::LiveReader::Part::kSpeed;
  if (!live->reader.Apparent(p, value, arrival, source, stamp, a)) return 0;
  if (answer != nullptr) AnswerOf(nullptr, a, live->speed, *answer);
  return 1;
}

void qw_live_current(const qw_live* live, const qw_answer* answer, double* set, double* drift) {
  qw::Answer a;
  a.heading = answer->heading;
  a.leeway = answer->leeway;
  a.waterSpeed = answer->water_speed / live->speed;
  a.course = answer->course;
  a.groundSpeed = answer->ground_speed / live->speed;
  double s = kNaN, d = kNaN;
  live->reader.Current(a, s, d);
  if (set != nullptr) *set = s;
  if (drift != nullptr) *drift = d * live->speed;
}

void qw_live_sigma(const qw_live* live, const qw_answer* answer, double* sigma) {
  const double toMetres = live->metresPerSecond / live->speed;  // of the answer's unit
  qw::Answer a;
  a.heading = answer->heading;
  a.course = answer->course;
  a.apparentAngle = answer->apparent_angle;
  a.apparentSpeed = answer->apparent_speed * toMetres;
  a.groundSpeed = answer->ground_speed * toMetres;
  a.waterSpeed = answer->water_speed * toMetres;
  a.dampedWater = answer->damped_water;
  a.dampedGround = answer->damped_ground;
  const qw::quality::ReadingSigmas sd = qw::quality::LiveSigmasOf(live->quality, a, live->waterFromGround);
  const double out[4] = {sd.waterDirection, sd.waterSpeed / toMetres, sd.groundDirection,
                         sd.groundSpeed / toMetres};
  std::copy(out, out + 4, sigma);
}

void qw_live_keep(qw_live* live, double seconds) { live->reader.Keep(seconds); }

size_t qw_live_kept(qw_live* live, const double** columns) {
  for (std::vector<double>& c : live->kept) c.clear();
  for (const qw::LiveReader::Kept& k : live->reader.KeptReadings()) {
    for (std::size_t c = 0; c < k.size(); ++c) live->kept[c].push_back(k[c]);
  }
  for (std::size_t c = 0; c < live->kept.size(); ++c) columns[c] = live->kept[c].data();
  return live->reader.KeptReadings().size();
}

}  // extern "C"
