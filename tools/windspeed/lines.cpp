#include "lines.h"

#include <vector>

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

// Cuts pieces of input into lines and hands them on.
class Framer {
 public:
  Framer(LineContext& lines, LineHandler& handler, bool raw)
      : lines_(lines), handler_(handler), number_(lines.number_), raw_(raw) {}

  // Bytes that continue the current line, of which at most kMaxLineLength are held.
  void Extend(std::string_view bytes) {
    if (tooLong_) return;
    if (pending_.size() + bytes.size() > kMaxLineLength) {
      tooLong_ = true;
      pending_.clear();
      pending_.shrink_to_fit();
      return;
    }
    pending_.append(bytes.data(), bytes.size());
  }

  // Ends the current line with its last bytes; newline says whether an LF ended it.
  void End(std::string_view rest, bool newline) {
    newline_ = newline;
    if (!pending_.empty() || rest.size() > kMaxLineLength) Extend(rest);
    ++number_;
    if (tooLong_) {
      tooLong_ = false;
      lines_.Reject("line too long");
    } else if (pending_.empty()) {
      Handle(rest);  // the whole line is in this piece of input: no copy
    } else {
      Handle(pending_);
      pending_.clear();
    }
  }

  bool HasPartialLine() const { return tooLong_ || !pending_.empty(); }
  bool NotText() const { return notText_; }

 private:
  void Handle(std::string_view line) {
    std::size_t crs = 0;
    while (crs < line.size() && line[line.size() - 1 - crs] == '\r') ++crs;
    ending_.assign(line.substr(line.size() - crs));
    if (newline_) ending_ += '\n';
    lines_.ending_ = ending_;
    line.remove_suffix(crs);
    if (raw_) return handler_.Line(line, lines_);
    if (number_ == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
      line.remove_prefix(3);
      lines_.byteOrderMark_ = true;
    }
    if (line.find('\0') != std::string_view::npos) {
      // UTF-16 and other binary input has NUL bytes from its first line on.
      if (number_ == 1) {
        notText_ = true;
      } else {
        lines_.Reject("contains a NUL byte");
      }
      return;
    }
    handler_.Line(line, lines_);
  }

  LineContext& lines_;
  LineHandler& handler_;
  unsigned long& number_;
  bool raw_;
  std::string pending_;  // the start of a line whose end has not been read yet
  std::string ending_;
  bool newline_ = false;
  bool tooLong_ = false;
  bool notText_ = false;
};

int ReadLines(Source& in, LineContext& lines, LineHandler& handler, const ReadOptions& options) {
  const bool live = options.live;
  Framer framer(lines, handler, options.raw);
  Output& out = lines.out_;
  std::vector<char> chunk(1 << 16);
  auto stopped = [&] { return framer.NotText() || out.sink().Failed(); };
  std::ptrdiff_t got = 0;
  while (!stopped() && (got = in.Read(chunk.data(), chunk.size())) > 0) {
    std::string_view data(chunk.data(), static_cast<std::size_t>(got));
    bool endedLine = false;
    std::size_t newline;
    while (!stopped() && (newline = data.find('\n')) != std::string_view::npos) {
      framer.End(data.substr(0, newline), true);
      data.remove_prefix(newline + 1);
      endedLine = true;
    }
    framer.Extend(data);
    if (live && endedLine) {
      out.Flush();
      out.sink().Flush();
    }
  }
  if (!stopped()) {
    if (got < 0) {
      lines.Say("cannot read: " + in.Reason());
      return kFailure;
    }
    if (framer.HasPartialLine()) framer.End({}, false);
  }
  if (framer.NotText()) {
    lines.Say("not a text file");
    return kFailure;
  }
  if (!out.Flush() || !out.sink().Flush()) return kFailure;
  return lines.Malformed() ? kMalformedRows : kSuccess;
}

}  // namespace qws::tool
