#include "lines.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace qws::tool {

void Messages::Line(unsigned long line, const std::string& what) {
  out_.Flush();
  errors_.Write(std::string(name_) + ":" + std::to_string(line) + ": " + what + "\n");
  errors_.Flush();
  malformed_ = true;
}

void Messages::Say(const std::string& what) {
  out_.Flush();
  errors_.Write(std::string(name_) + ": " + what + "\n");
  errors_.Flush();
}

bool EachNamedOnce(const std::vector<const char*>& paths, Output& out, Sink& errors) {
  for (std::size_t i = 1; i < paths.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      const std::string_view a = paths[k], b = paths[i];
      std::error_code error;  // a file that cannot be looked at is said when it is opened
      const bool same = a == b || (a != "-" && b != "-" && std::filesystem::equivalent(a, b, error));
      if (same && !error) {
        Messages(paths[i], out, errors)
            .Say("the same file as " + std::string(a == "-" ? "<stdin>" : a) +
                 ", named before it: each log is read once");
        return false;
      }
    }
  }
  return true;
}

bool Pump(Source& in, Pumped& to) {
  std::vector<char> chunk(1 << 16);
  std::ptrdiff_t got = 0;
  while (!to.Stopped() && (got = in.Read(chunk.data(), chunk.size())) > 0) {
    to.Arrived();
    const unsigned long before = to.Ended();
    to.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    if (to.LiveInput()) to.Idle();
    to.Fed(to.Ended() != before);
  }
  if (got < 0 && !to.Stopped()) return false;
  if (!to.Stopped()) to.Finish();
  return true;
}

// The four-column mode's lines, numbered, through the library's text lines.
class LineFeed final : public Pumped {
 public:
  LineFeed(LineContext& context, Output& out, LineHandler& handler, bool live, bool liveInput)
      : context_(context), out_(out), handler_(handler), live_(live), liveInput_(liveInput) {}
  ~LineFeed() override { qw_lines_free(lines_); }
  LineFeed(const LineFeed&) = delete;
  LineFeed& operator=(const LineFeed&) = delete;

  void Feed(std::string_view bytes) override {
    qw_lines_feed(lines_, bytes.data(), bytes.size());
    Take();
  }
  void Idle() override {
    qw_lines_idle(lines_);
    Take();
  }
  void Finish() override {
    qw_lines_finish(lines_);
    Take();
  }
  unsigned long Ended() const override { return qw_lines_ended(lines_); }
  void Fed(bool ended) override { out_.AfterPiece(live_ && ended); }
  bool Stopped() const override { return NotText() || out_.sink().Failed(); }
  bool LiveInput() const override { return liveInput_; }
  bool NotText() const { return qw_lines_not_text(lines_) != 0; }

 private:
  // The lines and problems the input has ended so far, in order.
  void Take() {
    const char* text;
    std::size_t size;
    unsigned long number;
    for (int kind; (kind = qw_lines_next(lines_, &text, &size, &number)) != QW_LINES_NONE;) {
      if (kind == QW_LINES_PROBLEM) {
        context_.messages_.Line(number, std::string(text, size));
      } else if (!out_.sink().Failed()) {
        context_.number_ = number;
        handler_.Line(std::string_view(text, size), context_);
      }
    }
  }

  LineContext& context_;
  Output& out_;
  LineHandler& handler_;
  bool live_, liveInput_;
  qw_lines* lines_ = qw_lines_new(kMaxLineLength);
};

int ReadLines(Source& in, Messages& messages, Output& out, LineHandler& handler, bool live,
              bool liveInput) {
  LineContext context(messages);
  LineFeed feed(context, out, handler, live, liveInput);
  if (!Pump(in, feed)) {
    messages.Say("cannot read: " + in.Reason());
    return kFailure;
  }
  if (feed.NotText()) {
    messages.Say("not a text file");
    return kFailure;
  }
  if (!out.Flush() || !out.sink().Flush()) return kFailure;
  return messages.Malformed() ? kMalformedRows : kSuccess;
}

}  // namespace qws::tool
