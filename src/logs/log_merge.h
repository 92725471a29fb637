// Several logs as one stream, as if one bus had carried them: each log's lines in the order
// of their per-line stamps, lines with equal stamps in the order the logs were named. A
// line without a stamp keeps its place after the line before it in its own log. No I/O of
// its own: the caller feeds whichever log the merge wants next, so at most one piece of
// input per log is held.
#ifndef QUELVARWINDSPEED_SRC_LOGS_LOG_MERGE_H
#define QUELVARWINDSPEED_SRC_LOGS_LOG_MERGE_H

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logs/line_framer.h"

namespace qw {

class LogMerge {
 public:
  // A line's per-line time in seconds, false where it has none.
  using StampReader = bool (*)(std::string_view line, double& seconds);
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Lines a log may start with before its first stamp (a header, a preamble).
  static constexpr unsigned long kLinesBeforeFirstStamp = 100;

  LogMerge(std::size_t logs, StampReader stamp);
  ~LogMerge();
  LogMerge(const LogMerge&) = delete;
  LogMerge& operator=(const LogMerge&) = delete;

  // The log whose next bytes the merge needs before it can go on; kNone when it can (or
  // everything has ended, or a log has no stamps).
  std::size_t Wanted() const;
  void Feed(std::size_t log, std::string_view bytes);
  void End(std::size_t log);

  struct Line {
    std::string_view text, ending;  // valid until the next call to Next
    std::size_t log;
    unsigned long number;  // in its own log, from 1
  };
  // The next line in time order; false when Wanted() names a log to feed, or when all
  // lines are out, or when a log has no stamps.
  bool Next(Line& line);
  bool Done() const;

  // The first log that has lines and no stamp in its first kLinesBeforeFirstStamp of
  // them (or none at all): it cannot be merged. kNone while there is none.
  std::size_t Unstamped() const { return unstamped_; }
  // Lines too long to hold (not sentences), left out: how many, and the first's log and
  // line.
  unsigned long LongLines() const { return longLines_; }
  std::size_t FirstLongLog() const { return firstLongLog_; }
  unsigned long FirstLongLine() const { return firstLongLine_; }

  // What is said of the log Unstamped() names, after its name.
  static std::string UnstampedWords();
  // What the end says of the merge (the lines left out), the logs named as given.
  std::vector<std::string> Notes(const std::vector<std::string>& names) const;

 private:
  struct Log;
  bool Ready(const Log& log) const;

  StampReader stamp_;
  std::vector<std::unique_ptr<Log>> logs_;
  std::size_t unstamped_ = kNone;
  unsigned long longLines_ = 0;
  std::size_t firstLongLog_ = kNone;
  unsigned long firstLongLine_ = 0;
  std::string text_, ending_;  // the line last given out
};

}  // namespace qw

#endif
