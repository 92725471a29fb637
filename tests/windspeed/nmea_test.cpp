// The NMEA filter in memory: which data it takes from which sentence, when it forgets
// them, and what it writes. Wind cases are chosen so the answers are exact: the boat at 5
// kn with the apparent wind dead astern at 5 kn has a true wind of 10 kn from astern.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>
#include <string>

#include "nmea.h"
#include "logs/line_framer.h"
#include "streams.h"
#include "support/nmea_text.h"

namespace {

using qw::Checksum;
using qws::tool::NmeaOptions;
using qwtest::kAstern;
using qwtest::S;

// Shared by the tests that use FakeClock and kept from one test to the next, so a test whose
// result depends on it has to set it first. It is in the same unit as maxAge.
double g_now = 0;
double FakeClock() { return g_now; }

// Pieces of 5 bytes cut the sentences across reads. The status has to be 0 whatever the input
// holds: wrong checksums and a lack of answers are messages, not failures.
std::string Filter(const std::string& input, NmeaOptions options = {}, std::string* errors = nullptr) {
  qws::tool::StringSource in(input, 5);
  qws::tool::StringSink out, messages;
  EXPECT_EQ(qws::tool::FilterNmea(in, "bus", out, messages, options), 0);
  if (errors != nullptr) *errors = messages.Text();
  return out.Text();
}

// What the filter added to its input.
std::string Added(const std::string& input, NmeaOptions options = {}) {
  const std::string out = Filter(input, options);
  std::string added;
  // How much of the input has been found again in the output. An output line equal to the input at
  // this point is taken as passed on and moves it forward; any other line was added and leaves it
  // where it is.
  std::size_t at = 0;
  for (std::size_t start = 0; start < out.size();) {
    // One past the line feed, so that each line is compared with its ending. The walk needs a line
    // feed at the end of every output line.
    const std::size_t end = out.find('\n', start) + 1;
    const std::string line = out.substr(start, end - start);
    if (input.compare(at, line.size(), line) == 0) {
      at += line.size();
    } else {
      added += line;
    }
    start = end;
  }
  return added;
}

TEST(Checksum, IsTheXorOfTheBody) {
  // The body is what stands between $ and *, without either; the result is two hexadecimal digits
  // as text.
  EXPECT_EQ(Checksum("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), "47");
}

using Case = qwtest::StreamCase;
class Sentences : public ::testing::TestWithParam<Case> {};

TEST_P(Sentences, AddTheseTrueWindSentences) { EXPECT_EQ(Added(GetParam().input), GetParam().added); }

// HDM 93 with variation 3 W is 90 true, so wind from astern is from 90 + 180 = 270 true and 273
// magnetic. HDG 90 with deviation 1 W is 89 magnetic, and with variation 2 E 91 true: 269 and 271.
// A wind of 2.5 m/s is 4.86 kn, which with the boat's 5 makes 9.86 kn, or 5.1 m/s. MWV keeps the
// unit of the apparent wind, while MWD gives both knots and m/s. Dead ahead at 5 kn with the boat
// at 5 kn leaves 0, a wind without a direction.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sentences,
    ::testing::Values(
        Case{"speed through the water and a true heading", S("HCHDT,90.0,T") + S("VWVHW,,T,,M,5.0,N,,K") + kAstern,
             S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,270.0,T,,M,10.0,N,5.1,M")},
        Case{"no heading: MWD without its directions", S("VWVHW,,T,,M,5.0,N,,K") + kAstern,
             S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,,T,,M,10.0,N,5.1,M")},
        Case{"no speed through the water: nothing", S("HCHDT,90.0,T") + kAstern, ""},
        Case{"HDM with the variation from RMC", S("GPRMC,,A,,,,,,,,3.0,W,A") + S("HCHDM,93.0,M") +
             S("VWVHW,,T,,M,5.0,N,,K") + kAstern,
             S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,270.0,T,273.0,M,10.0,N,5.1,M")},
        Case{"HDG with deviation and variation", S("HCHDG,90.0,1.0,W,2.0,E") + S("VWVHW,,T,,M,5.0,N,,K") + kAstern,
             S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,271.0,T,269.0,M,10.0,N,5.1,M")},
        Case{"HDM without a variation: the magnetic direction only", S("HCHDM,93.0,M") + S("VWVHW,,T,,M,5.0,N,,K") + kAstern,
             S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,,T,273.0,M,10.0,N,5.1,M")},
        Case{"the apparent wind in m/s: MWV in m/s", S("VWVHW,,T,,M,5.0,N,,K") + S("WIMWV,180.0,R,2.5,M,A"),
             S("IIMWV,180.0,T,5.1,M,A") + S("IIMWD,,T,,M,9.9,N,5.1,M")},
        Case{"VWR to port, the m/s field when knots are empty",
             S("VWVHW,,T,,M,5.0,N,,K") + S("IIVWR,180.0,L,,N,2.5,M,,K"),
             S("IIMWV,180.0,T,5.1,M,A") + S("IIMWD,,T,,M,9.9,N,5.1,M")},
        // 90 to port at 5 kn, the boat at 5 kn: atan2(-5, -5) = -135, 225 off the bow, 7.07 kn.
        Case{"VWR to port is to port", S("VWVHW,,T,,M,5.0,N,,K") + S("IIVWR,90.0,L,5.0,N,,M,,K"),
             S("IIMWV,225.0,T,7.1,N,A") + S("IIMWD,,T,,M,7.1,N,3.6,M")},
        Case{"status V, an empty field, a wrong checksum, no reference R: not used",
             S("VWVHW,,T,,M,5.0,N,,K") + S("WIMWV,180.0,R,5.0,N,V") + S("WIMWV,,R,5.0,N,A") +
             "$WIMWV,180.0,R,5.0,N,A*00\r\n" + S("WIMWV,180.0,T,5.0,N,A"), ""},
        Case{"a missing checksum and a missing status: used", S("VWVHW,,T,,M,5.0,N,,K") + "$WIMWV,180.0,R,5.0,N\r\n",
             S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,,T,,M,10.0,N,5.1,M")},
        Case{"an NMEA 4 tag block", S("VWVHW,,T,,M,5.0,N,,K") + "\\s:wind*" + Checksum("s:wind") + "\\" + kAstern,
             S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,,T,,M,10.0,N,5.1,M")},
        Case{"a line over 82 characters is no sentence", S("VWVHW,,T,,M,5.0,N,,K") +
             S("WIMWV,180.0,R,5.0,N,A," + std::string(70, '0')), ""},
        Case{"a calm has no direction", S("HCHDT,90.0,T") + S("VWVHW,,T,,M,5.0,N,,K") + S("WIMWV,0.0,R,5.0,N,A"),
             S("IIMWV,,T,0.0,N,A") + S("IIMWD,,T,,M,0.0,N,0.0,M")},
        Case{"speeds too large for a sentence write none", S("VWVHW,,T,,M,5.0,N,,K") +
             S("WIMWV,180.0,R,1e60,N,A"), ""},
        Case{"angles just below 360 do not print as 360.0",
             S("HCHDT,0.0,T") + S("VWVHW,,T,,M,0.0,N,,K") + S("WIMWV,359.97,R,5.0,N,A"),
             S("IIMWV,0.0,T,5.0,N,A") + S("IIMWD,0.0,T,,M,5.0,N,2.6,M")}));

// Ground answers come as MWD alone. On heading 0 the wind from astern is from 180; the boat makes
// 5 kn on course 0 and so runs away from it, which gives 5 + 5 = 10 kn. Course and speed are not
// enough without a heading, as the anemometer's angle is measured from the bow.
TEST(Ground, UsesCourseAndSpeedOverGroundWithTheHeading) {
  NmeaOptions options;
  options.engine.answers = qw::Answers::kGround;
  const std::string fix = S("GPRMC,120000,A,,,,,5.0,0.0,,,,A");
  EXPECT_EQ(Added(S("HCHDT,0.0,T") + fix + kAstern, options), S("IIMWD,180.0,T,,M,10.0,N,5.1,M"));
  EXPECT_EQ(Added(fix + kAstern, options), "");  // no heading for the anemometer
  // RMC status V and VTG mode N are not valid fixes.
  EXPECT_EQ(Added(S("HCHDT,0.0,T") + S("GPRMC,120000,V,,,,,5.0,0.0,,,,A") + kAstern, options), "");
  // This VTG and the next differ only in the last field, the mode, so the mode alone decides
  // whether the fix is used.
  EXPECT_EQ(Added(S("HCHDT,0.0,T") + S("GPVTG,0.0,T,,M,5.0,N,,K,N") + kAstern, options), "");
  EXPECT_EQ(Added(S("HCHDT,0.0,T") + S("GPVTG,0.0,T,,M,5.0,N,,K,A") + kAstern, options),
            S("IIMWD,180.0,T,,M,10.0,N,5.1,M"));
}

TEST(Ground, AtRestTheGroundWindNeedsNoCourse) {
  // A GPS that has stopped leaves its course empty: the ground wind is the apparent wind on
  // the heading, from astern of a bow at 0 (from 180 at 5 kn), not "stale course". Moving,
  // an empty course is still none, and the old one is stale by then.
  NmeaOptions options;
  options.engine.answers = qw::Answers::kGround;
  const std::string before = S("GPRMC,120000,A,,,,,5.0,0.0,,,,A");
  EXPECT_EQ(Added(before + S("GPRMC,120010,A,,,,,0.0,,,,,A") + S("HCHDT,0.0,T") + kAstern, options),
            S("IIMWD,180.0,T,,M,5.0,N,2.6,M"));
  EXPECT_EQ(Added(before + S("GPRMC,120010,A,,,,,5.0,,,,,A") + S("HCHDT,0.0,T") + kAstern, options), "");
  // Without a heading, at rest as moving: nothing.
  EXPECT_EQ(Added(S("GPRMC,120010,A,,,,,0.0,,,,,A") + kAstern, options), "");
}

TEST(Ageing, ByTheLogsOwnTimesAcrossMidnight) {
  const std::string data = S("HCHDT,90.0,T") + S("VWVHW,,T,,M,5.0,N,,K");
  const std::string fresh = S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,270.0,T,,M,10.0,N,5.1,M");
  // From 23:59:58 to 00:00:02 is 4 seconds, not most of a day backwards, and the data are still
  // used. In the next check the gap is 6 seconds and they are forgotten, so the default maximum
  // age has to lie between the two.
  EXPECT_EQ(Added(S("GPZDA,235958.00,,,,,") + data + S("GPGGA,000002.00") + kAstern), fresh);
  EXPECT_EQ(Added(S("GPZDA,235958.00,,,,,") + data + S("GPGGA,000004.00") + kAstern), "");
  // A heading from before the first time is as old as that time.
  EXPECT_EQ(Added(data + S("GPZDA,120000,,,,,") + S("GPZDA,120006,,,,,") + kAstern), "");
}

TEST(Ageing, ByTheClockOnALiveInputWithoutTimes) {
  NmeaOptions options;
  options.engine.liveInput = true;
  options.clock = &FakeClock;
  options.engine.maxAge = 2.0;
  // The clock is read as each line is handled; the source hands out 5 bytes at a time, so
  // set it once: everything at t = 0 is fresh at t = 0.
  g_now = 0;
  EXPECT_NE(Added(S("VWVHW,,T,,M,5.0,N,,K") + kAstern, options), "");
  // A file without times is never aged.
  options.engine.liveInput = false;
  // GSV brings one more line but no time, so there is still nothing to measure an age by, even
  // with a clock set.
  EXPECT_NE(Added(S("VWVHW,,T,,M,5.0,N,,K") + S("GPGSV,1") + kAstern, options), "");
}

// A source whose clock moves on between two lines.
class Steps : public qws::tool::Source {
 public:
  std::ptrdiff_t Read(char* buffer, std::size_t) override {
    if (step_ == 2) return 0;
    const std::string line = step_ == 0 ? S("VWVHW,,T,,M,5.0,N,,K") : kAstern;
    // The clock moves in the same read that hands over the line, so the speed is handled at 0 and
    // the wind at 3. The speed is then 3 old when the answer is due.
    g_now = step_ == 0 ? 0.0 : 3.0;
    line.copy(buffer, line.size());
    ++step_;
    return static_cast<std::ptrdiff_t>(line.size());
  }
  std::string Reason() const override { return ""; }

 private:
  int step_ = 0;
};

TEST(Ageing, ForgetsASpeedOlderThanMaxAge) {
  NmeaOptions options;
  options.engine.liveInput = true;
  options.clock = &FakeClock;
  for (double maxAge : {2.0, 5.0}) {
    options.engine.maxAge = maxAge;
    // A new source for each round starts at the first step again and puts the clock back to 0 with
    // its first read. At a maximum age of 2 the speed is forgotten; at 5 it is used.
    Steps in;
    qws::tool::StringSink out, errors;
    ASSERT_EQ(qws::tool::FilterNmea(in, "bus", out, errors, options), 0);
    // II is the talker the filter gives its answers by default, so this finds what was added and
    // not the wind that was read.
    const bool added = out.Text().find("IIMWV") != std::string::npos;
    EXPECT_EQ(added, maxAge > 3.0) << "max age " << maxAge;
  }
}

TEST(Filter, PassesEveryLineAsItCameAndReplacesWhenAsked) {
  // An odd line ending, a NUL byte and a last line without an end all have to come back byte for
  // byte. No speed or apparent wind is in it, so nothing is added either. With replace set, the
  // true-wind sentences already there, MWV with T and MWD, go out of the stream together with
  // their line ends.
  const std::string input = "junk\n" + S("IIMWV,300.0,T,9.0,N,A") + "!AIVDM,1,1,,A,xx,0*00\r\r\n" +
                            S("IIMWD,1.0,T,,M,1.0,N,0.5,M") + std::string("bin\0ary\n", 7) + "last";
  EXPECT_EQ(Filter(input), input);
  NmeaOptions options;
  options.engine.replace = true;
  EXPECT_EQ(Filter(input, options), "junk\n!AIVDM,1,1,,A,xx,0*00\r\r\n" + std::string("bin\0ary\n", 7) + "last");
  // Back to the defaults, so that replace does not stay set while the talker is tested.
  options = {};
  options.engine.talker = "WS";
  EXPECT_EQ(Added(S("VWVHW,,T,,M,5.0,N,,K") + kAstern, options),
            S("WSMWV,180.0,T,10.0,N,A") + S("WSMWD,,T,,M,10.0,N,5.1,M"));
}

TEST(Filter, CountsWrongChecksumsOnce) {
  std::string errors;
  Filter("$WIMWV,1,R,1,N,A*00\r\n" + S("HCHDT,1,T") + "$HCHDT,1,T*FF\r\n", {}, &errors);
  EXPECT_EQ(errors, "bus: 2 sentences with a wrong checksum passed on but not used, the first on line 1\n"
                    "bus: no apparent-wind readings (MWV with R, VWR): nothing to answer\n");
}

TEST(Filter, TheLastLineWithoutAnEndStillGetsItsSentencesOnLinesOfTheirOwn) {
  const std::string input = S("VWVHW,,T,,M,5.0,N,,K") + "$WIMWV,180.0,R,5.0,N,A*" +
                            Checksum("WIMWV,180.0,R,5.0,N,A");
  // The filter itself supplies the "\r\n" after the unfinished line; without it the first answer
  // would be joined to that sentence.
  EXPECT_EQ(Filter(input), input + "\r\n" + S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,,T,,M,10.0,N,5.1,M"));
}

// A log that is not text (UTF-16, as a spreadsheet's "Unicode text" saves it, or other
// binary data) is refused by its first line, as the CSV mode refuses it: said, nothing
// written, exit status 2; a live stream's first line is spared (what was on the wire).
TEST(NotText, IsRefusedByItsFirstLineAsTheCsvModeRefusesIt) {
  auto utf16 = [](const std::string& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  const std::string log = S("VWVHW,,T,,M,5.0,N,,K") + kAstern;
  struct NotTextCase {
    const char* name;
    std::string input;
    double average;
  };
  const NotTextCase cases[] = {
      {"UTF-16 little-endian", utf16(log, false), 0},
      {"UTF-16 big-endian", utf16(log, true), 0},
      {"UTF-16 to a table of means", utf16(log, false), 60},
      {"binary data", std::string("\x1f\x8b\x08\0\0\0\0\0\n", 9) + log, 0},
  };
  for (const NotTextCase& c : cases) {
    qws::tool::StringSource in(c.input, 5);
    qws::tool::StringSink out, errors;
    NmeaOptions options;
    options.average = c.average;
    EXPECT_EQ(qws::tool::FilterNmea(in, "log", out, errors, options), 2) << c.name;
    EXPECT_EQ(out.Text(), "") << c.name;
    EXPECT_EQ(errors.Text(), "log: not a text file\n") << c.name;
  }
  // The same bytes from a live stream: passed on, nothing refused.
  NmeaOptions live;
  live.engine.liveInput = true;
  const std::string input = utf16(log, false);
  qws::tool::StringSource in(input, 5);
  qws::tool::StringSink out, errors;
  EXPECT_EQ(qws::tool::FilterNmea(in, "log", out, errors, live), 0);
  EXPECT_EQ(out.Text(), input);
}

// Records the size of every write, and what was written by the time of each read.
class RecordingSink : public qws::tool::Sink {
 public:
  bool Write(std::string_view bytes) override {
    text.append(bytes);
    // The text alone cannot show how much was held back at a time; the largest single write sets
    // that bound for the tests below.
    largest = std::max(largest, bytes.size());
    ++writes;
    return true;
  }
  bool Flush() override { return true; }
  bool Failed() const override { return false; }
  std::string Reason() const override { return "no error"; }
  std::string text;
  std::size_t largest = 0, writes = 0;
};

TEST(Output, GoesOutInBoundedPieces) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += S("VWVHW,,T,,M,5.0,N,,K") + kAstern;
  qws::tool::StringSource in(input);
  RecordingSink out;
  qws::tool::StringSink errors;
  ASSERT_EQ(qws::tool::FilterNmea(in, "bus", out, errors, {}), 0);
  // The output is the input plus two answers for each pair of sentences, and those answers are
  // longer than the pair. So much text has to leave in many writes, none above 70,000 bytes, and
  // not in one at the end.
  EXPECT_GT(out.text.size(), 2 * input.size());
  EXPECT_GT(out.writes, 20u);
  EXPECT_LE(out.largest, std::size_t{70000});
}

TEST(Output, ALineOverTheLimitPassesThroughUnheldAndTheRestIsRead) {
  const std::string huge(3 << 20, 'x');
  const std::string input = huge + "\r\n$HCHDT,1,T*00\r\n" + S("VWVHW,,T,,M,5.0,N,,K") + kAstern;
  qws::tool::StringSource in(input);
  RecordingSink out;
  qws::tool::StringSink errors;
  ASSERT_EQ(qws::tool::FilterNmea(in, "bus", out, errors, {}), 0);
  EXPECT_EQ(out.text, input + S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,,T,,M,10.0,N,5.1,M"));
  EXPECT_LE(out.largest, qw::kMaxHeldLineLength);  // never the whole line
  // rfind with position 0 compares only the beginning, so other messages may follow this one.
  EXPECT_EQ(errors.Text().rfind("bus: 1 sentence with a wrong checksum passed on but not used, the "
                                "first on line 2\n", 0), 0u) << errors.Text();
}

// Hands out one line per read and notes, at each read, what had been written before it.
class LineByLine : public qws::tool::Source {
 public:
  LineByLine(std::vector<std::string> lines, const RecordingSink& out) : lines_(std::move(lines)), out_(out) {}
  std::ptrdiff_t Read(char* buffer, std::size_t) override {
    seen.push_back(out_.text);
    if (next_ == lines_.size()) return 0;
    const std::string& line = lines_[next_++];
    // The line is copied whole whatever size was asked for, so the caller's buffer has to be
    // longer than the longest line given.
    line.copy(buffer, line.size());
    return static_cast<std::ptrdiff_t>(line.size());
  }
  std::string Reason() const override { return ""; }
  std::vector<std::string> seen;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  // The sink is read again at each call and has to outlive this source.
  const RecordingSink& out_;
};

TEST(Output, LiveInputIsAnsweredAtOnceWhateverTheOutput) {
  for (const bool liveInput : {true, false}) {
    RecordingSink out;
    // seen[2] is noted after the wind has been handled and before the heading is handed over, so
    // an answer found there did not wait for more input. The clock does not move during the run,
    // so the speed cannot grow too old.
    LineByLine in({S("VWVHW,,T,,M,5.0,N,,K"), kAstern, S("HCHDT,1,T")}, out);
    qws::tool::StringSink errors;
    NmeaOptions options;
    options.engine.liveInput = liveInput;
    options.clock = &FakeClock;
    ASSERT_EQ(qws::tool::FilterNmea(in, "bus", out, errors, options), 0);
    // Before the third line is read, the answer to the second is out: only when live.
    EXPECT_EQ(in.seen[2].find("IIMWD") != std::string::npos, liveInput);
  }
}

}  // namespace
