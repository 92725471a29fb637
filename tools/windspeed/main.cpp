// windspeed: the true wind from the command line, for one reading or a whole log. The
// options are one table (options.cpp); each mode is a front end over the library.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "calibrate.h"
#include "columns.h"
#include "four_columns.h"
#include "lines.h"
#include "netcdf_out.h"
#include "nmea.h"
#include "options.h"
#include "quelvarwind.h"
#include "quelvarwind_pipeline.h"
#include "quelvarwindspeed_rows.h"
#include "streams.h"

namespace {

using qws::tool::kFailure;

constexpr const char* kArgumentNames[4] = {"SHIP_DIR", "SHIP_SPEED", "WIND_DIR", "WIND_SPEED"};

// Standard output and error, every write checked.
qws::tool::StreamSink g_out(stdout);
qws::tool::StreamSink g_errors(stderr);
// --netcdf's file, completed (or removed) when the run ends.
qws::tool::NetcdfOut g_netcdf;

void Error(const std::string& message) {
  g_errors.Write("windspeed: " + message + "\n");
  g_errors.Flush();
}

// A small file's bytes (at most `limit`), or why not: only a regular file is read (a
// directory, a pipe or a device is not a file of settings, and a pipe would block).
std::string ReadSmallFile(const std::string& path, std::size_t limit, std::string& text) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return "cannot read it (no such file)";
  if (std::filesystem::is_directory(status)) return "a directory, not a file";
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  std::ifstream file(path, std::ios::binary);
  if (!file) return "cannot read it";
  text.resize(limit + 1);
  file.read(&text[0], static_cast<std::streamsize>(text.size()));
  if (file.bad()) return "cannot read it";
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > limit) {
    return "larger than " + std::to_string(limit >> 20) + " MiB: not a calibration file";
  }
  return "";
}

// What is wrong, on one line, and where to read more.
int UsageError(const std::string& message) {
  Error(message);
  g_errors.Write("Try 'windspeed " + qws::tool::Name(qws::tool::Opt::kHelp) + "'.\n");
  g_errors.Flush();
  return kFailure;
}

// Ends the run: the last of standard output is written and closed, and a write that
// failed at any point turns the status into kFailure, with one message.
int Finish(int status) {
  status = g_netcdf.End(status, g_errors);
  if (!g_out.Close()) {
    Error("cannot write output: " + g_out.Reason());
    return kFailure;
  }
  return status;
}

int PrintReport(const std::vector<std::string_view>& arguments, bool relative) {
  float values[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!qws_read_value(arguments[i].data(), arguments[i].size(), &values[i])) {
      char quoted[QW_QUOTED_CAPACITY];
      const std::size_t size = qw_quote(arguments[i].data(), arguments[i].size(), quoted);
      Error(std::string(kArgumentNames[i]) + " is not a number: " + std::string(quoted, size));
      return kFailure;
    }
  }
  if (relative) values[2] = qws_compass_from_relative(values[0], values[2]);

  char report[QWS_REPORT_CAPACITY];
  const std::size_t length = qws_report_text(values[0], values[1], values[2], values[3], report);
  // The report is ASCII; its CR LF line ends become the platform's own through the text
  // stream.
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    if (report[i] != '\r') text.push_back(report[i]);
  }
  g_out.Write(text);
  return qws::tool::kSuccess;
}

// Opens FILE (standard input for none or "-") and runs one of the modes over it, with the
// name its messages give it, and whether the input is live (a pipe or a terminal) and the
// output is (a pipe or a terminal gets each line's results as soon as the line has been
// read, a file gets large pieces).
template <typename Run>
int RunOnInput(const char* path, Run run) {
  qws::tool::FileSource in;
  if (!in.Open(path)) {
    Error(std::string("cannot open ") + path + ": " + in.Reason());
    return kFailure;
  }
  const bool standardInput = path == nullptr || std::strcmp(path, "-") == 0;
  return run(in, standardInput ? "<stdin>" : path, !in.IsRegularFile(),
             !qws::tool::IsRegularFile(stdout));
}

// The NMEA mode: one stream from a file or a pipe, or several logs merged by their stamps.
int FilterNmeaMode(qws::tool::Settings& s, const std::vector<std::string_view>& positional) {
  if (positional.size() > 1) {
    qws::tool::BinaryStandardOutput();
    std::vector<const char*> paths;
    for (std::string_view p : positional) paths.push_back(p.data());
    s.stream.liveOutput = !qws::tool::IsRegularFile(stdout);
    return qws::tool::FilterNmeaLogs(paths, g_out, g_errors, s.stream);
  }
  const char* path = positional.empty() ? nullptr : positional[0].data();
  return RunOnInput(path, [&](qws::tool::FileSource& in, const char* file, bool liveIn,
                              bool liveOut) {
    qws::tool::BinaryStandardOutput();  // line ends pass through as they came
    s.stream.liveOutput = liveOut;
    s.stream.engine.liveInput = liveIn;
    return qws::tool::FilterNmea(in, file, g_out, g_errors, s.stream);
  });
}

