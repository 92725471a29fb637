// --netcdf's file on the platform's own file system: the same bytes as the writer gives in
// memory (big-endian, no text-mode line ends on Windows), complete at the end, and removed
// when the run fails or the file cannot be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lines.h"
#include "netcdf/minute_file.h"
#include "netcdf_out.h"
#include "nmea.h"
#include "streams.h"
#include "support/nmea_text.h"

namespace {

using qwtest::S;

// Two minutes of a steady boat: dated times (RMC), heading, log, the apparent wind. (The
// header's own tags are 0A bytes, a line feed: a file opened as text on Windows would
// have them turned into 0D 0A.)
std::string Log() {
  std::string log;
  for (int s = 0; s < 120; s += 5) {
    char time[16];
    std::snprintf(time, sizeof time, "12%02d%02d.00", s / 60, s % 60);
    log += S(std::string("GPRMC,") + time + ",A,5000.000,N,00400.000,W,10.0,90.0,010626,,,A");
    log += S("HEHDT,90.0,T");
    log += S("VWVHW,,T,,M,10.0,N,,K");
    log += S("WIMWV,30.0,R,13.0,N,A");
  }
  return log;
}

int Filter(qw::netcdf::MinuteFile* file) {
  const std::string log = Log();
  qws::tool::StringSource in(log);
  qws::tool::StringSink out, errors;
  qws::tool::NmeaOptions options;
  options.average = 60;
  options.netcdf = file;
  return qws::tool::FilterNmea(in, "log", out, errors, options);
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(NetcdfOut, TheFileHoldsTheWritersBytesAndIsCompleteAtTheEnd) {
  qw::netcdf::MinuteFileSettings settings;
  settings.version = "test";
  qw::netcdf::StringByteSink memory;
  qw::netcdf::MinuteFile inMemory(settings, memory);
  ASSERT_EQ(Filter(&inMemory), qws::tool::kSuccess);
  ASSERT_TRUE(inMemory.Finish()) << inMemory.Why();
  ASSERT_EQ(inMemory.Rows(), 2u);

  const std::filesystem::path path = std::filesystem::temp_directory_path() / "qws_netcdf_out_test.nc";
  qws::tool::NetcdfOut file;
  std::string why;
  ASSERT_TRUE(file.Open(path.string(), settings, why)) << why;
  ASSERT_EQ(Filter(&file.File()), qws::tool::kSuccess);
  EXPECT_EQ(Read(path).substr(0, 4), std::string(4, '\0'));  // not complete yet
  qws::tool::StringSink errors;
  EXPECT_EQ(file.End(qws::tool::kSuccess, errors), qws::tool::kSuccess);
  EXPECT_EQ(errors.Text(), "");
  const std::string bytes = Read(path);
  EXPECT_EQ(bytes.substr(0, 8), std::string("CDF\x02\0\0\0\x02", 8));  // two records
  EXPECT_EQ(bytes, memory.Bytes());
  std::filesystem::remove(path);
  // Again in the same process (the page runs the command's main many times in one module):
  // nothing of the first file is left in the second.
  ASSERT_TRUE(file.Open(path.string(), settings, why)) << why;
  ASSERT_EQ(Filter(&file.File()), qws::tool::kSuccess);
  EXPECT_EQ(file.End(qws::tool::kSuccess, errors), qws::tool::kSuccess);
  EXPECT_EQ(Read(path), memory.Bytes());
  EXPECT_EQ(file.End(qws::tool::kSuccess, errors), qws::tool::kSuccess);  // nothing open: nothing to do
  EXPECT_EQ(errors.Text(), "");
  std::filesystem::remove(path);
}

TEST(NetcdfOut, ARunThatFailsOrAFileThatCannotBeWrittenLeavesNoFile) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  {
    qws::tool::NetcdfOut file;
    std::string why;
    EXPECT_FALSE(file.Open(dir.string(), {}, why));
    EXPECT_EQ(why, "a directory, not a file");
  }
  const std::filesystem::path path = dir / "qws_netcdf_out_failed.nc";
  qws::tool::NetcdfOut file;
  std::string why;
  ASSERT_TRUE(file.Open(path.string(), {}, why)) << why;
  ASSERT_EQ(Filter(&file.File()), qws::tool::kSuccess);
  qws::tool::StringSink errors;
  EXPECT_EQ(file.End(qws::tool::kFailure, errors), qws::tool::kFailure);
  EXPECT_EQ(errors.Text(), "windspeed: " + path.string() +
                               ": not written: the run failed: the table is not complete\n");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
