// A log's bytes as lines of text (include/quelvarwind_lines.h): the line framer and the text
// lines' checks, their lines and problems kept in order for the caller to take.
#include <string>
#include <string_view>
#include <vector>

#include "logs/line_framer.h"
#include "logs/text_lines.h"
#include "quelvarwind_lines.h"

struct qw_lines final : qw::TextLineHandler {
  explicit qw_lines(std::size_t maxHeld)
      : framer(text, maxHeld == 0 ? qw::kMaxHeldLineLength : maxHeld) {}

  // A line or a problem, its text at `offset` in `bytes`.
  struct Event {
    int kind;
    unsigned long number;
    std::size_t offset, size;
  };
  void TextLine(std::string_view line, std::string_view, unsigned long number) override {
    Push(QW_LINES_TEXT, number, line);
  }
  void LineProblem(unsigned long number, const std::string& what) override {
    Push(QW_LINES_PROBLEM, number, what);
  }
  // Once everything before has been taken, the texts start afresh: what is held is only
  // what the last bytes fed have ended.
  void Push(int kind, unsigned long number, std::string_view what) {
    if (next == events.size()) {
      events.clear();
      bytes.clear();
      next = 0;
    }
    events.push_back({kind, number, bytes.size(), what.size()});
    bytes.append(what.data(), what.size());
  }

  qw::TextLines text{*this};
  qw::LineFramer framer;
  std::string bytes;          // the texts of the events not yet taken (and of the last taken)
  std::vector<Event> events;  // in order
  std::size_t next = 0;       // the first not yet taken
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
  if (lines->next == lines->events.size()) return QW_LINES_NONE;
  const qw_lines::Event& e = lines->events[lines->next++];
  *text = lines->bytes.data() + e.offset;
  *size = e.size;
  *number = e.number;
  return e.kind;
}

int qw_lines_not_text(const qw_lines* lines) { return lines->text.NotText() ? 1 : 0; }

}  // extern "C"
