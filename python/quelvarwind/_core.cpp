// The extension under the quelvarwind package: the true, ground and apparent wind as NumPy
// ufuncs on the C library's array forms; a damper run along arrays of samples, the mean of
// a window, and the library's NMEA engine reading a log into columns.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quelvarwind.h"
#include "quelvarwind_uncertainty.h"
#include "numeric/units.h"
#include "numeric/wind_lanes.h"
#include "calibrate/calibrate.h"
#include "columns/column_converter.h"
#include "logs/fields.h"
#include "logs/line_framer.h"
#include "logs/log_kind.h"
#include "logs/log_merge.h"
#include "logs/log_time.h"
#include "logs/time_zone.h"
#include "pipeline/setting_text.h"
#include "quality/quality.h"
#include "quality/reading_quality.h"
#include "stream/nmea_engine.h"
#include "stream/nmea_sentence.h"

namespace py = pybind11;

namespace {

// Python's names of the settings, for what the library says about them: the keywords,
// which are the settings' own names.
const qw::SettingNames kSettingNames = qw::kSettingKeys;

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// ---- The ufuncs: NumPy's own machinery (broadcasting, out=, where=, casting, the
// __array_ufunc__ protocol) around loops over doubles. Contiguous inputs and outputs go
// through the library's kernels straight into the outputs; contiguous inputs alone, through
// the C library's array form a chunk at a time; any other strides, one reading at a time.

template <std::size_t K>
using Inputs = std::array<const double*, K>;

template <std::size_t K, void (*Many)(std::size_t, const Inputs<K>&, qw_wind*, double* const*),
          qw_wind (*One)(const Inputs<K>&)>
void Loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data);

// NaN in gives NaN out, as documented: not a warning. The floating-point flags the
// arithmetic raised on the way are cleared before NumPy looks at them.
template <std::size_t K, void (*Many)(std::size_t, const Inputs<K>&, qw_wind*, double* const*),
          qw_wind (*One)(const Inputs<K>&)>
void QuietLoop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {
  Loop<K, Many, One>(args, dimensions, steps, data);
  std::feclearexcept(FE_ALL_EXCEPT);
}

template <std::size_t K, void (*Many)(std::size_t, const Inputs<K>&, qw_wind*, double* const*),
          qw_wind (*One)(const Inputs<K>&)>
void Loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void*) {
  const npy_intp n = dimensions[0];
  bool contiguous = true;
  for (std::size_t k = 0; k < K; ++k) contiguous = contiguous && steps[k] == sizeof(double);
  char* out[3] = {args[K], args[K + 1], args[K + 2]};
  const npy_intp outStep[3] = {steps[K], steps[K + 1], steps[K + 2]};
  if (contiguous && outStep[0] == sizeof(double) && outStep[1] == sizeof(double) &&
      outStep[2] == sizeof(double)) {
    Inputs<K> in{};
    for (std::size_t k = 0; k < K; ++k) in[k] = reinterpret_cast<const double*>(args[k]);
    double* columns[3] = {reinterpret_cast<double*>(out[0]), reinterpret_cast<double*>(out[1]),
                          reinterpret_cast<double*>(out[2])};
    Many(static_cast<std::size_t>(n), in, nullptr, columns);
    return;
  }
  auto put = [&](npy_intp i, const qw_wind& w) {
    *reinterpret_cast<double*>(out[0] + i * outStep[0]) = w.angle;
    *reinterpret_cast<double*>(out[1] + i * outStep[1]) = w.direction;
    *reinterpret_cast<double*>(out[2] + i * outStep[2]) = w.speed;
  };
  if (contiguous) {
    constexpr npy_intp kChunk = 256;
    qw_wind buffer[kChunk];
    for (npy_intp start = 0; start < n; start += kChunk) {
      const npy_intp m = std::min(kChunk, n - start);
      Inputs<K> in{};
      for (std::size_t k = 0; k < K; ++k) in[k] = reinterpret_cast<const double*>(args[k]) + start;
      Many(static_cast<std::size_t>(m), in, buffer, nullptr);
      for (npy_intp i = 0; i < m; ++i) put(start + i, buffer[i]);
    }
    return;
  }
  for (npy_intp i = 0; i < n; ++i) {
    Inputs<K> in{};
    for (std::size_t k = 0; k < K; ++k) in[k] = reinterpret_cast<const double*>(args[k] + i * steps[k]);
    put(i, One(in));
  }
}

// The kernel the ufuncs run: the widest this processor has, unless the tests or the
// benchmark pick another of those it has (kernels(), use_kernel()).
std::atomic<const qw::WindLanes*> g_lanes{nullptr};

const qw::WindLanes& Lanes() {
  const qw::WindLanes* lanes = g_lanes.load(std::memory_order_relaxed);
  return lanes != nullptr ? *lanes : qw::BestWindLanes();
}

// Into qw_wind records, or into three columns.
void TrueMany(std::size_t n, const Inputs<4>& in, qw_wind* out, double* const* columns) {
  if (columns != nullptr) return Lanes().trueColumns(n, in.data(), columns);
  Lanes().trueWind(n, in[0], in[1], in[2], in[3], out);
}
qw_wind TrueOne(const Inputs<4>& in) { return qw_true_wind(*in[0], *in[1], *in[2], *in[3]); }
void GroundMany(std::size_t n, const Inputs<5>& in, qw_wind* out, double* const* columns) {
  if (columns != nullptr) return Lanes().groundColumns(n, in.data(), columns);
  Lanes().groundWind(n, in[0], in[1], in[2], in[3], in[4], out);
}
qw_wind GroundOne(const Inputs<5>& in) {
  return qw_ground_wind(*in[0], *in[1], *in[2], *in[3], *in[4]);
}
void ApparentMany(std::size_t n, const Inputs<4>& in, qw_wind* out, double* const* columns) {
  if (columns != nullptr) return Lanes().apparentColumns(n, in.data(), columns);
  Lanes().apparentWind(n, in[0], in[1], in[2], in[3], out);
}
qw_wind ApparentOne(const Inputs<4>& in) {
  return qw_apparent_wind(*in[0], *in[1], *in[2], *in[3]);
}

