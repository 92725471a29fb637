// The extension under the quelvarwind package: the true, ground and apparent wind as NumPy
// ufuncs on the C library's array forms; a damper run along arrays of samples, the mean of
// a window, and the library's NMEA engine reading a log into columns.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <algorithm>
#include <cfenv>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "quelvarwind.h"
#include "numeric/units.h"
#include "logs/line_framer.h"
#include "stream/nmea_engine.h"

namespace py = pybind11;

namespace {

// Python's names of the settings, for what the library says about them.
const qw::SettingNames kSettingNames = {"damping=", "damping_gap=", "max_age=", "clock_jump=",
                                        "variation=", "time=", "average="};

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// ---- The ufuncs: NumPy's own machinery (broadcasting, out=, where=, casting, the
// __array_ufunc__ protocol) around loops over doubles. Contiguous inputs go through the C
// library's array form a chunk at a time; any other strides, one reading at a time.

template <std::size_t K>
using Inputs = std::array<const double*, K>;

template <std::size_t K, void (*Many)(std::size_t, const Inputs<K>&, qw_wind*),
          qw_wind (*One)(const Inputs<K>&)>
void Loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data);

// NaN in gives NaN out, as documented: not a warning. The floating-point flags the
// arithmetic raised on the way are cleared before NumPy looks at them.
template <std::size_t K, void (*Many)(std::size_t, const Inputs<K>&, qw_wind*),
          qw_wind (*One)(const Inputs<K>&)>
void QuietLoop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* data) {
  Loop<K, Many, One>(args, dimensions, steps, data);
  std::feclearexcept(FE_ALL_EXCEPT);
}

template <std::size_t K, void (*Many)(std::size_t, const Inputs<K>&, qw_wind*),
          qw_wind (*One)(const Inputs<K>&)>
void Loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void*) {
  const npy_intp n = dimensions[0];
  bool contiguous = true;
  for (std::size_t k = 0; k < K; ++k) contiguous = contiguous && steps[k] == sizeof(double);
  char* out[3] = {args[K], args[K + 1], args[K + 2]};
  const npy_intp outStep[3] = {steps[K], steps[K + 1], steps[K + 2]};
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
      Many(static_cast<std::size_t>(m), in, buffer);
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

void TrueMany(std::size_t n, const Inputs<4>& in, qw_wind* out) {
  qw_true_wind_n(n, in[0], in[1], in[2], in[3], out);
}
qw_wind TrueOne(const Inputs<4>& in) { return qw_true_wind(*in[0], *in[1], *in[2], *in[3]); }
void GroundMany(std::size_t n, const Inputs<5>& in, qw_wind* out) {
  qw_ground_wind_n(n, in[0], in[1], in[2], in[3], in[4], out);
}
qw_wind GroundOne(const Inputs<5>& in) {
  return qw_ground_wind(*in[0], *in[1], *in[2], *in[3], *in[4]);
}
void ApparentMany(std::size_t n, const Inputs<4>& in, qw_wind* out) {
  qw_apparent_wind_n(n, in[0], in[1], in[2], in[3], out);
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

// ---- An NMEA 0183 log through the library's own stream engine, one row per reading.
class NmeaTable : public qw::FramedLines {
 public:
  NmeaTable(double maxAge, double damping)
      : damping_(damping), engine_(Options(maxAge, damping)), framer_(*this) {
    engine_.OnReading([this](const qw::Reading& r, const qw::Answer& a) { Add(r, a); });
  }

  void Feed(const py::bytes& chunk) {
    const std::string_view bytes = chunk;
    py::gil_scoped_release release;
    framer_.Feed(bytes);
  }

  py::dict Finish() {
    framer_.Finish();
    py::dict d;
    for (std::size_t c = 0; c < kColumns; ++c) {
      d[kNames[c]] = py::array_t<double>(static_cast<py::ssize_t>(columns_[c].size()), columns_[c].data());
    }
    d["time_is_utc"] = utc_;
    py::list notes;
    for (const std::string& note : engine_.Notes(kSettingNames)) notes.append(note);
    d["notes"] = notes;
    return d;
  }

  void Line(std::string_view text, std::string_view ending) override {
    scratch_.clear();  // the lines passed on are not wanted here
    engine_.Line(text, ending, NAN, scratch_);
  }
  void LongLinePiece(std::string_view) override {}
  void LongLineEnd(std::string_view) override { engine_.LongLine(); }

 private:
  static constexpr std::size_t kColumns = 14;
  static constexpr const char* kNames[kColumns] = {
      "time", "line", "heading", "magnetic_heading", "stw", "cog", "sog", "awa", "aws",
      "true_angle", "true_dir", "true_speed", "ground_dir", "ground_speed"};

  static qw::NmeaEngineOptions Options(double maxAge, double damping) {
    qw::NmeaEngineOptions o;
    o.maxAge = o.clockJump = o.solve.dampingGap = maxAge;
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
                                  ground.direction, ground.speed};
    for (std::size_t c = 0; c < kColumns; ++c) columns_[c].push_back(row[c]);
    if (!std::isnan(time)) utc_ = utc_ && r.timeIsUtc;
  }

  double damping_;
  qw::NmeaEngine engine_;
  qw::LineFramer framer_;
  std::string scratch_;
  std::vector<double> columns_[kColumns];
  bool utc_ = true;
};

}  // namespace

PYBIND11_MODULE(_core, m) {
  py::class_<NmeaTable>(m, "NmeaTable")
      .def(py::init<double, double>(), py::arg("max_age"), py::arg("damping"))
      .def("feed", &NmeaTable::Feed, py::arg("chunk"))
      .def("finish", &NmeaTable::Finish);
  if (_import_array() < 0 || _import_umath() < 0) throw py::error_already_set();
  m.attr("true_wind_ufunc") = MakeUfunc(g_trueLoops, g_types4, 4, "true_wind",
                                        "The true wind over the water (angle, direction, speed).");
  m.attr("ground_wind_ufunc") = MakeUfunc(g_groundLoops, g_types5, 5, "ground_wind",
                                          "The wind over the ground (angle, direction, speed).");
  m.attr("apparent_wind_ufunc") = MakeUfunc(g_apparentLoops, g_types4, 4, "apparent_wind",
                                            "The apparent wind (angle, direction, speed).");
  m.doc() = "The QuelvarWind C library's array forms; use the quelvarwind package instead.";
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
    std::string name(kSettingNames[i]);
    name.pop_back();  // "damping=" is damping
    const qw::Range& range = qw::RangeOf(static_cast<qw::Setting>(i));
    ranges[py::str(name)] = py::make_tuple(range.low, range.high);
  }
  m.attr("setting_ranges") = ranges;
  m.attr("default_max_age") = qw::kDefaultMaxAge;
  m.def("version", [] { return std::string(qw_version()); });
}
