// The extension under the quelvarwind package, a binding of the library's C API: the winds
// as NumPy ufuncs on the array kernels, the pipeline's readers turned into columns, the
// estimator's result, and the tables the package's signatures and messages read. The
// library decides; this turns its answers into arrays and its errors into ValueError.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quelvarwind.h"
#include "quelvarwind_arrays.h"
#include "quelvarwind_pipeline.h"
#include "quelvarwind_uncertainty.h"

namespace py = pybind11;

namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;
py::array_t<double> Numbers(const double* v, std::size_t n) {
  return py::array_t<double>(static_cast<py::ssize_t>(n), v);
}
// Text from a log as str: bytes that are not UTF-8 replaced, never an error.
py::object Text(const char* text, std::size_t size) {
  PyObject* s = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(size), "replace");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}
void Check(std::initializer_list<const Array*> arrays, bool flat, const char* why) {
  const Array& first = **arrays.begin();
  for (const Array* a : arrays) {
    if ((flat && a->ndim() != 1) || a->size() != first.size()) throw py::value_error(why);
  }
}
constexpr const char* kFlat = "inputs must be one-dimensional arrays of one length";
constexpr const char* kOneLength = "inputs must be arrays of one length";

// ---- The ufuncs: NumPy's machinery around the library's strided loop. NaN in gives NaN out,
// as documented: the floating-point flags the arithmetic raised are cleared, not warned of.
std::atomic<std::size_t> g_kernel{qw_kernel_best()};
template <int kWhich>
void Loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void*) {
  static_assert(sizeof(npy_intp) == sizeof(std::ptrdiff_t), "NumPy's steps are ptrdiff_t");
  qw_winds_strided(kWhich, g_kernel.load(std::memory_order_relaxed),
                   static_cast<std::size_t>(dimensions[0]), args,
                   reinterpret_cast<const std::ptrdiff_t*>(steps));
  std::feclearexcept(FE_ALL_EXCEPT);
}
PyUFuncGenericFunction g_loops[3][1] = {
    {&Loop<QW_WINDS_TRUE>}, {&Loop<QW_WINDS_GROUND>}, {&Loop<QW_WINDS_APPARENT>}};
char g_types[8] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE,
                   NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
