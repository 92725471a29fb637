#include "lines.h"

#include <utility>
#include <vector>

#include "stream/line_framer.h"

namespace qws::tool {

std::string Quote(std::string_view text) { return '"' + Escape(text) + '"'; }

std::string Escape(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string quoted;
  std::size_t shown = 0;
  for (const char c : text) {
    if (shown == kQuotedLength) {
      quoted += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xf];
    } else {
      quoted += c;
    }
    ++shown;
  }
  return quoted;
}

namespace {

void Message(Output& out, Sink& errors, const std::string& text) {
  out.Flush();  // keep rows and messages in order when both go to one terminal
  errors.Write(text);
  errors.Flush();
}

}  // namespace

void LineContext::Say(const std::string& what) {
  Message(out_, errors_, std::string(name_) + ": " + what + "\n");
}

void LineContext::Reject(unsigned long line, const std::string& what) {
  Message(out_, errors_, std::string(name_) + ":" + std::to_string(line) + ": " + what + "\n");
  malformed_ = true;
}

// Hands the lines the framer cuts (LF, CR LF, a lone CR, or runs of CRs) on to the
// handler, each with its number, its line end as read, and what is wrong with it.
class Framer final : public qw::FramedLines {
 public:
  Framer(LineContext& lines, LineHandler& handler) : lines_(lines), handler_(handler) {}

  void Line(std::string_view text, std::string_view ending) override {
    if (!Next(ending)) return;
    if (lines_.number_ == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") {
      text.remove_prefix(3);
      lines_.byteOrderMark_ = true;
    }
    if (text.find('\0') != std::string_view::npos) {
      // UTF-16 and other binary input has NUL bytes from its first line on.
      if (lines_.number_ == 1) {
        notText_ = true;
      } else {
        lines_.Reject("contains a NUL byte");
      }
      return;
    }
    handler_.Line(text, lines_);
  }
  // A line longer than the limit is never held: reported and skipped.
  void LongLinePiece(std::string_view) override {}
  void LongLineEnd(std::string_view ending) override {
    if (Next(ending)) lines_.Reject("line too long");
  }

  bool Stopped() const { return notText_ || lines_.out_.sink().Failed(); }
  bool NotText() const { return notText_; }
  // Whether a line ended since the last call.
  bool TakeEndedLine() { return std::exchange(endedLine_, false); }

 private:
  // Counts the line and keeps its end; false once reading has stopped.
  bool Next(std::string_view ending) {
    if (Stopped()) return false;
    ++lines_.number_;
    ending_.assign(ending.data(), ending.size());
    lines_.ending_ = ending_;
    endedLine_ = true;
    return true;
  }

  LineContext& lines_;
  LineHandler& handler_;
  std::string ending_;
  bool endedLine_ = false;
  bool notText_ = false;
};

int ReadLines(Source& in, LineContext& lines, LineHandler& handler, const ReadOptions& options) {
  Framer framer(lines, handler);
  qw::LineFramer framing(framer, kMaxLineLength);
  Output& out = lines.out_;
  std::vector<char> chunk(1 << 16);
  std::ptrdiff_t got = 0;
  while (!framer.Stopped() && (got = in.Read(chunk.data(), chunk.size())) > 0) {
    framing.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    if (framer.TakeEndedLine() && options.live) {
      out.Flush();
      out.sink().Flush();
    }
  }
  if (!framer.Stopped()) {
    if (got < 0) {
      lines.Say("cannot read: " + in.Reason());
      return kFailure;
    }
    framing.Finish();
  }
  if (framer.NotText()) {
    lines.Say("not a text file");
    return kFailure;
  }
  if (!out.Flush() || !out.sink().Flush()) return kFailure;
  return lines.Malformed() ? kMalformedRows : kSuccess;
}

}  // namespace qws::tool