int Run(int argc, char** argv) {
  qws::tool::Arguments arguments;
  const std::string problem = qws::tool::ParseArguments(argc, argv, arguments);
  if (!problem.empty()) return UsageError(problem);
  qws::tool::Settings& s = arguments.settings;
  if (s.help) {
    g_out.Write(qws::tool::Usage());
    return qws::tool::kSuccess;
  }
  if (s.version) {
    g_out.Write(std::string("windspeed ") + qw_version() + "\n");
    return qws::tool::kSuccess;
  }
  std::string calibrationText;
  if (!s.calibrationFile.empty()) {
    // The boat's calibration, for either mode: one message naming the file, line and key.
    std::string text;
    const std::string unread = ReadSmallFile(s.calibrationFile, qw::kMaxCalibrationBytes, text);
    if (!unread.empty()) {
      g_errors.Write("windspeed: " + s.calibrationFile + ": " + unread + "\n");
      g_errors.Flush();
      return qws::tool::kFailure;
    }
    std::string why;
    qw::Calibration calibration;
    if (!qw::ReadCalibration(text, calibration, why)) {
      g_errors.Write("windspeed: " + s.calibrationFile + ":" + why + "\n");
      g_errors.Flush();
      return qws::tool::kFailure;
    }
    s.columns.calibration = calibration;
    s.stream.engine.solve.calibration = calibration;
    calibrationText = text;
  }
  qw::quality::Settings quality;
  if (s.quality) {
    // The quality tests' limits: the defaults, and the calibration file's own.
    std::string why;
    if (!qw::quality::ReadQuality(calibrationText, quality, why)) {
      g_errors.Write("windspeed: " + s.calibrationFile + ":" + why + "\n");
      g_errors.Flush();
      return qws::tool::kFailure;
    }
    s.stream.quality = &quality;
    s.columns.quality = &quality;
  }
  if (!s.netcdfFile.empty()) {
    // The table as a CF-netCDF file: opened before any log is read.
    qw::netcdf::MinuteFileSettings file;
    file.metresPerSecond = arguments.mode == qws::tool::kNmea ? s.stream.unit : s.columns.windUnit;
    file.version = qw_version();
    file.calibration = calibrationText;
    file.height = s.columns.calibration.height;
    std::string why;
    if (!g_netcdf.Open(s.netcdfFile, file, why)) {
      Error("cannot write " + s.netcdfFile + ": " + why);
      return kFailure;
    }
    s.stream.netcdf = &g_netcdf.File();
  }
  const std::vector<std::string_view>& positional = arguments.positional;
  const char* path = positional.empty() ? nullptr : positional[0].data();
  switch (arguments.mode) {
    case qws::tool::kReport:
      return PrintReport(positional, s.relative);
    case qws::tool::kFourColumns:
      return RunOnInput(path, [&](qws::tool::FileSource& in, const char* file, bool liveIn,
                                  bool liveOut) {
        qws::tool::CsvOptions options;
        options.relative = s.relative;
        options.live = liveOut;
        options.liveInput = liveIn;
        return qws::tool::ConvertCsv(in, file, g_out, g_errors, options);
      });
    case qws::tool::kColumns:
      return RunOnInput(path, [&](qws::tool::FileSource& in, const char* file, bool liveIn,
                                  bool liveOut) {
        qws::tool::BinaryStandardOutput();  // every line ends as it was read
        s.columns.live = liveIn || liveOut;
        s.columns.liveInput = liveIn;
        if (s.readingFlagsFile.empty()) {
          return qws::tool::ConvertColumns(in, file, g_out, g_errors, s.columns,
                                           s.stream.netcdf);
        }
        // Each reading with its flags into a file of its own: a file that cannot be
        // written is said.
        std::FILE* flags = std::fopen(s.readingFlagsFile.c_str(), "wb");
        if (flags == nullptr) {
          Error("cannot write " + s.readingFlagsFile + ": " + qws::tool::ErrorText(errno));
          return static_cast<int>(kFailure);
        }
        qws::tool::StreamSink sink(flags);
        int status = qws::tool::ConvertColumns(in, file, g_out, g_errors, s.columns,
                                               s.stream.netcdf, &sink);
        if (!sink.Close()) {
          Error("cannot write " + s.readingFlagsFile + ": " + sink.Reason());
          status = static_cast<int>(kFailure);
        }
        return status;
      });
    case qws::tool::kCalibrate: {
      qws::tool::CalibrateOptions options;
      options.engine = s.stream.engine;
      options.columns = s.columns;
      options.columnsGiven = s.calibrateColumns;
      std::vector<const char*> paths;
      for (std::string_view p : positional) paths.push_back(p.data());
      if (paths.empty()) paths.push_back("-");
      qws::tool::Output output(g_out);
      if (!qws::tool::EachNamedOnce(paths, output, g_errors)) return kFailure;
      return qws::tool::Calibrate(paths, g_out, g_errors, options);
    }
    case qws::tool::kNmea: {
      // Each reading with its flags, and the table's units, into files of their own: a
      // file that cannot be written is said.
      struct Side {
        const std::string& path;
        qws::tool::Sink** into;
        std::FILE* file = nullptr;
      };
      Side sides[] = {{s.readingFlagsFile, &s.stream.readingFlags}, {s.unitsFile, &s.stream.units}};
      std::vector<std::unique_ptr<qws::tool::StreamSink>> sinks;
      for (Side& side : sides) {
        if (side.path.empty()) continue;
        side.file = std::fopen(side.path.c_str(), "wb");
        if (side.file == nullptr) {
          Error("cannot write " + side.path + ": " + qws::tool::ErrorText(errno));
          return kFailure;
        }
        sinks.push_back(std::make_unique<qws::tool::StreamSink>(side.file));
        *side.into = sinks.back().get();
      }
      int status = FilterNmeaMode(s, positional);
      std::size_t k = 0;
      for (Side& side : sides) {
        if (side.file == nullptr) continue;
        if (!sinks[k]->Close()) {
          Error("cannot write " + side.path + ": " + sinks[k]->Reason());
          status = kFailure;
        }
        ++k;
      }
      return status;
    }
  }
  return kFailure;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qws::tool::StandardOutputIsOpen()) {
    Error("cannot write output: " + qws::tool::ErrorText(EBADF));
    return kFailure;
  }
  return Finish(Run(argc, argv));
}
