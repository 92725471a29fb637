// The windspeed command's reading and writing, shared by its modes: one pump that takes the
// input a piece at a time into the line framer, output buffered into large writes (or
// written at once on a live stream), and messages about lines as "NAME:LINE: what".
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_LINES_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_LINES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quelvarwind_lines.h"
#include "streams.h"

namespace qws::tool {

// The longest line taken, line end not counted; a longer one is reported and skipped
// without being held in memory.
constexpr std::size_t kMaxLineLength = QW_MAX_LINE_LENGTH;

// Exit statuses of the command.
enum ExitStatus { kSuccess = 0, kMalformedRows = 1, kFailure = 2 };

// Output collected in a buffer and handed to the sink in large pieces.
class Output {
 public:
  explicit Output(Sink& sink) : sink_(sink) { buffer_.reserve(kFlushAt + 512); }
  // The buffer, for a reader that appends to it.
  std::string& Buffer() { return buffer_; }
  void Text(std::string_view text) { buffer_.append(text.data(), text.size()); }
  void Char(char c) { buffer_.push_back(c); }
  void EndRow() { EndRow("\n"); }
  // Ends a row with the line end it was read with (nothing for a last line without one).
  void EndRow(std::string_view ending) {
    buffer_.append(ending.data(), ending.size());
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // Hands what is buffered to the sink once it is large; false once the sink has failed.
  bool FlushIfLarge() { return buffer_.size() >= kFlushAt ? Flush() : !sink_.Failed(); }
  // After a piece of input: everything through to the sink at once where `now` (a live
  // stream, a line ended), else what is buffered once it is large.
  void AfterPiece(bool now) {
    if (now) {
      Flush();
      sink_.Flush();
    } else {
      FlushIfLarge();
    }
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

// What is said about the input, on the errors sink, after what output came before it (so
// rows and messages keep their order on one terminal).
class Messages {
 public:
  Messages(const char* name, Output& out, Sink& errors) : name_(name), out_(out), errors_(errors) {}
  // "NAME:LINE: what"; the run then ends with kMalformedRows.
  void Line(unsigned long line, const std::string& what);
  // "NAME: what", about the input as a whole.
  void Say(const std::string& what);
  bool Malformed() const { return malformed_; }
  const char* Name() const { return name_; }

 private:
  const char* name_;
  Output& out_;
  Sink& errors_;
  bool malformed_ = false;
};

// Several inputs each named once: false, said of the second name, when two name one file (the
// same path, another path to it, a hard link: the same device and inode; "-" twice).
bool EachNamedOnce(const std::vector<const char*>& paths, Output& out, Sink& errors);

// What the pump feeds: the mode's lines, which frame the bytes (framed.h for a mode that
// takes the library's framed lines).
class Pumped {
 public:
  virtual ~Pumped() = default;
  // Before a piece is handed on (to take its time of arrival).
  virtual void Arrived() {}
  // A piece of the input; nothing more for now (a live input); the input's end.
  virtual void Feed(std::string_view bytes) = 0;
  virtual void Idle() = 0;
  virtual void Finish() = 0;
  // How many lines have ended so far.
  virtual unsigned long Ended() const = 0;
  // After a piece: `ended` when it ended a line.
  virtual void Fed(bool ended) = 0;
  // Reading stops: the input is not text, or the output failed.
  virtual bool Stopped() const = 0;
  // A pipe or a terminal: what has arrived is all there is for now.
  virtual bool LiveInput() const { return false; }
};

// The one read loop: in, a piece at a time, through the line framer to `to`, until the end
// (the framer finished), an error (false: in.Reason() says why), or `to` stops.
bool Pump(Source& in, Pumped& to);

// The lines of an input for a mode that takes them one by one (the four-column CSV), with
// their numbers and line ends.
class LineContext;
class LineHandler {
 public:
  virtual ~LineHandler() = default;
  // One line, without its line end and without a UTF-8 byte order mark at the start of the
  // input.
  virtual void Line(std::string_view line, LineContext& lines) = 0;
};

class LineContext {
 public:
  LineContext(Messages& messages) : messages_(messages) {}
  void Reject(const std::string& what) { messages_.Line(number_, what); }
  void Say(const std::string& what) { messages_.Say(what); }
  unsigned long Number() const { return number_; }
  bool Malformed() const { return messages_.Malformed(); }

 private:
  friend class LineFeed;
  Messages& messages_;
  unsigned long number_ = 0;
};

// Reads in to its end, line by line, into handler: kSuccess, kMalformedRows when a line was
// rejected, or kFailure (the input unreadable or not text, both said; or the output failed,
// not said: the sink's Reason says why). With live, output goes out after each piece that
// ended a line.
int ReadLines(Source& in, Messages& messages, Output& out, LineHandler& handler, bool live,
              bool liveInput);

}  // namespace qws::tool

#endif
