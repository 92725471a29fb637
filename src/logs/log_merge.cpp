#include "logs/log_merge.h"

#include <limits>
#include <utility>

namespace qw {

struct LogMerge::Log final : FramedLines {
  struct Held {
    std::string text, ending;
    double time;
    unsigned long number;
  };

  Log(LogMerge& owner, std::size_t at) : merge(owner), index(at) {}

  void Line(std::string_view text, std::string_view ending) override {
    ++number;
    double seconds;
    if (merge.stamp_(text, seconds)) {
      if (stamped && seconds < time && backwards++ == 0) firstBackwards = number;
      time = seconds;
      stamped = true;
    }
    lines.push_back(Held{std::string(text), std::string(ending), time, number});
  }
  void LongLinePiece(std::string_view) override {}
  void LongLineEnd(std::string_view) override {
    ++number;
    if (merge.longLines_++ == 0) {
      merge.firstLongLog_ = index;
      merge.firstLongLine_ = number;
    }
  }
  // Lines, and none of them stamped where a stamp should have come by now.
  bool WithoutStamps() const {
    return !stamped && number > 0 && (ended || number >= kLinesBeforeFirstStamp);
  }

  LogMerge& merge;
  std::size_t index;
  LineFramer framer{*this};
  std::deque<Held> lines;
  // The time of its last stamped line; the lines before its first come first.
  double time = -std::numeric_limits<double>::infinity();
  unsigned long number = 0;
  bool stamped = false, ended = false;
  // Stamps earlier than the one before them in this log, and the first one's line.
  unsigned long backwards = 0, firstBackwards = 0;
};

LogMerge::LogMerge(std::size_t logs, StampReader stamp) : stamp_(stamp) {
  for (std::size_t i = 0; i < logs; ++i) logs_.push_back(std::make_unique<Log>(*this, i));
}

LogMerge::~LogMerge() = default;

bool LogMerge::Ready(const Log& log) const {
  // Before anything goes out, every log shows that it has stamps; then one line each.
  return log.ended || (!log.lines.empty() && log.stamped);
}

std::size_t LogMerge::Wanted() const {
  if (unstamped_ != kNone) return kNone;
  for (const auto& log : logs_) {
    if (!Ready(*log)) return log->index;
  }
  return kNone;
}

void LogMerge::Feed(std::size_t log, std::string_view bytes) {
  Log& l = *logs_[log];
  l.framer.Feed(bytes);
  if (unstamped_ == kNone && l.WithoutStamps()) unstamped_ = log;
}

void LogMerge::End(std::size_t log) {
  Log& l = *logs_[log];
  l.framer.Finish();
  l.ended = true;
  if (unstamped_ == kNone && l.WithoutStamps()) unstamped_ = log;
}

bool LogMerge::Next(Line& line) {
  if (Wanted() != kNone || unstamped_ != kNone) return false;
  Log* first = nullptr;
  for (const auto& log : logs_) {
    if (!log->lines.empty() && (first == nullptr || log->lines.front().time < first->lines.front().time)) {
      first = log.get();
    }
  }
  if (first == nullptr) return false;
  Log::Held& held = first->lines.front();
  std::swap(text_, held.text);
  std::swap(ending_, held.ending);
  line.text = text_;
  line.ending = ending_;
  line.log = first->index;
  line.number = held.number;
  first->lines.pop_front();
  return true;
}

std::string LogMerge::UnstampedWords() {
  return "no per-line time stamps (ISO 8601 before each line, or a tag block's c:) in its "
         "first " + std::to_string(kLinesBeforeFirstStamp) +
         " lines: several logs are merged by the stamp on each line";
}

std::vector<std::string> LogMerge::Notes(const std::vector<std::string>& names) const {
  std::vector<std::string> notes;
  for (const auto& log : logs_) {
    if (log->backwards == 0) continue;
    notes.push_back(std::to_string(log->backwards) + (log->backwards == 1 ? " line" : " lines") +
                    " of " + names[log->index] +
                    " stamped earlier than the stamp before it in that log, the first line " +
                    std::to_string(log->firstBackwards) +
                    ": the merged stream's time steps back there, and what was held before is "
                    "forgotten");
  }
  if (longLines_ > 0) {
    notes.push_back(std::to_string(longLines_) + (longLines_ == 1 ? " line" : " lines") +
                    " too long to be a sentence left out of the merged stream, the first line " +
                    std::to_string(firstLongLine_) + " of " + names[firstLongLog_]);
  }
  return notes;
}

bool LogMerge::Done() const {
  if (unstamped_ != kNone) return true;
  for (const auto& log : logs_) {
    if (!log->ended || !log->lines.empty()) return false;
  }
  return true;
}

}  // namespace qw
