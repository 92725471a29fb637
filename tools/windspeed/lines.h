// The windspeed command's line reading, shared by its CSV modes: input taken in pieces and
// cut into lines within a length limit (ended as the NMEA engine ends them), output buffered into large writes (or written at
// once on a live stream), and messages about lines as "NAME:LINE: what".
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_LINES_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_LINES_H

#include <cstddef>
#include <string>
#include <string_view>

#include "stream/line_framer.h"
#include "streams.h"

namespace qws::tool {

// The longest line taken, line end not counted; a longer one is reported and skipped
// without being held in memory.
constexpr std::size_t kMaxLineLength = qw::kMaxHeldLineLength;

// Exit statuses of the command.
enum ExitStatus { kSuccess = 0, kMalformedRows = 1, kFailure = 2 };

// Text from the input, made safe to show in a message: in double quotes, with control
// characters, bytes outside printable ASCII, '"' and '\' escaped, and cut with "..." after
// kQuotedLength characters.
constexpr std::size_t kQuotedLength = 40;
std::string Quote(std::string_view text);
// The same without the quotes, for names taken from the input.
std::string Escape(std::string_view text);

// Output collected in a buffer and handed to the sink in large pieces.
class Output {
 public:
  explicit Output(Sink& sink) : sink_(sink) { buffer_.reserve(kFlushAt + 512); }
  void Text(std::string_view text) { buffer_.append(text.data(), text.size()); }
  void Char(char c) { buffer_.push_back(c); }
  void EndRow() { EndRow("\n"); }
  // Ends a row with the line end it was read with (nothing for a last line without one).
  void EndRow(std::string_view ending) {
    buffer_.append(ending.data(), ending.size());
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // Hands what is buffered to the sink; false once the sink has failed.
  bool Flush() {
    if (!buffer_.empty()) sink_.Write(buffer_);
    buffer_.clear();
    return !sink_.Failed();
  }
  Sink& sink() { return sink_; }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  Sink& sink_;
  std::string buffer_;
};

// The line a handler is given, in its context: its number, how it ended, and where to
// report what is wrong with it.
class LineContext {
 public:
  LineContext(const char* name, Output& out, Sink& errors) : name_(name), out_(out), errors_(errors) {}
  // "NAME:LINE: what", and the run ends with kMalformedRows.
  void Reject(const std::string& what) { Reject(number_, what); }
  // The same for an earlier line (a record over several lines, a row held back).
  void Reject(unsigned long line, const std::string& what);
  // "NAME: what", about the input as a whole.
  void Say(const std::string& what);
  unsigned long Number() const { return number_; }
  const char* Name() const { return name_; }
  bool Malformed() const { return malformed_; }
  // How the current line ended: its CRs and LF as read, or nothing for a last line
  // without a line end.
  std::string_view Ending() const { return ending_; }
  // Whether the input began with a UTF-8 byte order mark (taken off its first line).
  bool ByteOrderMark() const { return byteOrderMark_; }

 private:
  friend int ReadLines(class Source&, LineContext&, class LineHandler&, const struct ReadOptions&);
  friend class Framer;
  const char* name_;
  Output& out_;
  Sink& errors_;
  unsigned long number_ = 0;
  bool malformed_ = false;
  bool byteOrderMark_ = false;
  std::string_view ending_;
};

struct ReadOptions {
  bool live = false;  // write out after every piece of input that ended a line
};

class LineHandler {
 public:
  virtual ~LineHandler() = default;
  // One line, without its line end (LF, CR LF, a lone CR or a run of CRs), and without a
  // UTF-8 byte order mark at the start of the input.
  virtual void Line(std::string_view line, LineContext& lines) = 0;
};

// Reads in to its end, line by line. A line with a NUL byte is refused:
// the first line stops the run ("NAME: not a text file"), a later one is rejected. Reading
// stops at the first failed write. Returns kSuccess, kMalformedRows when a line was
// rejected, or kFailure (the input unreadable or not text, both reported; or the output
// failed, not reported: the sink's Reason says why).
int ReadLines(Source& in, LineContext& lines, LineHandler& handler, const ReadOptions& options);

}  // namespace qws::tool

#endif
