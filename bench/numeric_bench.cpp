// The numeric library's array form in readings per second, each of its kernels and the
// scalar function a reading at a time beside it, and a loop of only the libm calls the same
// work needs (one sine and cosine of the same angle, one atan2, one square
// root): the floor that any library built on libm would stand on.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

#include "bench/every_step.h"
#include "numeric/wind_lanes.h"
#include "quelvarwind.h"
#include "tests/numeric/random_readings.h"

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// Readings of one of two kinds (the benchmark's last argument): drawn at random anywhere
// (0), which defeats the processor's branch prediction in every implementation, or a 1 Hz
// log (1): heading, speeds and wind wandering from one second to the next, the wind angle
// with a few degrees of gusts on top, as an instrument bus records them.
struct Log {
  std::vector<double> heading, speed, angle, windSpeed;
  Log(std::size_t n, std::int64_t kind) {
    qwtest::Readings r(0x51574245u);  // fixed seed
    // Roughly normal, mean 0 and deviation 1 (the sum of twelve uniform numbers, less 6).
    auto normal = [&r] {
      double sum = -6.0;
      for (int k = 0; k < 12; ++k) sum += r.Unit();
      return sum;
    };
    double h = 90.0, s = 6.0, a = -40.0, ws = 12.0;
    for (std::size_t i = 0; i < n; ++i) {
      if (kind == 0) {
        heading.push_back(r.Direction());
        speed.push_back(r.Speed(30.0));
        angle.push_back(r.Angle());
        windSpeed.push_back(r.Speed(30.0));
        continue;
      }
      h = std::fmod(h + 0.5 * normal() + 360.0, 360.0);
      s = std::fmin(15.0, std::fmax(0.0, s + 0.01 * normal()));
      a = std::remainder(a + normal(), 360.0);
      ws = std::fmin(40.0, std::fmax(0.0, ws + 0.02 * normal()));
      heading.push_back(h);
      speed.push_back(s);
      angle.push_back(a + 5.0 * normal());
      windSpeed.push_back(ws);
    }
  }
};

void BM_TrueWindArray(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Log log(n, state.range(1));
  std::vector<qw_wind> out(n);
  for (auto _ : state) {
    qw_true_wind_n(n, log.heading.data(), log.speed.data(), log.angle.data(),
                   log.windSpeed.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The correction chain with every step on (a plausible calibration), one reading at a time,
// and the uncorrected true and ground winds of the same readings: the sum of their speeds.
double ThroughChain(const Log& log, const qw_corrections& c) {
  double sum = 0;
  for (std::size_t i = 0; i < log.heading.size(); ++i) {
    const qw_reading r{log.heading[i], 0, log.speed[i], log.heading[i], log.speed[i],
                       log.angle[i], log.windSpeed[i], 12.0, 0};
    const qw_corrected w = qw_solve_corrected(&c, &r);
    sum += w.water.speed + w.ground.speed;
  }
  return sum;
}
double PlainWinds(const Log& log) {
  double sum = 0;
  for (std::size_t i = 0; i < log.heading.size(); ++i) {
    sum += qw_true_wind(log.heading[i], log.speed[i], log.angle[i], log.windSpeed[i]).speed +
           qw_ground_wind(log.heading[i], log.heading[i], log.speed[i], log.angle[i],
                          log.windSpeed[i]).speed;
  }
  return sum;
}

// The chain (state.range(1) 1) or the plain winds (0) over a 1 Hz log's readings.
void BM_CorrectionChain(benchmark::State& state) {
  const Log log(static_cast<std::size_t>(state.range(0)), 1);
  const qw_corrections c = EveryStepOn();
  const bool chain = state.range(1) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(chain ? ThroughChain(log, c) : PlainWinds(log));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The two in turn within each iteration, so that a machine whose speed wanders from one
// second to the next (a shared virtual machine) slows both alike, and the same call with
// every step off (what the faces call without a calibration) in the same turn: the
// counters are the ns a reading of each and the chain's time over the other two's.
void BM_CorrectionChainRatio(benchmark::State& state) {
  const Log log(static_cast<std::size_t>(state.range(0)), 1);
  const qw_corrections c = EveryStepOn();
  qw_corrections none;
  qw_corrections_init(&none);
  double plain = 0, off = 0, chain = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainWinds(log));
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ThroughChain(log, none));
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ThroughChain(log, c));
    const auto t3 = std::chrono::steady_clock::now();
    plain += std::chrono::duration<double, std::nano>(t1 - t0).count();
    off += std::chrono::duration<double, std::nano>(t2 - t1).count();
    chain += std::chrono::duration<double, std::nano>(t3 - t2).count();
  }
  const double readings =
      static_cast<double>(state.iterations()) * static_cast<double>(state.range(0));
  state.counters["plain_ns"] = plain / readings;
  state.counters["off_ns"] = off / readings;
  state.counters["chain_ns"] = chain / readings;
  state.counters["ratio"] = chain / plain;
  state.counters["ratio_off"] = chain / off;
}

