// Speed of WindSpeed beside the plain way (the yardstick), the solver alone (the floor),
// and the windspeed command's CSV conversion. Every implementation's reports are checked
// against each other before anything is timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plain_reference.h"
#include "quelvarwindspeed.h"
#include "readings.h"
#include "decimal/decimal.h"
#include "report/report.h"
#include "legacy/true_wind.h"
#include "tools/windspeed/columns.h"
#include "tools/windspeed/nmea.h"
#include "tools/windspeed/four_columns.h"

// Counts heap allocations while g_countAllocations is set (glibc: the interposed malloc
// hands over to the real one).
extern "C" void* __libc_malloc(std::size_t size);
namespace {
bool g_countAllocations = false;
thread_local long t_allocations = 0;
}  // namespace
extern "C" void* malloc(std::size_t size) {
  if (g_countAllocations) ++t_allocations;
  return __libc_malloc(size);
}

namespace {

const std::vector<Reading>& Readings() {
  static const std::vector<Reading> readings = MakeReadings();
  return readings;
}

using Implementation = const WindSpeedChar* (*)(const WindSpeedChar*, const WindSpeedChar*,
                                                const WindSpeedChar*, const WindSpeedChar*);

const WindSpeedChar* Library(const WindSpeedChar* a, const WindSpeedChar* b,
                             const WindSpeedChar* c, const WindSpeedChar* d) {
  return WindSpeed(a, b, c, d);
}

double AllocationsPerCall(Implementation implementation) {
  const std::vector<Reading>& readings = Readings();
  t_allocations = 0;
  g_countAllocations = true;
  for (const Reading& r : readings) {
    benchmark::DoNotOptimize(implementation(r.text[0].c_str(), r.text[1].c_str(),
                                            r.text[2].c_str(), r.text[3].c_str()));
  }
  g_countAllocations = false;
  return static_cast<double>(t_allocations) / static_cast<double>(readings.size());
}

void RunReports(benchmark::State& state, Implementation implementation) {
  const std::vector<Reading>& readings = Readings();
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 997;
  for (auto _ : state) {
    const Reading& r = readings[i++ & (readings.size() - 1)];
    benchmark::DoNotOptimize(implementation(r.text[0].c_str(), r.text[1].c_str(),
                                            r.text[2].c_str(), r.text[3].c_str()));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    state.counters["allocs/call"] = AllocationsPerCall(implementation);
  }
}

void BM_WindSpeed(benchmark::State& state) { RunReports(state, &Library); }
void BM_PlainReference(benchmark::State& state) { RunReports(state, &PlainWindSpeed); }

void BM_SolverOnly(benchmark::State& state) {
  const std::vector<Reading>& readings = Readings();
  std::size_t i = 0;
  for (auto _ : state) {
    const Reading& r = readings[i++ & (readings.size() - 1)];
    benchmark::DoNotOptimize(qws::ComputeTrueWind(r.value[0], r.value[1], r.value[2], r.value[3]));
  }
  state.SetItemsProcessed(state.iterations());
}

// The two halves of the report's own work: reading the four texts, printing six values.
void BM_ReadOnly(benchmark::State& state) {
  const std::vector<Reading>& readings = Readings();
  std::size_t i = 0;
  for (auto _ : state) {
    const Reading& r = readings[i++ & (readings.size() - 1)];
    for (int k = 0; k < 4; ++k) benchmark::DoNotOptimize(qws::ReadArgument(r.text[k].c_str()));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PrintOnly(benchmark::State& state) {
  const std::vector<Reading>& readings = Readings();
  std::size_t i = 0;
  WindSpeedChar out[qws::kMaxFixedLength * 6];
  for (auto _ : state) {
    const Reading& r = readings[i++ & (readings.size() - 1)];
    std::size_t n = 0;
    n += qws::FormatFixed(r.value[0], qws::kDirectionDecimals, out + n);
    n += qws::FormatFixed(r.value[1], qws::kSpeedDecimals, out + n);
    n += qws::FormatFixed(r.value[2], qws::kDirectionDecimals, out + n);
    n += qws::FormatFixed(r.value[3], qws::kSpeedDecimals, out + n);
    n += qws::FormatFixed(r.value[0] + r.value[2], qws::kDirectionDecimals, out + n);
    n += qws::FormatFixed(r.value[1] + r.value[3], qws::kSpeedDecimals, out + n);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

// A log on disk in TMPDIR (or /tmp) named `name`, written once by write(FILE*) and removed
// at exit through `path`.
template <typename Write>
const std::string& LogFile(std::string& path, const std::string& name, Write write) {
  if (path.empty()) {
    path = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") + "/" +
           name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    write(file);
    std::fclose(file);
  }
  return path;
}

std::string g_csvPath;  // the generated log, removed at exit

// A log of readings on disk, made once.
const std::string& CsvLog(long rows) {
  return LogFile(g_csvPath, "windspeed_bench_" + std::to_string(rows) + ".csv", [&](std::FILE* file) {
    std::fputs("heading,speed,wind,wind_speed\n", file);
    const std::vector<Reading>& readings = Readings();
    for (long row = 0; row < rows; ++row) {
      const Reading& r = readings[static_cast<std::size_t>(row) & (readings.size() - 1)];
      std::fprintf(file, "%.1f,%.1f,%.1f,%.2f\n", static_cast<double>(r.value[0]),
                   static_cast<double>(r.value[1]), static_cast<double>(r.value[2]),
                   static_cast<double>(r.value[3]));
    }
  });
}

// Runs one of the command's modes over a log file into /dev/null, counting lines of the
// log as items (reported as `unit` per second).
template <typename Convert>
void RunOverLog(benchmark::State& state, const std::string& path, long lines, const char* unit,
                Convert convert) {
  std::FILE* null = std::fopen("/dev/null", "wb");
  qws::tool::StreamSink sink(null), errors(stderr);
  for (auto _ : state) {
    qws::tool::FileSource in;
    const int status = in.Open(path.c_str()) ? convert(in, sink, errors) : qws::tool::kFailure;
    if (status != 0) state.SkipWithError("the run failed");
  }
  sink.Close();
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters[unit] = benchmark::Counter(static_cast<double>(state.iterations() * lines),
                                            benchmark::Counter::kIsRate);
}

void BM_CsvConversion(benchmark::State& state) {
  const long rows = state.range(0);
  const std::string& path = CsvLog(rows);
  RunOverLog(state, path, rows, "rows/s", [&](auto& in, auto& sink, auto& errors) {
    return qws::tool::ConvertCsv(in, path.c_str(), sink, errors, {});
  });
}

std::string g_columnsPath;  // the generated 12-column log, removed at exit

// An instrument export of twelve tab-separated columns, made once.
const std::string& ColumnLog(long rows) {
  return LogFile(g_columnsPath, "windspeed_bench_columns_" + std::to_string(rows) + ".tsv",
                 [&](std::FILE* file) {
    std::fputs("Date\tTime\tLat\tLon\tHDG\tBSP\tAWA\tAWS\tCOG\tSOG\tDepth\tTemp\n", file);
    const std::vector<Reading>& readings = Readings();
    for (long row = 0; row < rows; ++row) {
      const Reading& r = readings[static_cast<std::size_t>(row) & (readings.size() - 1)];
      std::fprintf(file, "2026-06-01\t10:%02ld:%02ld\t50.7712\t-1.2981\t%.1f\t%.2f\t%.0f\t%.1f\t%.1f\t%.2f\t12.4\t15.1\n",
                   row / 60 % 60, row % 60, static_cast<double>(r.value[0]),
                   static_cast<double>(r.value[1]), static_cast<double>(r.value[2]) - 180.0,
                   static_cast<double>(r.value[3]), static_cast<double>(r.value[0]) + 3.0,
                   static_cast<double>(r.value[1]) * 1.05);
    }
  });
}

// The column mode on a 12-column log: the true wind over the water and over the ground.
void BM_ColumnConversion(benchmark::State& state) {
  const long rows = state.range(0);
  const std::string& path = ColumnLog(rows);
  qws::tool::ColumnOptions options;
  options.heading = "HDG";
  options.speed = "BSP";
  options.windAngle = "AWA";
  options.windSpeed = "AWS";
  options.course = "COG";
  options.sog = "SOG";
  RunOverLog(state, path, rows, "rows/s", [&](auto& in, auto& sink, auto& errors) {
    return qws::tool::ConvertColumns(in, path.c_str(), sink, errors, options);
  });
}

std::string g_nmeaPath, g_stampedNmeaPath;  // the generated NMEA logs, removed at exit

// A sailing instrument bus: per second a fix, a heading, the log and the wind, made once;
// stamped, each line after a logger's ISO 8601 time.
const std::string& NmeaLog(long sentences, bool stamped = false) {
  return LogFile(stamped ? g_stampedNmeaPath : g_nmeaPath,
                 "windspeed_bench_" + std::string(stamped ? "stamped_" : "") +
                     std::to_string(sentences) + ".nmea",
                 [&](std::FILE* file) {
    const std::vector<Reading>& readings = Readings();
    char body[96];
    for (long n = 0; n < sentences; ++n) {
      const Reading& r = readings[static_cast<std::size_t>(n / 5) & (readings.size() - 1)];
      const long second = n / 5;
      switch (n % 5) {
        case 0:
          std::snprintf(body, sizeof body, "GPRMC,%02ld%02ld%02ld.00,A,5046.27,N,00117.89,W,%.1f,%.1f,010626,2.5,W,A",
                        second / 3600 % 24, second / 60 % 60, second % 60,
                        static_cast<double>(r.value[1]), static_cast<double>(r.value[0]));
          break;
        case 1:
          std::snprintf(body, sizeof body, "HCHDG,%.1f,,,2.5,W", static_cast<double>(r.value[0]));
          break;
        case 2:
          std::snprintf(body, sizeof body, "VWVHW,,T,,M,%.2f,N,,K", static_cast<double>(r.value[1]));
          break;
        case 3:
          std::snprintf(body, sizeof body, "WIMWV,%.1f,R,%.1f,N,A", static_cast<double>(r.value[2]),
                        static_cast<double>(r.value[3]));
          break;
        default:
          std::snprintf(body, sizeof body, "SDDPT,12.4,0.5");
          break;
      }
      if (stamped) {
        std::fprintf(file, "2026-06-%02ldT%02ld:%02ld:%02ld.%03ldZ ", 1 + second / 86400 % 28,
                     second / 3600 % 24, second / 60 % 60, second % 60, n % 5 * 200);
      }
      std::fprintf(file, "$%s*%s\r\n", body, qw::Checksum(body).c_str());
    }
  });
}

// The NMEA filter on a log: every sentence passed on, MWV and MWD added after each MWV;
// with the second argument 1, every line stamped (and so are the sentences written); the
// third, the damping time constant in seconds (0: none).
void BM_NmeaFilter(benchmark::State& state) {
  const long sentences = state.range(0);
  const std::string& path = NmeaLog(sentences, state.range(1) != 0);
  qws::tool::NmeaOptions options;
  options.engine.solve.damping = static_cast<double>(state.range(2));
  RunOverLog(state, path, sentences, "sentences/s", [&](auto& in, auto& sink, auto& errors) {
    return qws::tool::FilterNmea(in, path.c_str(), sink, errors, options);
  });
}

// Both implementations must give the same report for every reading.
bool ReportsAgree() {
  for (const Reading& r : Readings()) {
    const std::basic_string<WindSpeedChar> ours =
        WindSpeed(r.text[0].c_str(), r.text[1].c_str(), r.text[2].c_str(), r.text[3].c_str());
    const std::basic_string<WindSpeedChar> plain = PlainWindSpeed(
        r.text[0].c_str(), r.text[1].c_str(), r.text[2].c_str(), r.text[3].c_str());
    if (ours != plain) return false;
  }
  return true;
}

}  // namespace

BENCHMARK(BM_WindSpeed)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_PlainReference)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(BM_SolverOnly);
BENCHMARK(BM_ReadOnly);
BENCHMARK(BM_PrintOnly);
BENCHMARK(BM_CsvConversion)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnConversion)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NmeaFilter)->Args({1000000, 0, 0})->Args({1000000, 1, 0})->Args({1000000, 0, 2})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!ReportsAgree()) {
    std::fprintf(stderr, "WindSpeed and the plain reference disagree\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_csvPath.empty()) std::remove(g_csvPath.c_str());
  if (!g_columnsPath.empty()) std::remove(g_columnsPath.c_str());
  if (!g_nmeaPath.empty()) std::remove(g_nmeaPath.c_str());
  if (!g_stampedNmeaPath.empty()) std::remove(g_stampedNmeaPath.c_str());
  return 0;
}
