// The numeric library's array form in readings per second, beside a loop of only the libm
// calls the same work needs (one sine and cosine of the same angle, one atan2, one square
// root): the floor that any library built on libm would stand on.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "quelvarwind.h"
#include "tests/numeric/random_readings.h"

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

struct Log {
  std::vector<double> heading, speed, angle, windSpeed;
  explicit Log(std::size_t n) {
    qwtest::Readings r(0x51574245u);  // fixed seed
    for (std::size_t i = 0; i < n; ++i) {
      heading.push_back(r.Direction());
      speed.push_back(r.Speed(30.0));
      angle.push_back(r.Angle());
      windSpeed.push_back(r.Speed(30.0));
    }
  }
};

void BM_TrueWindArray(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Log log(n);
  std::vector<qw_wind> out(n);
  for (auto _ : state) {
    qw_true_wind_n(n, log.heading.data(), log.speed.data(), log.angle.data(),
                   log.windSpeed.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_LibmFloor(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Log log(n);
  std::vector<qw_wind> out(n);
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) {
      const double a = log.angle[i] * kRadiansPerDegree;
      const double x = log.windSpeed[i] * std::cos(a) - log.speed[i];
      const double y = log.windSpeed[i] * std::sin(a);
      out[i].angle = std::atan2(y, x);
      out[i].direction = log.heading[i];
      out[i].speed = std::sqrt(x * x + y * y);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

// Damping a series of winds, a reading at a time as a stream does: at a steady 1 Hz
// (argument 0), or with a different spacing every time (1).
void BM_Damp(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const double jitter = state.range(1) != 0 ? 0.1 : 0.0;
  const Log log(n);
  std::vector<qw_wind> out(n);
  for (auto _ : state) {
    qw_damper damper;
    qw_damper_init(&damper, 2.0, 10.0);
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) + jitter * log.speed[i] / 30.0;
      out[i] = qw_damp(&damper, t, qw_wind{log.angle[i], log.heading[i], log.windSpeed[i]});
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The mean of windows of 60 readings, as a minute of 1 Hz data.
void BM_MeanWind(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Log log(n);
  double sum = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i + 60 <= n; i += 60) {
      sum += qw_mean_wind(log.heading.data() + i, log.windSpeed.data() + i, 60).direction;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_TrueWindArray)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Damp)->Args({1 << 20, 0})->Args({1 << 20, 1});
BENCHMARK(BM_MeanWind)->Arg(1 << 20);
BENCHMARK(BM_LibmFloor)->Arg(4096)->Arg(1 << 20);
BENCHMARK_MAIN();
