// The array kernels as a binding drives them (include/quelvarwind_arrays.h).
#include "quelvarwind_arrays.h"

#include <algorithm>
#include <array>

#include "numeric/units.h"
#include "numeric/wind_lanes.h"

namespace {

const qw::WindLanes* Kernels(std::size_t& count) { return qw::AllWindLanes(&count); }

// Readings of K inputs; NumPy's loop layout: the inputs, then the three outputs.
template <std::size_t K>
void Strided(const qw::WindLanes& lanes, int which, std::size_t n, char* const* args,
             const std::ptrdiff_t* steps) {
  constexpr std::ptrdiff_t kDouble = sizeof(double);
  bool contiguous = true;
  for (std::size_t k = 0; k < K; ++k) contiguous = contiguous && steps[k] == kDouble;
  const bool outContiguous = steps[K] == kDouble && steps[K + 1] == kDouble && steps[K + 2] == kDouble;
  std::array<const double*, K> in{};
  const auto records = [&](std::size_t m, qw_wind* out) {
    if (which == QW_WINDS_TRUE) lanes.trueWind(m, in[0], in[1], in[2], in[3], out);
    if (which == QW_WINDS_APPARENT) lanes.apparentWind(m, in[0], in[1], in[2], in[3], out);
    if (which == QW_WINDS_GROUND) lanes.groundWind(m, in[0], in[1], in[2], in[3], in[K - 1], out);
  };
  const auto put = [&](std::size_t i, const qw_wind& w) {
    *reinterpret_cast<double*>(args[K] + static_cast<std::ptrdiff_t>(i) * steps[K]) = w.angle;
    *reinterpret_cast<double*>(args[K + 1] + static_cast<std::ptrdiff_t>(i) * steps[K + 1]) = w.direction;
    *reinterpret_cast<double*>(args[K + 2] + static_cast<std::ptrdiff_t>(i) * steps[K + 2]) = w.speed;
  };
  if (contiguous) {
    for (std::size_t k = 0; k < K; ++k) in[k] = reinterpret_cast<const double*>(args[k]);
    if (outContiguous) {
      double* columns[3] = {reinterpret_cast<double*>(args[K]), reinterpret_cast<double*>(args[K + 1]),
                            reinterpret_cast<double*>(args[K + 2])};
      if (which == QW_WINDS_TRUE) lanes.trueColumns(n, in.data(), columns);
      if (which == QW_WINDS_GROUND) lanes.groundColumns(n, in.data(), columns);
      if (which == QW_WINDS_APPARENT) lanes.apparentColumns(n, in.data(), columns);
      return;
    }
    constexpr std::size_t kChunk = 256;
    qw_wind buffer[kChunk];
    for (std::size_t start = 0; start < n; start += kChunk) {
      const std::size_t m = std::min(kChunk, n - start);
      for (std::size_t k = 0; k < K; ++k) in[k] = reinterpret_cast<const double*>(args[k]) + start;
      records(m, buffer);
      for (std::size_t i = 0; i < m; ++i) put(start + i, buffer[i]);
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < K; ++k) {
      in[k] = reinterpret_cast<const double*>(args[k] + static_cast<std::ptrdiff_t>(i) * steps[k]);
    }
    qw_wind w;
    if (which == QW_WINDS_TRUE) w = qw_true_wind(*in[0], *in[1], *in[2], *in[3]);
    else if (which == QW_WINDS_GROUND) w = qw_ground_wind(*in[0], *in[1], *in[2], *in[3], *in[K - 1]);
    else w = qw_apparent_wind(*in[0], *in[1], *in[2], *in[3]);
    put(i, w);
  }
}

}  // namespace

extern "C" {

const char* qw_kernel_name(size_t kernel) {
  std::size_t count = 0;
  const qw::WindLanes* all = Kernels(count);
  return kernel < count ? all[kernel].name : nullptr;
}

int qw_kernel_supported(size_t kernel) {
  std::size_t count = 0;
  const qw::WindLanes* all = Kernels(count);
  return kernel < count && all[kernel].supported() ? 1 : 0;
}

size_t qw_kernel_best(void) {
  std::size_t count = 0;
  const qw::WindLanes* all = Kernels(count);
  const qw::WindLanes* best = &qw::BestWindLanes();
  return static_cast<std::size_t>(best - all);
}

void qw_winds_strided(int which, size_t kernel, size_t n, char* const* args,
                      const ptrdiff_t* steps) {
  std::size_t count = 0;
  const qw::WindLanes* all = Kernels(count);
  const qw::WindLanes& lanes = kernel < count && all[kernel].supported() ? all[kernel] : qw::BestWindLanes();
  if (which == QW_WINDS_GROUND) return Strided<5>(lanes, which, n, args, steps);
  Strided<4>(lanes, which, n, args, steps);
}

void qw_damp_n(double time_constant, double max_gap, size_t n, const double* time,
               const double* angle, const double* direction, const double* speed,
               double* out_angle, double* out_direction, double* out_speed) {
  qw_damper damper;
  qw_damper_init(&damper, time_constant, max_gap);
  for (std::size_t i = 0; i < n; ++i) {
    const qw_wind w = qw_damp(&damper, time[i], qw_wind{angle[i], direction[i], speed[i]});
    out_angle[i] = w.angle;
    out_direction[i] = w.direction;
    out_speed[i] = w.speed;
  }
}

const char* qw_speed_unit(size_t n, double* metres_per_second) {
  constexpr std::size_t count = sizeof qw::kSpeedUnits / sizeof qw::kSpeedUnits[0];
  if (n >= count) return nullptr;
  if (metres_per_second != nullptr) *metres_per_second = qw::kSpeedUnits[n].metresPerSecond;
  return qw::kSpeedUnits[n].name.data();
}

}  // extern "C"
