// Several stamped logs merged into one stream, as one bus would have carried them.
#include "logs/log_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "stream/nmea_sentence.h"

namespace {

using Out = std::tuple<std::size_t, unsigned long, std::string>;  // log, line, text

struct Merged {
  std::vector<Out> lines;
  std::size_t unstamped = qw::LogMerge::kNone;
  std::size_t mostHeld = 0;  // the most bytes handed to the merge and not yet given out
};

// Feeds each log in pieces of `piece` bytes, only when the merge asks for that log.
Merged Merge(const std::vector<std::string>& logs, std::size_t piece) {
  qw::LogMerge merge(logs.size(), qw::ReadLineStamp);
  std::vector<std::size_t> at(logs.size(), 0);
  Merged m;
  std::size_t fed = 0, out = 0;
  for (int guard = 0; guard < 1000000 && !merge.Done(); ++guard) {
    qw::LogMerge::Line line;
    if (merge.Next(line)) {
      m.lines.emplace_back(line.log, line.number, std::string(line.text));
      out += line.text.size() + line.ending.size();
      continue;
    }
    const std::size_t want = merge.Wanted();
    if (want == qw::LogMerge::kNone) break;
    const std::string& log = logs[want];
    if (at[want] >= log.size()) {
      merge.End(want);
      continue;
    }
    const std::string bytes = log.substr(at[want], piece);
    at[want] += bytes.size();
    fed += bytes.size();
    merge.Feed(want, bytes);
    m.mostHeld = std::max(m.mostHeld, fed - out);
  }
  m.unstamped = merge.Unstamped();
  return m;
}

std::string Stamped(const std::vector<std::pair<const char*, const char*>>& lines) {
  std::string text;
  for (const auto& [time, sentence] : lines) {
    text += std::string("2026-06-01T12:00:") + time + "Z " + sentence + "\r\n";
  }
  return text;
}

TEST(LogMerge, LinesComeInTimeOrderAndEqualTimesInTheOrderTheLogsWereNamed) {
  // A gyro at 2 Hz, a GPS at 1 Hz with a line of its own unstamped, an anemometer whose
  // file starts with a header.
  const std::vector<std::string> logs = {
      Stamped({{"00.0", "$HEHDT,10.0,T"}, {"00.5", "$HEHDT,10.5,T"}, {"01.0", "$HEHDT,11.0,T"},
               {"01.5", "$HEHDT,11.5,T"}}),
      Stamped({{"00.0", "$GPVTG,1"}, {"01.0", "$GPVTG,2"}}) + "# receiver reset\r\n" +
          Stamped({{"02.0", "$GPVTG,3"}}),
      "sensor,port anemometer\n" + Stamped({{"00.2", "$WIMWV,1"}, {"01.0", "$WIMWV,2"}})};
  const std::vector<Out> want = {
      {2, 1, "sensor,port anemometer"},  // before the first stamp of its log: first
      {0, 1, "2026-06-01T12:00:00.0Z $HEHDT,10.0,T"},
      {1, 1, "2026-06-01T12:00:00.0Z $GPVTG,1"},
      {2, 2, "2026-06-01T12:00:00.2Z $WIMWV,1"},
      {0, 2, "2026-06-01T12:00:00.5Z $HEHDT,10.5,T"},
      {0, 3, "2026-06-01T12:00:01.0Z $HEHDT,11.0,T"},  // three at 01.0: as named
      {1, 2, "2026-06-01T12:00:01.0Z $GPVTG,2"},
      {1, 3, "# receiver reset"},  // keeps its place after the line before it
      {2, 3, "2026-06-01T12:00:01.0Z $WIMWV,2"},
      {0, 4, "2026-06-01T12:00:01.5Z $HEHDT,11.5,T"},
      {1, 4, "2026-06-01T12:00:02.0Z $GPVTG,3"},
  };
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{40}, std::size_t{4096}}) {
    const Merged m = Merge(logs, piece);
    EXPECT_EQ(m.unstamped, qw::LogMerge::kNone);
    EXPECT_EQ(m.lines, want) << "pieces of " << piece;
  }
}

TEST(LogMerge, HoldsAboutALineAndAPieceOfEachLog) {
  std::vector<std::string> logs(3);
  for (int i = 0; i < 1000; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d.%d", i / 10 % 60, i % 10);
    for (std::string& log : logs) log += Stamped({{time, "$HEHDT,10.0,T"}});
  }
  const Merged m = Merge(logs, 64);
  EXPECT_EQ(m.lines.size(), 3000u);
  EXPECT_LE(m.mostHeld, 3 * (2 * 38 + 64));  // of 114 000 bytes
}

