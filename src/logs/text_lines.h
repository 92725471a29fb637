// Lines of text, as the CSV readers take them from the line framer: numbered from 1, a UTF-8
// byte order mark taken off the first, a line with a NUL byte refused (the first means the
// input is not text, UTF-16 say, and nothing more is taken; a later one is said), a line
// over the framer's limit said and skipped.
#ifndef QUELVARWINDSPEED_SRC_LOGS_TEXT_LINES_H
#define QUELVARWINDSPEED_SRC_LOGS_TEXT_LINES_H

#include <string>
#include <string_view>

#include "logs/line_framer.h"

namespace qw {

class TextLineHandler {
 public:
  virtual ~TextLineHandler() = default;
  // A line without its end, and how it ended (its CRs and LF as read; empty for a last line
  // without one).
  virtual void TextLine(std::string_view text, std::string_view ending, unsigned long number) = 0;
  virtual void LineProblem(unsigned long number, const std::string& what) = 0;
};

class TextLines final : public FramedLines {
 public:
  explicit TextLines(TextLineHandler& handler) : handler_(handler) {}

  void Line(std::string_view text, std::string_view ending) override;
  void LongLinePiece(std::string_view) override {}
  void LongLineEnd(std::string_view ending) override;

  bool NotText() const { return notText_; }
  bool ByteOrderMark() const { return byteOrderMark_; }
  unsigned long Count() const { return number_; }

 private:
  TextLineHandler& handler_;
  unsigned long number_ = 0;
  bool notText_ = false, byteOrderMark_ = false;
};

}  // namespace qw

#endif