void* g_noData[] = {nullptr};
py::object Ufunc(int which, int inputs, const char* name, const char* doc) {
  PyObject* u = PyUFunc_FromFuncAndData(g_loops[which], g_noData, g_types, 1, inputs, 3,
                                        PyUFunc_None, name, doc, 0);
  if (u == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(u);
}

// A calibration file's text for the library; its error as a ValueError.
struct Calibration {
  explicit Calibration(const std::string& text) {
    char why[512] = "";
    c = qw_calibration_new(text.data(), text.size(), why, sizeof why);
    if (c == nullptr) throw py::value_error(why);
  }
  ~Calibration() { qw_calibration_free(c); }
  qw_calibration* c;
};

// ---- A log through one of the library's readers into a table of its answers.
class Table {
 public:
  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() { qw_reader_free(r_), qw_table_free(t_); }
  void Feed(const py::bytes& chunk) {
    const std::string_view bytes = chunk;
    py::gil_scoped_release release;
    qw_reader_feed(r_, bytes.data(), bytes.size());
    qw_table_take(t_, r_);
  }
  long Wanted() const { return qw_reader_wanted(r_); }
  void FeedLog(std::size_t log, const py::bytes& chunk) {
    const std::string_view bytes = chunk;
    py::gil_scoped_release release;
    qw_reader_feed_log(r_, log, bytes.data(), bytes.size());
    qw_table_take(t_, r_);
  }
  void EndLog(std::size_t log) { qw_reader_end_log(r_, log), qw_table_take(t_, r_); }
  void Expect(std::size_t bytes) { qw_table_expect(t_, bytes); }

 protected:
  void Start(qw_reader* r, const char* why, int tables, const Calibration& calibration) {
    if ((r_ = r) == nullptr) throw py::value_error(why);
    t_ = qw_table_new(tables);
    qw_table_attach(t_, r_);
    d_["calibrated"] = qw_calibration_any(calibration.c) != 0;
    d_["height"] = qw_calibration_has_height(calibration.c) != 0;
  }
  // The end: the columns by name, and the notes naming the settings as given.
  py::dict Finish(const char* const* names) {
    char why[512] = "";
    if (qw_reader_finish(r_, names, why, sizeof why) == 0) throw py::value_error(why);
    qw_table_finish(t_, r_);
    const double* values = nullptr;
    for (std::size_t c = 0; const char* name = qw_table_column(t_, c, &values); ++c) {
      d_[name] = Numbers(values, qw_table_rows(t_));
    }
    py::list notes;
    for (std::size_t i = 0; const char* note = qw_reader_note(r_, i); ++i) notes.append(note);
    d_["notes"] = notes;
    return d_;
  }
  qw_reader* r_ = nullptr;
  qw_table* t_ = nullptr;
  py::dict d_;
};

// An NMEA 0183 log, or several stamped logs merged into one stream (the caller feeds the log
// wanted()); the clock's jump and the damping gap NaN where not given; speeds in `unit`.
class NmeaTable final : public Table {
 public:
  NmeaTable(double maxAge, double clockJump, double dampingGap, double damping, double variation,
            bool waterFromGround, const std::string& calibration,
            const std::vector<std::string>& logs, const std::string& anemometer, double unit,
            bool quality) : quality_(quality) {
    qw_settings s = qw_settings_default();
    s.max_age = maxAge, s.clock_jump = clockJump, s.damping_gap = dampingGap, s.damping = damping;
    s.variation = variation, s.water_from_ground = waterFromGround;
    s.anemometer = anemometer.c_str();
    qw_nmea_options o = qw_nmea_options_default();
    o.answers = QW_ANSWER_BOTH, o.speed_unit = unit, o.quality = quality;
    const Calibration c(calibration);
    std::vector<const char*> names;
    for (const std::string& log : logs) names.push_back(log.c_str());
    char why[512] = "";
    Start(logs.empty() ? qw_reader_nmea(&s, c.c, &o, why, sizeof why)
                       : qw_reader_merged(&s, c.c, &o, names.data(), names.size(), why, sizeof why),
          why, QW_TABLE_NMEA | (quality ? QW_TABLE_QUALITY : 0), c);
  }
  py::dict Finish() {
    py::dict d = Table::Finish(nullptr);
    d["time_is_utc"] = qw_table_utc(t_) != 0;
    py::list sensors, flags, failed;
    for (std::size_t i = 0; const char* name = qw_reader_sensor(r_, i); ++i) sensors.append(name);
    d["sensors"] = sensors;
    for (std::size_t i = 0; quality_ && i < qw_table_rows(t_); ++i) {
      const char flag = qw_table_flags(t_)[i];
      flags.append(flag == '\0' ? std::string() : std::string(1, flag));
      failed.append(qw_quality_failed_names(qw_table_failed(t_)[i]));
    }
    if (quality_) d["flag"] = flags, d["failed"] = failed;
    return d;
  }

 private:
  bool quality_;
};

// A log of columns, read as the command reads it: every column of every row (numbers where a
// column holds only numbers, else text), the results, the problems, the notes. `columns`:
// each role's name to a header name or a 1-based number; the units in metres per second.
class ColumnTable final : public Table {
 public:
  ColumnTable(const py::dict& columns, double boatUnit, double windUnit, bool windUnitGiven,
              char delimiter, bool decimalComma, double damping, double dampingGap,
              const std::string& calibration, const std::string& timeFormat,
              const std::string& timeZone, const py::bytes& zoneFile) {
    qw_column_options o = qw_column_options_default();
    std::string roles[QW_ROLES];
    for (int role = 0; role < QW_ROLES; ++role) {
      const char* name = qw_role_name(role);
      if (columns.contains(name)) roles[role] = columns[name].cast<std::string>();
      if (!roles[role].empty()) o.column[role] = roles[role].c_str();
    }
    const std::string_view zone = zoneFile;
    o.boat_unit = boatUnit, o.wind_unit = windUnit, o.wind_unit_given = windUnitGiven;
    o.delimiter = delimiter, o.decimal_comma = decimalComma, o.time_format = timeFormat.c_str();
    o.time_zone = timeZone.c_str(), o.zone_file = zone.data(), o.zone_file_size = zone.size();
    qw_settings s = qw_settings_default();
    s.damping = damping, s.damping_gap = dampingGap;
    const Calibration c(calibration);
    char why[512] = "";
    Start(qw_reader_columns(&s, c.c, &o, why, sizeof why), why, QW_TABLE_COLUMNS, c);
    d_["water"] = !roles[QW_ROLE_SPEED].empty(), d_["ground"] = !roles[QW_ROLE_COURSE].empty();
  }
  py::dict Finish(const std::string& settingTime, const std::string& settingDamping) {
    const char* names[QW_SETTINGS] = {};
    names[QW_SETTING_TIME] = settingTime.c_str();
    names[QW_SETTING_DAMPING] = settingDamping.c_str();
    py::dict d = Table::Finish(names);
    py::list fields, problems, header;
    const qw_fields* f = qw_table_fields(t_);
    const std::size_t rows = qw_fields_rows(f);
    for (std::size_t c = 0; c < qw_fields_columns(f); ++c) {
      if (const double* numbers = qw_fields_numbers(f, c)) {
        fields.append(Numbers(numbers, rows));
        continue;
      }
      py::list text(rows);
      for (std::size_t r = 0, size = 0; r < rows; ++r) {
        const char* field = qw_fields_text(f, c, r, &size);
        text[r] = Text(field, size);
      }
      fields.append(text);
    }
    d["fields"] = fields;
    for (const char* name; (name = qw_reader_header(r_, header.size())) != nullptr;) {
      header.append(Text(name, std::strlen(name)));
    }
    d["names"] = header.empty() ? py::object(py::none()) : py::object(header);
    d["dated"] = qw_reader_dated(r_) != 0;
    unsigned long line = 0;
    const char* what = nullptr;
    while (qw_reader_problem(r_, &line, &what) != 0) problems.append(py::make_tuple(line, what));
    d["problems"] = problems;
    return d;
  }
};

// What the estimator found, and what writes it as a calibration file.
struct Found {
  std::unique_ptr<qw_found, void (*)(qw_found*)> f;
  std::string Toml(const std::string& source) { return qw_found_toml(f.get(), source.c_str()); }
};

}  // namespace

