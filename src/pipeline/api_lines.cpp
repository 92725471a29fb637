// A log's bytes as lines of text (include/quelvarwind_lines.h): the line framer and the text
// lines' checks, their lines and problems queued in order for the caller to take.
#include <deque>
#include <string>
#include <string_view>

#include "logs/line_framer.h"
#include "logs/text_lines.h"
#include "quelvarwind_lines.h"

struct qw_lines final : qw::TextLineHandler {
  explicit qw_lines(std::size_t maxHeld)
      : framer(text, maxHeld == 0 ? qw::kMaxHeldLineLength : maxHeld) {}

  struct Event {
    int kind;
    unsigned long number;
    std::string text;
  };
  void TextLine(std::string_view line, std::string_view, unsigned long number) override {
    queue.push_back({QW_LINES_TEXT, number, std::string(line)});
  }
  void LineProblem(unsigned long number, const std::string& what) override {
    queue.push_back({QW_LINES_PROBLEM, number, what});
  }

  qw::TextLines text{*this};
  qw::LineFramer framer;
  std::deque<Event> queue;  // what the bytes fed so far ended, not yet taken
  Event taken;              // the last taken, whose text the caller holds
};

static_assert(qw::kMaxHeldLineLength == QW_MAX_LINE_LENGTH, "one limit");

extern "C" {

qw_lines* qw_lines_new(size_t max_held) { return new qw_lines(max_held); }
void qw_lines_free(qw_lines* lines) { delete lines; }

void qw_lines_feed(qw_lines* lines, const char* bytes, size_t size) {
  lines->framer.Feed(std::string_view(bytes, size));
}
void qw_lines_idle(qw_lines* lines) { lines->framer.Idle(); }
void qw_lines_finish(qw_lines* lines) { lines->framer.Finish(); }
unsigned long qw_lines_ended(const qw_lines* lines) { return lines->framer.Ended(); }

int qw_lines_next(qw_lines* lines, const char** text, size_t* size, unsigned long* number) {
  if (lines->queue.empty()) return QW_LINES_NONE;
  lines->taken = std::move(lines->queue.front());
  lines->queue.pop_front();
  *text = lines->taken.text.data();
  *size = lines->taken.text.size();
  *number = lines->taken.number;
  return lines->taken.kind;
}

int qw_lines_not_text(const qw_lines* lines) { return lines->text.NotText() ? 1 : 0; }

}  // extern "C"
