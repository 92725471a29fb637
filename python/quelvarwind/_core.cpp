// The extension under the quelvarwind package: the C library's array forms over
// one-dimensional float64 arrays of equal length, which the Python layer has already
// broadcast; a damper run along arrays of samples, and the mean of a window. The work runs with the GIL released, in chunks through a small buffer, so the
// three results come out as separate contiguous arrays without a temporary of the whole.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "quelvarwind.h"

namespace py = pybind11;

namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

template <std::size_t K, typename Solve>
py::tuple Run(const std::array<Array, K>& inputs, Solve solve) {
  const py::ssize_t n = inputs[0].size();
  std::array<const double*, K> in{};
  for (std::size_t k = 0; k < K; ++k) {
    if (inputs[k].ndim() != 1 || inputs[k].size() != n) {
      throw py::value_error("inputs must be one-dimensional arrays of one length");
    }
    in[k] = inputs[k].data();
  }
  Array angle(n), direction(n), speed(n);
  double* const a = angle.mutable_data();
  double* const d = direction.mutable_data();
  double* const s = speed.mutable_data();
  {
    py::gil_scoped_release release;
    constexpr std::size_t kChunk = 256;
    qw_wind buffer[kChunk];
    const auto count = static_cast<std::size_t>(n);
    for (std::size_t start = 0; start < count; start += kChunk) {
      const std::size_t m = std::min(kChunk, count - start);
      std::array<const double*, K> at{};
      for (std::size_t k = 0; k < K; ++k) at[k] = in[k] + start;
      solve(m, at, buffer);
      for (std::size_t i = 0; i < m; ++i) {
        a[start + i] = buffer[i].angle;
        d[start + i] = buffer[i].direction;
        s[start + i] = buffer[i].speed;
      }
    }
  }
  return py::make_tuple(angle, direction, speed);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The QuelvarWind C library's array forms; use the quelvarwind package instead.";
  m.def(
      "true_wind",
      [](Array heading, Array boatSpeed, Array angle, Array speed) {
        return Run<4>({heading, boatSpeed, angle, speed},
                      [](std::size_t n, const std::array<const double*, 4>& in, qw_wind* out) {
                        qw_true_wind_n(n, in[0], in[1], in[2], in[3], out);
                      });
      },
      py::arg("heading"), py::arg("boat_speed"), py::arg("apparent_angle"),
      py::arg("apparent_speed"));
  m.def(
      "ground_wind",
      [](Array heading, Array course, Array sog, Array angle, Array speed) {
        return Run<5>({heading, course, sog, angle, speed},
                      [](std::size_t n, const std::array<const double*, 5>& in, qw_wind* out) {
                        qw_ground_wind_n(n, in[0], in[1], in[2], in[3], in[4], out);
                      });
      },
      py::arg("heading"), py::arg("course"), py::arg("speed_over_ground"),
      py::arg("apparent_angle"), py::arg("apparent_speed"));
  m.def(
      "apparent_wind",
      [](Array heading, Array boatSpeed, Array direction, Array speed) {
        return Run<4>({heading, boatSpeed, direction, speed},
                      [](std::size_t n, const std::array<const double*, 4>& in, qw_wind* out) {
                        qw_apparent_wind_n(n, in[0], in[1], in[2], in[3], out);
                      });
      },
      py::arg("heading"), py::arg("boat_speed"), py::arg("true_direction"),
      py::arg("true_speed"));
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
  m.def("version", [] { return std::string(qw_version()); });
}
