// Bytes cut into lines as instruments and loggers end them: LF, CR LF, a lone CR, or a run
// of CRs with or without an LF after it. A line longer than the limit is not held: it goes
// on in pieces as it comes, so memory stays bounded whatever the input.
#ifndef QUELVARWINDSPEED_SRC_LOGS_LINE_FRAMER_H
#define QUELVARWINDSPEED_SRC_LOGS_LINE_FRAMER_H

#include <cstddef>
#include <string>
#include <string_view>

#include "quelvarwind_lines.h"

namespace qw {

// The longest line held whole, its end not counted.
constexpr std::size_t kMaxHeldLineLength = QW_MAX_LINE_LENGTH;

class FramedLines {
 public:
  virtual ~FramedLines() = default;
  // A whole line and how it ended (its CRs and LF as read; empty for a last line without
  // an end).
  virtual void Line(std::string_view text, std::string_view ending) = 0;
  // A line too long to hold, in pieces: each piece as it comes, then its end.
  virtual void LongLinePiece(std::string_view bytes) = 0;
  virtual void LongLineEnd(std::string_view ending) = 0;
};

class LineFramer {
 public:
  explicit LineFramer(FramedLines& lines, std::size_t maxHeld = kMaxHeldLineLength)
      : lines_(lines), maxHeld_(maxHeld) {}

  // The next bytes of the input. A CR at the end of the bytes waits for the next byte (or
  // Finish) to know whether an LF belongs to it.
  void Feed(std::string_view bytes);
  // Nothing more has arrived for now (a live input): a line ended by CRs is handed on at
  // once where the input ends its lines with lone CRs, rather than held for an LF that a
  // CR-only bus never sends. Input ending its lines with CR LF still waits for the LF.
  void Idle();
  // The input ended: a last line without an end, or one ended by CRs, is handed on.
  void Finish();
  // How many lines have ended so far.
  unsigned long Ended() const { return ended_; }

 private:
  void Content(std::string_view bytes);
  void End(std::string_view contentInThisPiece, std::string_view ending);

  FramedLines& lines_;
  std::size_t maxHeld_;
  std::string held_;      // the start of a line whose end has not come yet
  std::size_t crs_ = 0;   // CRs read after the line's content, waiting for what follows
  bool long_ = false;     // the current line went past the limit and is going on in pieces
  bool started_ = false;  // bytes of the current line (content or CRs) have been read
  std::string ending_;
  unsigned long ended_ = 0;
  bool loneCrs_ = false;  // the input has ended a line with CRs and no LF
};

}  // namespace qw

#endif
