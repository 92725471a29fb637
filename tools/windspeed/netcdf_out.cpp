#include "netcdf_out.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include "lines.h"

namespace qws::tool {

NetcdfOut::~NetcdfOut() { Close(); }

void NetcdfOut::Close() {
  if (stream_ == nullptr) return;
  if (std::fclose(stream_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  stream_ = nullptr;
}

bool NetcdfOut::Open(const std::string& path, qw::netcdf::MinuteFileSettings settings,
                     std::string& why) {
  Reset();
  path_ = path;
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    why = "a directory, not a file";
    return false;
  }
  stream_ = std::fopen(path.c_str(), "wb");
  if (stream_ == nullptr) {
    why = ErrorText(errno);
    return false;
  }
  file_ = std::make_unique<qw::netcdf::MinuteFile>(std::move(settings), *this);
  return true;
}

bool NetcdfOut::Append(std::string_view bytes) {
  if (error_ != 0 || stream_ == nullptr) return false;
  errno = 0;
  if (!atEnd_ && std::fseek(stream_, 0, SEEK_END) != 0) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  atEnd_ = true;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool NetcdfOut::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (error_ != 0 || stream_ == nullptr) return false;
  errno = 0;
  // Only the header's and the fixed data's room is written over: within the first
  // megabytes, an offset a long holds everywhere.
  if (offset > 0x7FFFFFFFu || std::fseek(stream_, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  atEnd_ = false;
  return true;
}

void NetcdfOut::Reset() {
  Close();
  file_.reset();
  path_.clear();
  error_ = 0;
  atEnd_ = true;
}

int NetcdfOut::End(int status, Sink& errors) {
  if (file_ == nullptr) return status;
  // The next run in the same process (the page runs the command's main again and again in
  // one module) starts without this one's file.
  struct Done {
    NetcdfOut& out;
    ~Done() { out.Reset(); }
  } done{*this};
  std::string why;
  auto failure = [&] { return error_ != 0 ? ErrorText(error_) : file_->Why(); };
  if (!file_->Why().empty()) {
    why = failure();  // it failed along the way
  } else if (status != kSuccess && status != kMalformedRows) {
    why = "the run failed: the table is not complete";
  } else if (!file_->Started()) {
    why = "no table to write";
  } else if (!file_->Finish()) {
    why = failure();
  } else {
    if (std::fflush(stream_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    Close();
    if (error_ != 0) why = ErrorText(error_);
  }
  if (why.empty()) return status;
  Close();
  // What was written is not left to look like the table: removed, where it is a file of
  // its own (not a device such as /dev/full).
  std::error_code error;
  if (std::filesystem::is_regular_file(path_, error)) std::filesystem::remove(path_, error);
  errors.Write("windspeed: " + path_ + ": not written: " + why + "\n");
  errors.Flush();
  return kFailure;
}

}  // namespace qws::tool