PyUFuncGenericFunction g_trueLoops[] = {&QuietLoop<4, TrueMany, TrueOne>};
PyUFuncGenericFunction g_groundLoops[] = {&QuietLoop<5, GroundMany, GroundOne>};
PyUFuncGenericFunction g_apparentLoops[] = {&QuietLoop<4, ApparentMany, ApparentOne>};
char g_types4[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
char g_types5[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE,
                   NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
void* g_noData[] = {nullptr};

py::object MakeUfunc(PyUFuncGenericFunction* loops, char* types, int inputs, const char* name,
                     const char* doc) {
  PyObject* u = PyUFunc_FromFuncAndData(loops, g_noData, types, 1, inputs, 3, PyUFunc_None, name,
                                        doc, 0);
  if (u == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(u);
}

// A calibration file's text read for the pipeline; its error as a ValueError.
qw::Calibration CalibrationOf(const std::string& text) {
  qw::Calibration c;
  std::string why;
  if (!text.empty() && !qw::ReadCalibration(text, c, why)) throw py::value_error(why);
  return c;
}

// ---- An NMEA 0183 log through the library's own stream engine, one row per reading.
// Several stamped logs are merged into one stream: the caller feeds the log wanted().
class NmeaTable : public qw::FramedLines {
 public:
  // The clock's jump and the damping gap NaN where not given: they follow the max age.
  NmeaTable(double maxAge, double clockJump, double dampingGap, double damping,
            double variation, bool waterFromGround, const std::string& calibration,
            const std::vector<std::string>& logs, const std::string& anemometer, double unit,
            bool quality)
      : calibration_(CalibrationOf(calibration)),
        engine_(Options(maxAge, clockJump, dampingGap, damping, variation, waterFromGround,
                        calibration_, logs, anemometer)),
        framer_(*this),
        logs_(logs),
        knotsInUnit_(qw::kMetresPerSecondPerKnot / unit),
        unit_(unit),
        withQuality_(quality) {
    std::string why;
    if (quality && !qw::quality::ReadQuality(calibration, quality_, why)) throw py::value_error(why);
    engine_.OnReading([this](const qw::Reading& r, const qw::Answer& a) { Add(r, a); });
    if (!logs.empty()) merge_ = std::make_unique<qw::LogMerge>(logs.size(), qw::ReadLineStamp);
  }

  void Feed(const py::bytes& chunk) {
    const std::string_view bytes = chunk;
    py::gil_scoped_release release;
    framer_.Feed(bytes);
  }

  // Merged logs: the one whose next bytes are wanted, -1 when none is.
  long Wanted() const {
    const std::size_t w = merge_->Wanted();
    return w == qw::LogMerge::kNone ? -1 : static_cast<long>(w);
  }
  void FeedLog(std::size_t log, const py::bytes& chunk) {
    const std::string_view bytes = chunk;
    py::gil_scoped_release release;
    merge_->Feed(log, bytes);
    Drain();
  }
  void EndLog(std::size_t log) {
    merge_->End(log);
    Drain();
  }

  py::dict Finish() {
    if (merge_ != nullptr) {
      if (merge_->Unstamped() != qw::LogMerge::kNone) {
        throw py::value_error(logs_[merge_->Unstamped()] + ": " + qw::LogMerge::UnstampedWords());
      }
    } else {
      framer_.Finish();
    }
    // The lines held before the log's first time: the engine reads them as of that time,
    // so their readings have it (those beyond what it holds stay untimed, as the command
    // leaves them out of its tables).
    engine_.Finish(scratch_);
    for (std::size_t i = 0; i < checks_.size(); ++i) {
      if (checks_[i] == nullptr) continue;
      checks_[i]->Finish();
      Decided(i);
    }
    // One timeline: times of day read before the log's first date are put on it.
    std::vector<double>& time = columns_[0];
    if (engine_.Dated()) {
      for (std::size_t i = 0; i < time.size(); ++i) {
        if (!dated_[i] && !std::isnan(time[i])) time[i] += engine_.DateShift();
      }
      utc_ = true;
    }
    py::dict d;
    for (std::size_t c = 0; c < kColumns; ++c) {
      d[kNames[c]] = py::array_t<double>(static_cast<py::ssize_t>(columns_[c].size()), columns_[c].data());
    }
    if (withQuality_) {
      py::list flags, failed;
      for (std::size_t i = 0; i < flag_.size(); ++i) {
        flags.append(flag_[i] == '\0' ? std::string() : std::string(1, flag_[i]));
        std::string names;
        for (std::size_t t = 0; t < qw::quality::kTests; ++t) {
          if ((failed_[i] & (1u << t)) == 0) continue;
          if (!names.empty()) names += '+';
          names += qw::quality::kNames[t];
        }
        failed.append(names);
      }
      d["flag"] = flags;
      d["failed"] = failed;
      d["qc"] = py::array_t<double>(static_cast<py::ssize_t>(qc_.size()), qc_.data());
      for (std::size_t c = 0; c < 4; ++c) {
        d[kSigmaNames[c]] = py::array_t<double>(static_cast<py::ssize_t>(sigmas_[c].size()), sigmas_[c].data());
      }
    }
    d["time_is_utc"] = utc_;
    d["calibrated"] = calibration_.Any();
    d["height"] = calibration_.height > 0;
    d["log"] = py::array_t<double>(static_cast<py::ssize_t>(log_.size()), log_.data());
    d["sensor"] = py::array_t<double>(static_cast<py::ssize_t>(sensor_.size()), sensor_.data());
    py::list sensors;
    for (const std::string& name : engine_.Sensors()) sensors.append(name);
    d["sensors"] = sensors;
    py::list notes;
    if (merge_ != nullptr) {
      for (const std::string& note : merge_->Notes(logs_)) notes.append(note);
    }
    for (const std::string& note : engine_.Notes(kSettingNames)) notes.append(note);
    d["notes"] = notes;
    return d;
  }

  void Line(std::string_view text, std::string_view ending) override {
    scratch_.clear();  // the lines passed on are not wanted here
    engine_.Line(text, ending, qw::kNoValue, scratch_);
  }
  void LongLinePiece(std::string_view) override {}
  void LongLineEnd(std::string_view) override { engine_.LongLine(); }

 private:
  static constexpr std::size_t kColumns = 21;
  static constexpr const char* kNames[kColumns] = {
      "time", "line", "heading", "magnetic_heading", "stw", "cog", "sog", "awa", "aws",
      "true_angle", "true_dir", "true_speed", "ground_dir", "ground_speed",
      "apparent_angle", "apparent_speed", "true_speed_10m", "ground_speed_10m", "lat", "lon",
      "heel"};
  // The columns of speeds, in the unit asked for.
  static constexpr bool kSpeed[kColumns] = {false, false, false, false, true, false, true, false,
                                            true, false, false, true, false, true, false, true,
                                            true, true, false, false, false};

  void Drain() {
    qw::LogMerge::Line line;
    while (merge_->Next(line)) {
      engine_.From(line.log, line.number);
      scratch_.clear();
      engine_.Line(line.text, line.ending, qw::kNoValue, scratch_);
    }
  }

  static qw::NmeaEngineOptions Options(double maxAge, double clockJump, double dampingGap,
                                       double damping, double variation, bool waterFromGround,
                                       const qw::Calibration& calibration,
                                       const std::vector<std::string>& logs,
                                       const std::string& anemometer) {
    qw::NmeaEngineOptions o;
    o.logs = logs;
    o.anemometer = anemometer;
    o.solve.calibration = calibration;
    o.solve.variation = variation;
    o.solve.waterFromGround = waterFromGround;
    o.maxAge = maxAge;
    o.clockJump = std::isnan(clockJump) ? maxAge : clockJump;
    o.solve.dampingGap = std::isnan(dampingGap) ? maxAge : dampingGap;
    o.solve.damping = damping;
    o.answers = qw::Answers::kBoth;
    o.write = false;
    return o;
  }

  void Add(const qw::Reading& r, const qw::Answer& a) {
    const qw_wind& water = a.dampedWater;
    const qw_wind& ground = a.dampedGround;
    const double time = r.time.Fresh() ? r.time.value : qw::kNoValue;
    const double row[kColumns] = {time, static_cast<double>(r.line), a.heading, a.magneticHeading,
                                  a.waterSpeed, a.course, a.groundSpeed, a.apparentAngle,
                                  a.apparentSpeed, water.angle, water.direction, water.speed,
                                  ground.direction, ground.speed, a.correctedAngle,
                                  a.correctedSpeed, a.water10m, a.ground10m,
                                  Fresh(r, qw::Input::kLatitude), Fresh(r, qw::Input::kLongitude),
                                  Fresh(r, qw::Input::kHeel)};
    for (std::size_t c = 0; c < kColumns; ++c) {
      columns_[c].push_back(kSpeed[c] ? row[c] * knotsInUnit_ : row[c]);
    }
    log_.push_back(static_cast<double>(engine_.LineLog()));
    sensor_.push_back(static_cast<double>(r.sensor));
    if (withQuality_) Quality(r, a);
    dated_.push_back(r.timeIsUtc);
    if (!std::isnan(time)) utc_ = utc_ && r.timeIsUtc;
  }

  // The reading's flags (as the command's --reading-flags: readings with a time and a wind
  // through their anemometer's tests, decided a few readings late; without a time qc 2,
  // without a wind qc 9) and its winds' sigmas, in the frame's unit.
  void Quality(const qw::Reading& r, const qw::Answer& a) {
    const std::size_t row = flag_.size();
    flag_.push_back('\0');
    failed_.push_back(0);
    const bool tested = r.time.Fresh() && qw::quality::HasWind(a);
    qc_.push_back(!r.time.Fresh() ? qw::quality::kNotEvaluated : qw::quality::kMissing);
    qw::quality::ReadingSigmas sd;
    if (tested) sd = qw::quality::SigmasOf(quality_, r, a);
    const double values[4] = {sd.waterDirection, sd.waterSpeed / unit_, sd.groundDirection,
                              sd.groundSpeed / unit_};
    for (std::size_t c = 0; c < 4; ++c) sigmas_[c].push_back(values[c]);
    if (!tested) return;
    while (checks_.size() <= r.sensor) {
      checks_.push_back(std::make_unique<qw::quality::SensorChecks>(
          quality_.For(engine_.Sensors()[checks_.size()]), quality_.navigationMaxAge));
      waiting_.emplace_back();
    }
    waiting_[r.sensor].push_back(row);
    checks_[r.sensor]->Add(qw::quality::ObservationOf(r, a));
    Decided(r.sensor);
  }
  void Decided(std::size_t sensor) {
    while (checks_[sensor]->Ready()) {
      const qw::quality::Flags f = checks_[sensor]->Pop();
      const std::size_t row = waiting_[sensor].front();
      waiting_[sensor].pop_front();
      flag_[row] = f.Letter();
      qc_[row] = f.code;
      failed_[row] = f.failed;
    }
  }

  static double Fresh(const qw::Reading& r, qw::Input i) {
    return r[i].Fresh() ? r[i].value : qw::kNoValue;
  }

  qw::Calibration calibration_;  // which of its columns there are
  qw::NmeaEngine engine_;
  qw::LineFramer framer_;
  std::vector<std::string> logs_;
  std::unique_ptr<qw::LogMerge> merge_;
  double knotsInUnit_;
  std::vector<double> log_, sensor_;
  std::string scratch_;
  std::vector<double> columns_[kColumns];
  std::vector<bool> dated_;  // each reading's time on the dated timeline
  bool utc_ = true;
  // With quality flags: the limits and sigmas, each anemometer's tests and the rows
  // waiting for them, and the columns.
  double unit_;
  bool withQuality_;
  qw::quality::Settings quality_;
  std::vector<std::unique_ptr<qw::quality::SensorChecks>> checks_;
  std::vector<std::deque<std::size_t>> waiting_;
  std::vector<char> flag_;
  std::vector<unsigned> failed_;
  std::vector<double> qc_;
  static constexpr const char* kSigmaNames[4] = {"true_dir_sigma", "true_speed_sigma",
                                                 "ground_dir_sigma", "ground_speed_sigma"};
  std::vector<double> sigmas_[4];
};

// Text from a log as str: bytes that are not UTF-8 replaced, never an error.
py::object Text(std::string_view text) {
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

// ---- A log of columns through the library's own column reader and Solve, as the command
// reads it: every column of every row (numbers where a column holds only numbers, else
// text), the results, the times, what was wrong with which line and what the end says.
class ColumnTable final : public qw::LineProblems {
 public:
  // `columns`: role name (the command's option without its dashes) to a header name or a
  // 1-based number; the units in metres per second; the delimiter, 0 to find it.
  ColumnTable(const py::dict& columns, double boatUnit, double windUnit, bool windUnitGiven,
              char delimiter, bool decimalComma, double damping, double dampingGap,
              const std::string& calibration, const std::string& timeFormat,
              const std::string& timeZone, const py::bytes& zoneFile)
      : options_(Options(columns, boatUnit, windUnit, windUnitGiven, delimiter, decimalComma,
                         damping, dampingGap, calibration, timeFormat, timeZone, zoneFile)),
        converter_(options_, unused_, *this),
        framer_(converter_.Lines()) {
    converter_.OnRow([this](const qw::ColumnRow& row, const qw::Answer& a) { Add(row, a); },
                     false);
  }

  void Feed(const py::bytes& chunk) {
    const std::string_view bytes = chunk;
    py::gil_scoped_release release;
    framer_.Feed(bytes);
  }

  // How many bytes the log has, where that is known: room made for its rows at once.
  void Expect(std::size_t bytes) { expected_ = bytes; }

  // The columns by position (numbers as float arrays, text as lists of str), the header's
  // names (None without a header), the results, the times, the problems as (line, what),
  // the notes; or a ValueError with what the command would say.
  py::dict Finish(const std::string& settingTime, const std::string& settingDamping) {
    framer_.Finish();
    if (const std::string why = converter_.Unreadable(); !why.empty()) throw py::value_error(why);
    converter_.Finish();
    const qw::ColumnReader& reader = converter_.reader();
    py::dict d;
    py::list fields;
    std::vector<py::list> texts;
    for (const Cells& cells : cells_) {
      if (cells.numeric) {
        fields.append(py::array_t<double>(static_cast<py::ssize_t>(rows_), cells.numbers.data()));
      } else {
        texts.emplace_back(rows_);
        fields.append(texts.back());
      }
    }
    std::size_t t = 0;
    std::vector<std::string_view> raw;
    for (const Cells& cells : cells_) {
      if (cells.numeric) continue;
      py::list& text = texts[t++];
      for (std::size_t r = cells.since; r < rows_; ++r) {
        const auto& [at, size] = cells.spans[r - cells.since];
        text[r] = Text(std::string_view(text_).substr(at, size));
      }
    }
    // The fields of the rows before a column turned out to be text, from the rows as read.
    std::size_t before = 0;
    for (const Cells& cells : cells_) before = std::max(before, cells.numeric ? 0 : cells.since);
    records_.push_back(arena_.size());
    std::string_view value;
    for (std::size_t r = 0; r < before; ++r) {
      qw::SplitFields(std::string_view(arena_).substr(records_[r], records_[r + 1] - records_[r]),
                      reader.Delimiter(), raw);
      t = 0;
      for (std::size_t c = 0; c < cells_.size(); ++c) {
        if (cells_[c].numeric) continue;
        py::list& text = texts[t++];
        if (r >= cells_[c].since) continue;
        value = {};
        if (c < raw.size() && !qw::FieldValue(raw[c], scratch_, value)) value = raw[c];
        text[r] = Text(value);
      }
    }
    d["fields"] = fields;
    if (!reader.HeaderNames().empty()) {
      py::list names;
      for (const std::string& name : reader.HeaderNames()) names.append(Text(name));
      d["names"] = names;
    } else {
      d["names"] = py::none();
    }
    for (std::size_t c = 0; c < kResults; ++c) {
      d[kResultNames[c]] = py::array_t<double>(static_cast<py::ssize_t>(results_[c].size()),
                                               results_[c].data());
    }
    d["time"] = py::array_t<double>(static_cast<py::ssize_t>(time_.size()), time_.data());
    d["line"] = py::array_t<double>(static_cast<py::ssize_t>(line_.size()), line_.data());
    d["dated"] = reader.Dated();
    d["water"] = !options_.speed.empty();
    d["calibrated"] = options_.calibration.Any();
    d["height"] = options_.calibration.height > 0;
    d["ground"] = !options_.course.empty();
    py::list problems;
    for (const auto& [line, what] : problems_) problems.append(py::make_tuple(line, what));
    d["problems"] = problems;
    qw::SettingNames names = kSettingNames;
    names[static_cast<std::size_t>(qw::Setting::kTime)] = settingTime;
    names[static_cast<std::size_t>(qw::Setting::kDamping)] = settingDamping;
    py::list notes;
    for (const std::string& note : converter_.Notes(names)) notes.append(note);
    d["notes"] = notes;
    return d;
  }

  void Problem(unsigned long line, const std::string& what) override {
    problems_.emplace_back(line, what);
  }

 private:
  static constexpr std::size_t kResults = 9;
  static constexpr const char* kResultNames[kResults] = {
      "true_angle",     "true_dir",       "true_speed",      "ground_dir",    "ground_speed",
      "true_speed_10m", "ground_speed_10m", "apparent_angle", "apparent_speed"};

  static qw::ColumnOptions Options(const py::dict& columns, double boatUnit, double windUnit,
                                   bool windUnitGiven, char delimiter, bool decimalComma,
                                   double damping, double dampingGap,
                                   const std::string& calibration, const std::string& timeFormat,
                                   const std::string& timeZone, const py::bytes& zoneFile) {
    qw::ColumnOptions o;
    o.calibration = CalibrationOf(calibration);
    if (!timeFormat.empty()) {
      const std::string problem = qw::CheckTimeFormat(timeFormat);
      if (!problem.empty()) throw py::value_error("time_format: " + problem);
      o.timeFormat = timeFormat;
    }
    if (!timeZone.empty() && !qw::TimeZone::FromOffset(timeZone, o.timeZone) &&
        !qw::TimeZone::FromTzif(std::string_view(zoneFile), o.timeZone)) {
      throw py::value_error("time_zone: " + timeZone +
                            " is neither an offset (+02:00) nor a zone of the zone database");
    }
    const std::pair<const char*, qw::Column*> roles[] = {
        {"heading", &o.heading},      {"speed", &o.speed},        {"course", &o.course},
        {"sog", &o.sog},              {"wind_angle", &o.windAngle}, {"wind_dir", &o.windDir},
        {"wind_speed", &o.windSpeed}, {"time", &o.time},         {"heel", &o.heel},
        {"pitch", &o.pitch},         {"lat", &o.lat},           {"lon", &o.lon},
        {"clock", &o.clock}};
    for (const auto& [name, column] : roles) {
      if (columns.contains(name)) *column = qw::Column(columns[name].cast<std::string>());
    }
    o.boatUnit = boatUnit;
    o.windUnit = windUnit;
    o.windUnitGiven = windUnitGiven;
    o.delimiter = delimiter;
    o.decimalComma = decimalComma;
    o.damping = damping;
    o.dampingGap = dampingGap;
    return o;
  }

  // One column: its numbers, for as long as every field of it that is not empty is one;
  // then, from the row where it stopped being one, its fields' text.
  struct Cells {
    bool numeric = true;
    std::size_t since = 0;  // the first row kept as text
    std::vector<double> numbers;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // (offset, length) in text_
  };

  void Add(const qw::ColumnRow& row, const qw::Answer& a) {
    const std::vector<std::string_view>& raw = *row.fields;
    // The row's fields up to the width, and any non-empty ones beyond it.
    std::size_t count = raw.size();
    std::string_view value;
    while (count > converter_.reader().Width() && qw::FieldValue(raw[count - 1], scratch_, value) &&
           value.empty()) {
      --count;
    }
    if (cells_.size() < count) {  // a column no row before had: empty in them
      const std::size_t old = cells_.size();
      cells_.resize(count);
      for (std::size_t c = old; c < count; ++c) cells_[c].numbers.assign(rows_, qw::kNoValue);
    }
    if (rows_ == 0 && expected_ > 0) Reserve(row.record.size() + row.ending.size());
    records_.push_back(arena_.size());
    arena_.append(row.record.data(), row.record.size());
    for (std::size_t c = 0; c < cells_.size(); ++c) {
      Cells& cells = cells_[c];
      value = {};
      const bool readable = c >= count || qw::FieldValue(raw[c], scratch_, value);
      if (!readable) value = raw[c];
      if (cells.numeric) {
        double v = qw::kNoValue;
        if (readable && (value.empty() || converter_.reader().ReadNumber(value, v))) {
          cells.numbers.push_back(v);
          continue;
        }
        cells.numeric = false;
        cells.since = rows_;
        std::vector<double>().swap(cells.numbers);
      }
      cells.spans.emplace_back(text_.size(), value.size());
      text_.append(value.data(), value.size());
    }
    const qw_wind& w = a.dampedWater;
    const qw_wind& g = a.dampedGround;
    const double results[kResults] = {w.angle,      w.direction,     w.speed,
                                      g.direction,  g.speed,         a.water10m,
                                      a.ground10m,  a.correctedAngle, a.correctedSpeed};
    for (std::size_t c = 0; c < kResults; ++c) results_[c].push_back(results[c]);
    time_.push_back(row.reading.time.Fresh() ? row.reading.time.value : qw::kNoValue);
    line_.push_back(static_cast<double>(row.reading.line));
    ++rows_;
  }

  // Room for the rows a log of the expected size holds, judged by its first row.
  void Reserve(std::size_t firstRow) {
    const std::size_t rows = expected_ / std::max<std::size_t>(firstRow, 1) * 11 / 10 + 16;
    arena_.reserve(expected_);
    records_.reserve(rows);
    for (Cells& cells : cells_) cells.numbers.reserve(rows);
    for (auto& r : results_) r.reserve(rows);
    time_.reserve(rows);
    line_.reserve(rows);
  }

  std::size_t expected_ = 0;
  qw::ColumnOptions options_;
  std::string unused_;
  qw::ColumnConverter converter_;
  qw::LineFramer framer_;
  std::vector<Cells> cells_;
  std::string arena_, text_, scratch_;
  std::vector<std::size_t> records_;  // where each row's record starts in the arena
  std::size_t rows_ = 0;
  std::vector<double> results_[kResults], time_, line_;
  std::vector<std::pair<unsigned long, std::string>> problems_;
};

}  // namespace

PYBIND11_MODULE(_core, m) {
  py::class_<ColumnTable>(m, "ColumnTable")
      .def(py::init<const py::dict&, double, double, bool, char, bool, double, double,
                    const std::string&, const std::string&, const std::string&,
                    const py::bytes&>(),
           py::arg("columns"), py::arg("boat_unit"), py::arg("wind_unit"),
           py::arg("wind_unit_given"), py::arg("delimiter"), py::arg("decimal_comma"),
           py::arg("damping"), py::arg("damping_gap"), py::arg("calibration"),
           py::arg("time_format"), py::arg("time_zone"), py::arg("zone_file"))
      .def("feed", &ColumnTable::Feed, py::arg("chunk"))
      .def("expect", &ColumnTable::Expect, py::arg("bytes"))
      .def("finish", &ColumnTable::Finish, py::arg("time"), py::arg("damping"));
  py::class_<NmeaTable>(m, "NmeaTable")
      .def(py::init<double, double, double, double, double, bool, const std::string&,
                    const std::vector<std::string>&, const std::string&, double, bool>(),
           py::arg("max_age"), py::arg("clock_jump"), py::arg("damping_gap"),
           py::arg("damping"), py::arg("variation"), py::arg("water_from_ground"),
           py::arg("calibration"), py::arg("logs"), py::arg("anemometer"), py::arg("unit"),
           py::arg("quality") = false)
      .def("feed", &NmeaTable::Feed, py::arg("chunk"))
      .def("wanted", &NmeaTable::Wanted)
      .def("feed_log", &NmeaTable::FeedLog, py::arg("log"), py::arg("chunk"))
      .def("end_log", &NmeaTable::EndLog, py::arg("log"))
      .def("finish", &NmeaTable::Finish);
  if (_import_array() < 0 || _import_umath() < 0) throw py::error_already_set();
  m.attr("true_wind_ufunc") = MakeUfunc(g_trueLoops, g_types4, 4, "true_wind",
                                        "The true wind over the water (angle, direction, speed).");
  m.attr("ground_wind_ufunc") = MakeUfunc(g_groundLoops, g_types5, 5, "ground_wind",
                                          "The wind over the ground (angle, direction, speed).");
  m.attr("apparent_wind_ufunc") = MakeUfunc(g_apparentLoops, g_types4, 4, "apparent_wind",
                                            "The apparent wind (angle, direction, speed).");
  m.doc() = "The QuelvarWind C library's array forms; use the quelvarwind package instead.";
  // The kernels this build has that this processor runs, the baseline first; the one the
  // ufuncs run; and a choice among them, for the tests and the benchmark.
  m.def("kernels", [] {
    std::size_t count = 0;
    const qw::WindLanes* all = qw::AllWindLanes(&count);
    py::list names;
    for (std::size_t i = 0; i < count; ++i) {
      if (all[i].supported()) names.append(all[i].name);
    }
    return names;
  });
  m.def("kernel", [] { return std::string(Lanes().name); });
  m.def(
      "use_kernel",
      [](const std::string& name) {
        std::size_t count = 0;
        const qw::WindLanes* all = qw::AllWindLanes(&count);
        for (std::size_t i = 0; i < count; ++i) {
          if (name == all[i].name && all[i].supported()) {
            g_lanes.store(&all[i], std::memory_order_relaxed);
            return;
          }
        }
        throw py::value_error("no kernel " + name + " that this processor runs");
      },
      py::arg("name"));
  m.def(
      "damp",
      [](Array time, Array angle, Array direction, Array speed, double timeConstant,
         double maxGap) {
        const py::ssize_t n = time.size();
        for (const Array* a : {&angle, &direction, &speed}) {
          if (time.ndim() != 1 || a->ndim() != 1 || a->size() != n) {
            throw py::value_error("inputs must be one-dimensional arrays of one length");
          }
        }
        Array outAngle(n), outDirection(n), outSpeed(n);
        const double* t = time.data();
        const double* a = angle.data();
        const double* d = direction.data();
        const double* s = speed.data();
        double* oa = outAngle.mutable_data();
        double* od = outDirection.mutable_data();
        double* os = outSpeed.mutable_data();
        {
          py::gil_scoped_release release;
          qw_damper damper;
          qw_damper_init(&damper, timeConstant, maxGap);
          for (py::ssize_t i = 0; i < n; ++i) {
            const qw_wind w = qw_damp(&damper, t[i], qw_wind{a[i], d[i], s[i]});
            oa[i] = w.angle;
            od[i] = w.direction;
            os[i] = w.speed;
          }
        }
        return py::make_tuple(outAngle, outDirection, outSpeed);
      },
      py::arg("time"), py::arg("angle"), py::arg("direction"), py::arg("speed"),
      py::arg("time_constant"), py::arg("max_gap"));
  // The true wind's standard deviations (quelvarwind_uncertainty.h): one-dimensional arrays
  // of one length, `course` None for the wind over the water; the sensors' sigmas in
  // qw_sensor_sigmas' order, then the 25 correlations.
  m.def(
      "wind_sigma",
      [](Array heading, Array angle, Array speed, std::optional<Array> course, Array boat,
         const std::vector<double>& sigmas) {
        const py::ssize_t n = heading.size();
        for (const Array* a : {&angle, &speed, &boat, course ? &*course : &heading}) {
          if (heading.ndim() != 1 || a->ndim() != 1 || a->size() != n) {
            throw py::value_error("inputs must be one-dimensional arrays of one length");
          }
        }
        if (sigmas.size() != 7 + 25) throw py::value_error("7 sigmas and 25 correlations");
        qw_sensor_sigmas s;
        double* fields[7] = {&s.heading, &s.apparent_angle, &s.apparent_speed,
                             &s.apparent_speed_fraction, &s.course, &s.boat_speed,
                             &s.boat_speed_fraction};
        for (std::size_t i = 0; i < 7; ++i) *fields[i] = sigmas[i];
        std::copy(sigmas.begin() + 7, sigmas.end(), s.correlation);
        Array direction(n), speedSd(n);
        const double* c = course ? course->data() : nullptr;
        qw_wind_sigma_n(&s, heading.data(), angle.data(), speed.data(), c, boat.data(),
                        static_cast<std::size_t>(n), direction.mutable_data(), speedSd.mutable_data());
        return py::make_tuple(direction, speedSd);
      },
      py::arg("heading"), py::arg("angle"), py::arg("speed"), py::arg("course"), py::arg("boat"),
      py::arg("sigmas"));
  m.attr("direction_sd_undetermined") = QW_DIRECTION_SD_UNDETERMINED;
  m.attr("leeway_least_speed") = qw::kLeewayLeastSpeed;
  m.attr("calibration_window") = qw::kCalibrationWindow;
  m.attr("calibration_turn") = qw::kCalibrationTurn;
  m.attr("log_kind_head") = qw::kLogKindHead;
  m.def("looks_like_nmea", [](const py::bytes& head) { return qw::LooksLikeNmea(std::string_view(head)); },
        py::arg("head"));
  py::class_<qw::CalibrationFound>(m, "CalibrationFound")
      .def("toml", &qw::CalibrationFound::Toml, py::arg("source"));
  m.def(
      "manoeuvres",
      [](Array seconds, Array angle, double steady) {
        const std::vector<double> t(seconds.data(), seconds.data() + seconds.size());
        const std::vector<double> a(angle.data(), angle.data() + angle.size());
        py::list out;
        for (const auto& [at, turn] : qw::FindManoeuvres(t, a, steady)) {
          if (turn != qw::Turn::kRounding) out.append(py::make_tuple(at, turn == qw::Turn::kTack ? "tack" : "gybe"));
        }
        return out;
      },
      py::arg("seconds"), py::arg("angle"), py::arg("steady"));
  m.def(
      "calibrate",
      [](Array time, Array heading, Array stw, Array awa, Array aws, Array cog, Array sog,
         Array heel, std::uint64_t seed, bool dated, double knotsPerUnit, bool magnetic) {
        const py::ssize_t n = time.size();
        for (const Array* a : {&heading, &stw, &awa, &aws, &cog, &sog, &heel}) {
          if (a->size() != n) throw py::value_error("inputs must be arrays of one length");
        }
        qw::CalibrationLog log;
        log.dated = dated;
        log.knotsPerUnit = knotsPerUnit;
        log.magnetic = magnetic;
        for (py::ssize_t i = 0; i < n; ++i) {
          log.Add(time.data()[i], heading.data()[i], stw.data()[i], awa.data()[i], aws.data()[i],
                  cog.data()[i], sog.data()[i], heel.data()[i]);
        }
        auto found = std::make_unique<qw::CalibrationFound>();
        std::string why;
        bool ok;
        {
          py::gil_scoped_release release;
          ok = qw::Calibrate(log, seed, *found, why);
        }
        if (!ok) throw py::value_error(why);
        auto estimate = [](const qw::Estimate& e) -> py::object {
          if (!e.found) return py::none();
          return py::make_tuple(e.value, e.sd, e.restsOn);
        };
        py::dict d;
        d["angle_offset"] = estimate(found->angleOffset);
        d["boat_speed_factor"] = estimate(found->boatSpeedFactor);
        d["compass_offset"] = estimate(found->compassOffset);
        d["leeway_k"] = estimate(found->leewayK);
        d["boat_speed_factor_from_wind"] = estimate(found->boatSpeedFactorFromWind);
        d["cups_factor"] = found->cupsApplied ? estimate(found->cupsFactor) : py::none();
        py::list upwash, gybes;
        for (const auto& row : found->upwash) {
          upwash.append(py::make_tuple(row.speed, estimate(row.value)));
          gybes.append(py::make_tuple(row.speed, estimate(row.downwind)));
        }
        d["upwash"] = upwash;
        d["upwash_gybes"] = gybes;
        d["upwash_angle"] = found->upwashAngle;
        d["upwash_angles"] = found->upwashAngles;
        d["current"] = found->current ? py::object(py::make_tuple(found->currentSpeed, found->currentToward))
                                      : py::object(py::none());
        py::list rows;
        for (const qw::Manoeuvre& x : found->manoeuvres) {
          py::dict r;
          r["time"] = x.time;
          r["kind"] = x.tack ? "tack" : "gybe";
          r["awa_before"] = x.apparentBefore;
          r["awa_after"] = x.apparentAfter;
          r["angle_offset"] = x.offset;
          r["direction_before"] = x.direction[0];
          r["direction_after"] = x.direction[1];
          r["speed_before"] = x.speed[0];
          r["speed_after"] = x.speed[1];
          r["corrected_direction_before"] = x.correctedDirection[0];
          r["corrected_direction_after"] = x.correctedDirection[1];
          r["corrected_speed_before"] = x.correctedSpeed[0];
          r["corrected_speed_after"] = x.correctedSpeed[1];
          r["held_out"] = x.heldOut;
          r["twa_before"] = x.trueAngle[0];
          r["twa_after"] = x.trueAngle[1];
          r["jump"] = x.jump;
          r["corrected_jump"] = x.correctedJump;
          rows.append(r);
        }
        d["manoeuvres"] = rows;
        py::dict left;
        for (const auto& [reason, count] : found->leftOut) left[py::str(reason)] = count;
        d["left_out"] = left;
        d["notes"] = found->notes;
        d["held_out"] = found->heldOut;
        d["jump"] = py::make_tuple(found->jump[0], found->jump[1]);
        d["steady_jump"] = py::make_tuple(py::make_tuple(found->steadyJump[0], found->steadyError[0]),
                                          py::make_tuple(found->steadyJump[1], found->steadyError[1]));
        d["found"] = py::cast(std::move(found));
        return d;
      },
      py::arg("time"), py::arg("heading"), py::arg("stw"), py::arg("awa"), py::arg("aws"),
      py::arg("cog"), py::arg("sog"), py::arg("heel"), py::arg("seed"), py::arg("dated"),
      py::arg("knots_per_unit"), py::arg("magnetic") = false);
  m.def(
      "corrected_wind",
      [](const std::string& calibration, Array heading, Array variation, Array boat, Array course,
         Array sog, Array angle, Array speed, Array heel) {
        const qw::Calibration c = CalibrationOf(calibration);
        const py::ssize_t n = heading.size();
        for (const Array* a : {&variation, &boat, &course, &sog, &angle, &speed, &heel}) {
          if (a->size() != n) throw py::value_error("inputs must be arrays of one length");
        }
        const qw_corrections corrections = c.Corrections(1.0);
        Array out[6] = {Array(n), Array(n), Array(n), Array(n), Array(n), Array(n)};
        double* o[6];
        for (int k = 0; k < 6; ++k) o[k] = out[k].mutable_data();
        const double *h = heading.data(), *v = variation.data(), *b = boat.data(),
                     *co = course.data(), *s = sog.data(), *a = angle.data(), *w = speed.data(),
                     *e = heel.data();
        {
          py::gil_scoped_release release;
          for (py::ssize_t i = 0; i < n; ++i) {
            const qw_reading r{h[i], v[i], b[i], co[i], s[i], a[i], w[i],
                               c.heelInvert ? -e[i] : e[i], qw::kNoValue};
            const qw_corrected got = qw_solve_corrected(&corrections, &r);
            const double row[6] = {got.water.angle,  got.water.direction,  got.water.speed,
                                   got.ground.angle, got.ground.direction, got.ground.speed};
            for (int k = 0; k < 6; ++k) o[k][i] = row[k];
          }
        }
        return py::make_tuple(out[0], out[1], out[2], out[3], out[4], out[5]);
      },
      py::arg("calibration"), py::arg("heading"), py::arg("variation"), py::arg("boat"),
      py::arg("course"), py::arg("sog"), py::arg("angle"), py::arg("speed"), py::arg("heel"));
  m.def(
      "mean_wind",
      [](Array direction, Array speed) {
        if (direction.ndim() != 1 || speed.ndim() != 1 || direction.size() != speed.size()) {
          throw py::value_error("inputs must be one-dimensional arrays of one length");
        }
        const qw_mean mean = qw_mean_wind(direction.data(), speed.data(),
                                          static_cast<std::size_t>(direction.size()));
        return py::make_tuple(mean.direction, mean.speed, mean.vector_speed, mean.direction_sd,
                              mean.count);
      },
      py::arg("direction"), py::arg("speed"));
  py::dict units;  // name: metres per second in one, the table every face converts by
  for (const qw::SpeedUnit& unit : qw::kSpeedUnits) {
    units[py::str(std::string(unit.name))] = unit.metresPerSecond;
  }
  m.attr("speed_units") = units;
  // Each setting's range, by Python's name for it: the one table the keywords are checked by.
  py::dict ranges;
  for (std::size_t i = 0; i < qw::kSettings; ++i) {
    const std::string name(kSettingNames[i]);
    const qw::Range& range = qw::RangeOf(static_cast<qw::Setting>(i));
    ranges[py::str(name)] = py::make_tuple(range.low, range.high);
  }
  m.attr("setting_ranges") = ranges;
  m.attr("default_max_age") = qw::kDefaultMaxAge;
  // A calibration file's text checked by the library's reader: a ValueError "LINE: what".
  m.def("check_calibration", [](const std::string& text) { CalibrationOf(text); },
        py::arg("text"));
  // A variation as the command's --variation reads it: degrees east, None if refused.
  m.def(
      "read_variation",
      [](const std::string& text) -> py::object {
        double degrees = 0;
        if (!qw::ReadVariationText(text, degrees)) return py::none();
        return py::float_(degrees);
      },
      py::arg("text"));
  m.attr("variation_words") = std::string(qw::kVariationWords);
  m.def("is_time_offset", [](const std::string& text) {
    qw::TimeZone zone;
    return qw::TimeZone::FromOffset(text, zone);
  });
  m.def("is_zone_name", [](const std::string& name) { return qw::TimeZone::PlausibleName(name); });
  m.def("version", [] { return std::string(qw_version()); });
}