TEST(LogMerge, ALogWithoutStampsIsNamedBeforeAnythingGoesOut) {
  const std::string gyro = Stamped({{"00.0", "$HEHDT,10.0,T"}, {"01.0", "$HEHDT,11.0,T"}});
  std::string late;  // stamps only after the lines a preamble may have
  for (unsigned long i = 0; i < qw::LogMerge::kLinesBeforeFirstStamp; ++i) late += "$GPVTG,1\n";
  late += Stamped({{"00.0", "$GPVTG,2"}});
  struct Case {
    const char* what;
    std::vector<std::string> logs;
    std::size_t unstamped;
  };
  const Case cases[] = {
      {"plain NMEA", {gyro, "$GPVTG,1\n$GPVTG,2\n"}, 1},
      {"the first of two", {"$HEHDT,1,T\n", gyro}, 0},
      {"stamps too late", {gyro, late}, 1},
      {"a stamp with a wrong tag-block checksum", {"\\c:1780315200*00\\$HEHDT,1,T\n", gyro}, 0},
      {"an empty log is no fault", {gyro, ""}, qw::LogMerge::kNone},
      {"tag blocks merge with ISO stamps",
       {gyro, "\\c:1780315200*" + qw::Checksum("c:1780315200") + "\\$GPVTG,1\n"},
       qw::LogMerge::kNone},
  };
  for (const Case& c : cases) {
    const Merged m = Merge(c.logs, 5);
    EXPECT_EQ(m.unstamped, c.unstamped) << c.what;
    if (c.unstamped != qw::LogMerge::kNone) {
      EXPECT_TRUE(m.lines.empty()) << c.what;
    }
  }
  // The tag block's line (12:00:00) goes out with the gyro's first.
  const Merged tagged = Merge({gyro, "\\c:1780315200*" + qw::Checksum("c:1780315200") + "\\$GPVTG,1\n"}, 64);
  ASSERT_EQ(tagged.lines.size(), 3u);
  EXPECT_EQ(std::get<0>(tagged.lines[1]), 1u);
}

TEST(LogMerge, LinesTooLongToHoldAreLeftOutAndCounted) {
  qw::LogMerge merge(2, qw::ReadLineStamp);
  merge.Feed(0, Stamped({{"00.0", "$HEHDT,10.0,T"}}) + std::string(qw::kMaxHeldLineLength + 5, 'x') +
                    "\n" + Stamped({{"01.0", "$HEHDT,11.0,T"}}));
  merge.End(0);
  merge.Feed(1, Stamped({{"00.5", "$GPVTG,1"}}));
  merge.End(1);
  std::vector<unsigned long> numbers;
  qw::LogMerge::Line line;
  while (merge.Next(line)) numbers.push_back(line.number);
  EXPECT_EQ(numbers, (std::vector<unsigned long>{1, 1, 3}));
  EXPECT_TRUE(merge.Done());
  EXPECT_EQ(merge.LongLines(), 1u);
  EXPECT_EQ(merge.FirstLongLog(), 0u);
  EXPECT_EQ(merge.FirstLongLine(), 2u);
  EXPECT_EQ(merge.Notes({"gyro.log", "nav.log"}),
            std::vector<std::string>{"1 line too long to be a sentence left out of the merged "
                                     "stream, the first line 2 of gyro.log"});
}

TEST(LogMerge, StampsOutOfOrderInsideALogAreSaidByLogAndLine) {
  qw::LogMerge merge(2, qw::ReadLineStamp);
  merge.Feed(0, Stamped({{"00.0", "$HEHDT,10.0,T"}, {"01.0", "$HEHDT,11.0,T"}, {"02.0", "$HEHDT,12.0,T"}}));
  merge.End(0);
  // The second log's third and fifth lines step back; equal stamps do not.
  merge.Feed(1, Stamped({{"00.5", "$GPVTG,1"}, {"01.5", "$GPVTG,2"}, {"00.7", "$GPVTG,3"},
                         {"00.7", "$GPVTG,4"}, {"00.2", "$GPVTG,5"}}));
  merge.End(1);
  qw::LogMerge::Line line;
  unsigned long n = 0;
  while (merge.Next(line)) ++n;
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(merge.Notes({"gyro.log", "nav.log"}),
            std::vector<std::string>{"2 lines of nav.log stamped earlier than the stamp before it in "
                                     "that log, the first line 3: the merged stream's time steps "
                                     "back there, and what was held before is forgotten"});
}

}  // namespace
