// --netcdf: the table of window means as a CF-netCDF file beside the CSV table. The file is
// written over at its start at the end (its header, the record count), so it is a file,
// never a pipe; it is complete only when the run is, and removed when the run fails.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_NETCDF_OUT_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_NETCDF_OUT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "netcdf/minute_file.h"
#include "streams.h"

namespace qws::tool {

class NetcdfOut final : public qw::netcdf::ByteSink {
 public:
  ~NetcdfOut() override;
  // Opens (creates or empties) the file; false, with the reason, when it cannot be.
  bool Open(const std::string& path, qw::netcdf::MinuteFileSettings settings, std::string& why);
  qw::netcdf::MinuteFile& File() { return *file_; }

  bool Append(std::string_view bytes) override;
  bool WriteAt(std::uint64_t offset, std::string_view bytes) override;

  // The run's status: with kSuccess (or rows reported malformed) the file is completed and
  // closed; else, or when it cannot be, it is removed (said, with why, on `errors`) and the
  // status is kFailure.
  int End(int status, Sink& errors);

 private:
  void Close();
  void Reset();
  std::string path_;
  std::FILE* stream_ = nullptr;
  int error_ = 0;
  bool atEnd_ = true;
  std::unique_ptr<qw::netcdf::MinuteFile> file_;
};

}  // namespace qws::tool

#endif