PYBIND11_MODULE(_core, m) {
  py::class_<ColumnTable>(m, "ColumnTable")
      .def(py::init<const py::dict&, double, double, bool, char, bool, double, double,
                    const std::string&, const std::string&, const std::string&, const py::bytes&>())
      .def("feed", &ColumnTable::Feed)
      .def("expect", &ColumnTable::Expect)
      .def("finish", &ColumnTable::Finish);
  py::class_<NmeaTable>(m, "NmeaTable")
      .def(py::init<double, double, double, double, double, bool, const std::string&,
                    const std::vector<std::string>&, const std::string&, double, bool>())
      .def("feed", &NmeaTable::Feed)
      .def("wanted", &NmeaTable::Wanted)
      .def("feed_log", &NmeaTable::FeedLog)
      .def("end_log", &NmeaTable::EndLog)
      .def("finish", &NmeaTable::Finish);
  if (_import_array() < 0 || _import_umath() < 0) throw py::error_already_set();
  m.attr("true_wind_ufunc") = Ufunc(QW_WINDS_TRUE, 4, "true_wind",
                                    "The true wind over the water (angle, direction, speed).");
  m.attr("ground_wind_ufunc") = Ufunc(QW_WINDS_GROUND, 5, "ground_wind",
                                      "The wind over the ground (angle, direction, speed).");
  m.attr("apparent_wind_ufunc") = Ufunc(QW_WINDS_APPARENT, 4, "apparent_wind",
                                        "The apparent wind (angle, direction, speed).");
  m.doc() = "The QuelvarWind C library's array forms; use the quelvarwind package instead.";
  // The kernels this processor runs, the baseline first; the one the ufuncs run; a choice.
  m.def("kernels", [] {
    py::list names;
    for (std::size_t k = 0; qw_kernel_name(k) != nullptr; ++k) {
      if (qw_kernel_supported(k) != 0) names.append(qw_kernel_name(k));
    }
    return names;
  });
  m.def("kernel", [] { return std::string(qw_kernel_name(g_kernel.load())); });
  m.def("use_kernel", [](const std::string& name) {
    for (std::size_t k = 0; qw_kernel_name(k) != nullptr; ++k) {
      if (name == qw_kernel_name(k) && qw_kernel_supported(k) != 0) return g_kernel.store(k);
    }
    throw py::value_error("no kernel " + name + " that this processor runs");
  });
  m.def("damp", [](Array t, Array angle, Array direction, Array speed, double tau, double gap) {
    Check({&t, &angle, &direction, &speed}, true, kFlat);
    Array a(t.size()), d(t.size()), s(t.size());
    double *oa = a.mutable_data(), *od = d.mutable_data(), *os = s.mutable_data();
    {
      py::gil_scoped_release release;
      qw_damp_n(tau, gap, static_cast<std::size_t>(t.size()), t.data(), angle.data(),
                direction.data(), speed.data(), oa, od, os);
    }
    return py::make_tuple(a, d, s);
  });
  // The true wind's standard deviations: `course` None for the wind over the water; the
  // sensors' sigmas in qw_sensor_sigmas' order, then the 25 correlations.
  m.def("wind_sigma", [](Array heading, Array angle, Array speed, std::optional<Array> course,
                         Array boat, const std::vector<double>& sigmas) {
    Check({&heading, &angle, &speed, &boat, course ? &*course : &heading}, true, kFlat);
    if (sigmas.size() != 7 + 25) throw py::value_error("7 sigmas and 25 correlations");
    qw_sensor_sigmas s{sigmas[0], sigmas[1], sigmas[2], sigmas[3],
                       sigmas[4], sigmas[5], sigmas[6], {}};
    std::copy(sigmas.begin() + 7, sigmas.end(), s.correlation);
    Array direction(heading.size()), sd(heading.size());
    qw_wind_sigma_n(&s, heading.data(), angle.data(), speed.data(),
                    course ? course->data() : nullptr, boat.data(),
                    static_cast<std::size_t>(heading.size()), direction.mutable_data(),
                    sd.mutable_data());
    return py::make_tuple(direction, sd);
  });
  m.attr("direction_sd_undetermined") = QW_DIRECTION_SD_UNDETERMINED;
  const qw_calibrate_limits limits = qw_calibrate_limits_get();
  m.attr("leeway_least_speed") = limits.leeway_least_speed;
  m.attr("calibration_window") = limits.window;
  m.attr("calibration_turn") = limits.turn;
  m.attr("log_kind_head") = qw_log_kind_head();
  m.def("looks_like_nmea", [](const py::bytes& head) {
    const std::string_view h = head;
    return qw_looks_like_nmea(h.data(), h.size()) != 0;
  });
  py::class_<Found>(m, "CalibrationFound").def("toml", &Found::Toml, py::arg("source"));
  m.def("manoeuvres", [](Array seconds, Array angle, double steady) {
    std::vector<double> at(static_cast<std::size_t>(seconds.size()));
    std::vector<int> tack(at.size());
    py::list out;
    const std::size_t n =
        qw_manoeuvres(at.size(), seconds.data(), angle.data(), steady, at.data(), tack.data());
    for (std::size_t i = 0; i < n; ++i) {
      out.append(py::make_tuple(at[i], tack[i] != 0 ? "tack" : "gybe"));
    }
    return out;
  });
  // The estimator's result as the package's dict: its JSON, read by Python's own reader.
  m.def("calibrate", [](Array time, Array heading, Array stw, Array awa, Array aws, Array cog,
                        Array sog, Array heel, unsigned long long seed, bool dated,
                        double knotsPerUnit, bool magnetic) {
    Check({&time, &heading, &stw, &awa, &aws, &cog, &sog, &heel}, false, kOneLength);
    const double* in[8] = {time.data(), heading.data(), stw.data(), awa.data(),
                           aws.data(), cog.data(), sog.data(), heel.data()};
    char why[512] = "";
    qw_found* f;
    {
      py::gil_scoped_release release;
      f = qw_calibrate(static_cast<std::size_t>(time.size()), in, seed, dated, knotsPerUnit,
                       magnetic, why, sizeof why);
    }
    if (f == nullptr) throw py::value_error(why);
    auto found = std::make_unique<Found>(Found{{f, qw_found_free}});
    py::dict d = py::module_::import("json").attr("loads")(qw_found_json(f, 0));
    d["found"] = py::cast(std::move(found));
    return d;
  });
  m.def("corrected_wind", [](const std::string& calibration, Array heading, Array variation,
                             Array boat, Array course, Array sog, Array angle, Array speed,
                             Array heel) {
    const Calibration c(calibration);
    Check({&heading, &variation, &boat, &course, &sog, &angle, &speed, &heel}, false, kOneLength);
    const double* in[8] = {heading.data(), variation.data(), boat.data(), course.data(),
                           sog.data(), angle.data(), speed.data(), heel.data()};
    std::vector<Array> out;
    double* o[6];
    for (double*& column : o) out.emplace_back(heading.size()), column = out.back().mutable_data();
    {
      py::gil_scoped_release release;
      qw_calibration_solve_n(c.c, static_cast<std::size_t>(heading.size()), in, o);
    }
    return py::make_tuple(out[0], out[1], out[2], out[3], out[4], out[5]);
  });
  m.def("mean_wind", [](Array direction, Array speed) {
    Check({&direction, &speed}, true, kFlat);
    const qw_mean mean =
        qw_mean_wind(direction.data(), speed.data(), static_cast<std::size_t>(direction.size()));
    return py::make_tuple(mean.direction, mean.speed, mean.vector_speed, mean.direction_sd,
                          mean.count);
  });
  py::dict units, ranges, defaults;  // the tables every face converts by, checks by, defaults to
  double metresPerSecond = 0;
  for (std::size_t n = 0; qw_speed_unit(n, &metresPerSecond) != nullptr; ++n) {
    units[qw_speed_unit(n, nullptr)] = metresPerSecond;
  }
  for (int i = 0; i < QW_SETTINGS; ++i) {
    ranges[qw_setting(i)->name] = py::make_tuple(qw_setting(i)->low, qw_setting(i)->high);
    defaults[qw_setting(i)->name] = qw_setting(i)->default_value;
  }
  m.attr("speed_units") = units;
  m.attr("setting_ranges") = ranges;
  m.attr("setting_defaults") = defaults;
  m.attr("default_max_age") = qw_setting(QW_SETTING_MAX_AGE)->default_value;
  m.def("check_calibration", [](const std::string& text) { Calibration c(text); });
  m.def("read_variation", [](const std::string& text) -> py::object {
    double degrees = 0;
    if (qw_read_variation(text.data(), text.size(), &degrees) == 0) return py::none();
    return py::float_(degrees);
  });
  m.attr("variation_words") = std::string(qw_variation_words());
  m.def("is_time_offset",
        [](const std::string& t) { return qw_is_time_offset(t.data(), t.size()) != 0; });
  m.def("is_zone_name",
        [](const std::string& t) { return qw_is_zone_name(t.data(), t.size()) != 0; });
  m.def("version", [] { return std::string(qw_version()); });
}