void BM_LibmFloor(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Log log(n, state.range(1));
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

// One kernel of the array forms (the first argument: its place in qw::AllWindLanes), as
// the array forms would run it on a processor whose best it is; a kernel this processor
// cannot run is reported as skipped.
void BM_TrueWindKernel(benchmark::State& state) {
  std::size_t count = 0;
  const qw::WindLanes* all = qw::AllWindLanes(&count);
  const std::size_t which = static_cast<std::size_t>(state.range(0));
  if (which >= count || !all[which].supported()) {
    state.SkipWithError(which >= count ? "not built" : "not on this processor");
    return;
  }
  state.SetLabel(all[which].name);
  const std::size_t n = static_cast<std::size_t>(state.range(1));
  const Log log(n, state.range(2));
  std::vector<qw_wind> out(n);
  for (auto _ : state) {
    all[which].trueWind(n, log.heading.data(), log.speed.data(), log.angle.data(),
                        log.windSpeed.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
}

// The scalar function, a reading at a time: what the array forms were before the kernels.
void BM_TrueWindScalar(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Log log(n, state.range(1));
  std::vector<qw_wind> out(n);
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = qw_true_wind(log.heading[i], log.speed[i], log.angle[i], log.windSpeed[i]);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

// Damping the true wind of a series of readings, a reading at a time as a stream does: at
// a steady 1 Hz (second argument 0), or with a different spacing every time (1).
void BM_Damp(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const double jitter = state.range(1) != 0 ? 0.1 : 0.0;
  const Log log(n, state.range(2));
  std::vector<qw_wind> wind(n), out(n);
  qw_true_wind_n(n, log.heading.data(), log.speed.data(), log.angle.data(), log.windSpeed.data(),
                 wind.data());
  for (auto _ : state) {
    qw_damper damper;
    qw_damper_init(&damper, 2.0, 10.0);
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) + jitter * log.speed[i] / 30.0;
      out[i] = qw_damp(&damper, t, wind[i]);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The mean of windows of 60 readings, as a minute of 1 Hz data.
void BM_MeanWind(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Log log(n, state.range(1));
  double sum = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i + 60 <= n; i += 60) {
      sum += qw_mean_wind(log.heading.data() + i, log.windSpeed.data() + i, 60).direction;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The last argument, "log": 0 for readings at random, 1 for a log's.
BENCHMARK(BM_TrueWindArray)->ArgsProduct({{4096, 1 << 20}, {0, 1}})->ArgNames({"n", "log"});
BENCHMARK(BM_TrueWindKernel)
    ->ArgsProduct({{0, 1, 2}, {1 << 10, 1 << 16, 1 << 20}, {0, 1}})
    ->ArgNames({"kernel", "n", "log"});
BENCHMARK(BM_TrueWindScalar)
    ->ArgsProduct({{1 << 10, 1 << 16, 1 << 20}, {0, 1}})
    ->ArgNames({"n", "log"});
BENCHMARK(BM_Damp)->ArgsProduct({{1 << 20}, {0, 1}, {0, 1}})->ArgNames({"n", "jitter", "log"});
BENCHMARK(BM_MeanWind)->ArgsProduct({{1 << 20}, {0, 1}})->ArgNames({"n", "log"});
BENCHMARK(BM_CorrectionChain)->ArgsProduct({{1 << 16}, {0, 1}})->ArgNames({"n", "chain"});
BENCHMARK(BM_CorrectionChainRatio)->Arg(1 << 16)->ArgName("n");
BENCHMARK(BM_LibmFloor)->ArgsProduct({{4096, 1 << 20}, {0, 1}})->ArgNames({"n", "log"});
BENCHMARK_MAIN();
