/*
 * Implements the byte inputs and outputs over descriptors, stdio streams and strings, with the
 * platform differences confined to a few helpers at the top. A file source must be opened before
 * it is read, and keeps the error number of its last failed open or read. In a stream sink a
 * nonzero error number is itself the failed state, so the first failure blocks later writes and
 * flushes and its reason survives.
 */
#include "streams.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qws::tool {
namespace {

#ifdef _WIN32
int OpenForReading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
std::ptrdiff_t ReadSome(int fd, char* buffer, std::size_t size) {
  // _read takes an unsigned count and returns an int, so the cap keeps both in range.
  return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}
int CloseFile(int fd) { return _close(fd); }
int StandardInput() {
  _setmode(0, _O_BINARY);
  return 0;
}
#else
int OpenForReading(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }
std::ptrdiff_t ReadSome(int fd, char* buffer, std::size_t size) {
  ssize_t got;
  // A signal arriving before any data is not an input error, so the read is retried.
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}
int CloseFile(int fd) { return close(fd); }
int StandardInput() { return STDIN_FILENO; }
#endif

bool IsRegularDescriptor(int fd) {
  struct stat info;
  return fd >= 0 && fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG;
}

}  // namespace

std::string ErrorText(int error) { return std::strerror(error); }

FileSource::~FileSource() {
  // Standard input is never marked owned, so it stays open here.
  if (owned_ && fd_ >= 0) CloseFile(fd_);
}

bool FileSource::Open(const char* path) {
  if (path == nullptr || std::strcmp(path, "-") == 0) {
    fd_ = StandardInput();
    return true;
  }
  // A directory is named as one: POSIX would only fail on reading, Windows on opening with
  // "Permission denied".
  struct stat info;
  if (stat(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR) {
    error_ = EISDIR;
    return false;
  }
  fd_ = OpenForReading(path);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  owned_ = true;
  return true;
}

std::ptrdiff_t FileSource::Read(char* buffer, std::size_t size) {
  const std::ptrdiff_t got = ReadSome(fd_, buffer, size);
  if (got < 0) error_ = errno;
  return got;
}

std::string FileSource::Reason() const { return ErrorText(error_); }

bool FileSource::IsRegularFile() const { return IsRegularDescriptor(fd_); }

void BinaryStandardOutput() {
  std::fflush(stdout);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool StreamSink::Fail() {
  // A nonzero value must be stored even when the library left errno at 0, or Failed would report
  // success.
  error_ = errno != 0 ? errno : EIO;
  return false;
}

bool StreamSink::Write(std::string_view bytes) {
  if (error_ != 0) return false;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) return Fail();
  return true;
}

bool StreamSink::Flush() {
  if (error_ != 0) return false;
  errno = 0;
  // The stream's error flag also catches an earlier failed write that left nothing to flush.
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) return Fail();
  return true;
}

bool StreamSink::Close() {
  const bool flushed = Flush();
  errno = 0;
  // Closes even after a failed flush, whose reason is then kept. The stream must not be used
  // afterwards.
  const bool closed = std::fclose(stream_) == 0;
  if (flushed && !closed) return Fail();
  return flushed;
}

std::string StreamSink::Reason() const { return ErrorText(error_); }

std::ptrdiff_t StringSource::Read(char* buffer, std::size_t size) {
  // Ten bytes in pieces of 4 come out as 4, 4, 2, then 0 for the end.
  const std::size_t n = std::min({size, piece_, text_.size()});
  std::memcpy(buffer, text_.data(), n);
  text_.remove_prefix(n);
  return static_cast<std::ptrdiff_t>(n);
}

bool StringSink::Write(std::string_view bytes) {
  text_.append(bytes.data(), bytes.size());
  return true;
}

bool StandardOutputIsOpen() {
#ifdef _WIN32
  return true;  // a closed handle shows at the first write
#else
  return fcntl(STDOUT_FILENO, F_GETFD) != -1;
#endif
}

bool IsRegularFile(std::FILE* stream) {
#ifdef _WIN32
  return IsRegularDescriptor(_fileno(stream));
#else
  return IsRegularDescriptor(fileno(stream));
#endif
}

}  // namespace qws::tool
