// Where the windspeed command reads from and writes to: a file descriptor or a stdio
// stream in the program, a string in the tests and the fuzzer. Every write is checked,
// and a failure is kept with its reason.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_STREAMS_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_STREAMS_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace qws::tool {

// Bytes in. Read takes what is there (up to size) without waiting to fill the buffer.
class Source {
 public:
  virtual ~Source() = default;
  // The count read, 0 at the end, or -1 on an error (then Reason says why).
  virtual std::ptrdiff_t Read(char* buffer, std::size_t size) = 0;
  virtual std::string Reason() const = 0;
};

// Bytes out. After a failure every call fails at once.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Write(std::string_view bytes) = 0;
  virtual bool Flush() = 0;
  virtual bool Failed() const = 0;
  virtual std::string Reason() const = 0;
};

// A file, or standard input for nullptr or "-"; opened in binary.
class FileSource : public Source {
 public:
  ~FileSource() override;
  // False, with Reason set, when the file cannot be opened or is a directory.
  bool Open(const char* path);
  // True when the input is a regular file (not a pipe, a terminal or a device).
  bool IsRegularFile() const;
  std::ptrdiff_t Read(char* buffer, std::size_t size) override;
  std::string Reason() const override;

 private:
  int fd_ = -1;
  bool owned_ = false;
  int error_ = 0;
};

// A stdio stream (standard output or error), written and flushed with every result checked.
class StreamSink : public Sink {
 public:
  explicit StreamSink(std::FILE* stream) : stream_(stream) {}
  bool Write(std::string_view bytes) override;
  bool Flush() override;
  bool Failed() const override { return error_ != 0; }
  std::string Reason() const override;
  // Flushes and closes the stream: the last chance for a write error to show.
  bool Close();

 private:
  bool Fail();
  std::FILE* stream_;
  int error_ = 0;
};

// In memory, for the tests and the fuzzer: a text handed out in pieces of at most `piece`
// bytes, and a string that collects what is written.
class StringSource : public Source {
 public:
  explicit StringSource(std::string_view text, std::size_t piece = 1 << 16)
      : text_(text), piece_(piece) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size) override;
  std::string Reason() const override { return "no error"; }

 private:
  std::string_view text_;
  std::size_t piece_;
};

class StringSink : public Sink {
 public:
  bool Write(std::string_view bytes) override;
  bool Flush() override { return true; }
  bool Failed() const override { return false; }
  std::string Reason() const override { return "no error"; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Makes standard output binary, so that line ends go out as given (Windows translates
// LF to CR LF otherwise).
void BinaryStandardOutput();
// True when standard output is a file descriptor that is open.
bool StandardOutputIsOpen();
// True when the stream goes to a regular file (not a pipe, a terminal or a device).
bool IsRegularFile(std::FILE* stream);
// The text of a C library error number.
std::string ErrorText(int error);

}  // namespace qws::tool

#endif
