// The stream engine without the command: how lines are cut, how a line's time is read, how
// the log's clock ages what is held, and what is answered. Wind cases are chosen so the
// answers are exact: the boat at 5 kn with the apparent wind dead astern at 5 kn has a
// true wind of 10 kn from astern.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "logs/line_framer.h"
#include "numeric/joined_up_filter.h"
#include "stream/nmea_engine.h"
#include "stream/nmea_sentence.h"
#include "support/nmea_text.h"

namespace {

using qw::Checksum;
using qwtest::kAstern;
using qwtest::S;

// The same line after a per-line stamp.
std::string Iso(const std::string& when, const std::string& body) { return when + " " + S(body); }
std::string Tag(const std::string& c, const std::string& body) {
  return "\\c:" + c + "*" + Checksum("c:" + c) + "\\" + S(body);
}

const std::string kWater = S("VWVHW,,T,,M,5.0,N,,K");
const std::string kAnswer = S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,,T,,M,10.0,N,5.1,M");
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// ---- Lines ----------------------------------------------------------------------------

struct Collected : qw::FramedLines {
  std::vector<std::pair<std::string, std::string>> lines;  // text, ending
  std::string longLine;
  void Line(std::string_view text, std::string_view ending) override {
    lines.emplace_back(std::string(text), std::string(ending));
  }
  void LongLinePiece(std::string_view bytes) override { longLine.append(bytes); }
  void LongLineEnd(std::string_view ending) override {
    lines.emplace_back("<long:" + longLine + ">", std::string(ending));
    longLine.clear();
  }
};

std::vector<std::pair<std::string, std::string>> Frame(const std::string& input, std::size_t piece,
                                                       std::size_t maxHeld = qw::kMaxHeldLineLength) {
  Collected c;
  qw::LineFramer framer(c, maxHeld);
  for (std::size_t at = 0; at < input.size(); at += piece) framer.Feed(input.substr(at, piece));
  framer.Finish();
  return c.lines;
}

TEST(LineFramer, EndsLinesAsInstrumentsAndLoggersDoInAnyPieces) {
  const std::string input = "a\nb\r\nc\rd\r\r\ne\r\r\rf";
  const std::vector<std::pair<std::string, std::string>> want = {
      {"a", "\n"}, {"b", "\r\n"}, {"c", "\r"}, {"d", "\r\r\n"}, {"e", "\r\r\r"}, {"f", ""}};
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, input.size()}) {
    EXPECT_EQ(Frame(input, piece), want) << "pieces of " << piece;
  }
  // CRs at the very end, and an empty line between two ends.
  EXPECT_EQ(Frame("x\r\r", 1), (std::vector<std::pair<std::string, std::string>>{{"x", "\r\r"}}));
  EXPECT_EQ(Frame("\n\r", 1), (std::vector<std::pair<std::string, std::string>>{{"", "\n"}, {"", "\r"}}));
}

TEST(LineFramer, OnALiveInputALoneCrEndsTheLineAtOnce) {
  using Lines = std::vector<std::pair<std::string, std::string>>;
  // A CR-only bus, a line per piece: once the input is known to end lines with lone CRs,
  // each line is handed on when its piece has come, not when the next line starts.
  Collected bus;
  qw::LineFramer cr(bus);
  cr.Feed("a\r");
  cr.Idle();
  EXPECT_EQ(bus.lines, Lines{});  // the first: an LF may yet come
  cr.Feed("b\r");
  cr.Idle();
  EXPECT_EQ(bus.lines, (Lines{{"a", "\r"}, {"b", "\r"}}));
  cr.Feed("c\r\r");
  cr.Idle();
  EXPECT_EQ(bus.lines.back(), (std::pair<std::string, std::string>{"c", "\r\r"}));
  // CR LF split between pieces still waits for its LF: no empty line, no lost byte.
  Collected crlf;
  qw::LineFramer both(crlf);
  for (const char* piece : {"a\r\nb\r", "\nc\r"}) {
    both.Feed(piece);
    both.Idle();
  }
  EXPECT_EQ(crlf.lines, (Lines{{"a", "\r\n"}, {"b", "\r\n"}}));
}

TEST(LineFramer, PassesALineOverTheLimitOnInPiecesAndGoesOn) {
  const std::vector<std::pair<std::string, std::string>> want = {
      {"<long:0123456789abc>", "\r\n"}, {"xy", "\r"}, {"<long:ABCDEFGHIJ>", ""}};
  for (std::size_t piece : {std::size_t{1}, std::size_t{4}, std::size_t{100}}) {
    EXPECT_EQ(Frame("0123456789abc\r\nxy\rABCDEFGHIJ", piece, 8), want) << "pieces of " << piece;
  }
}

// ---- Sonic anemometers -----------------------------------------------------------------

// A sonic anemometer's message with its checksum (the XOR of the bytes between STX and ETX).
std::string Sonic(const std::string& name, const std::string& body) {
  unsigned x = 0;
  for (const char c : body) x ^= static_cast<unsigned char>(c);
  char sum[3];
  std::snprintf(sum, sizeof sum, "%02X", x);
  return name + "\x02" + body + "\x03" + sum;
}

TEST(SonicLine, ReadsTheMessageAsLoggersKeepIt) {
  struct Case {
    const char* what;
    std::string line;
    qw::Parsed parsed;
    const char* sensor;
    const char* direction;
    const char* speed;
    const char* unit;
    const char* status;
  };
  const Case cases[] = {
      {"a research ship's", Sonic("SUS,", "A,325,009.31,M,+344.00,+020.63,60,"), qw::Parsed::kSentence,
       "SUS", "325", "009.31", "M", "60"},
      {"no name: its node letter", Sonic("", "Q,121,000.08,M,+344.66,+021.76,00,"),
       qw::Parsed::kSentence, "Q", "121", "000.08", "M", "00"},
      {"no trailing comma, knots", Sonic("PORT ", "A,010,012.50,N,00"), qw::Parsed::kSentence,
       "PORT", "010", "012.50", "N", "00"},
      {"miles per hour as NMEA writes it", Sonic("", "Q,010,012.50,P,00"), qw::Parsed::kSentence,
       "Q", "010", "012.50", "S", "00"},
      {"a calm too light for a direction", Sonic("", "Q,,000.03,M,00,"), qw::Parsed::kSentence,
       "Q", "", "000.03", "M", "00"},
      {"no status", Sonic("", "Q,121,000.08,M"), qw::Parsed::kSentence, "Q", "121", "000.08", "M",
       ""},
      {"without a checksum", "X,\x02Q,121,000.08,M,00,\x03", qw::Parsed::kSentence, "X", "121",
       "000.08", "M", "00"},
      {"a wrong checksum", "X,\x02Q,121,000.08,M,00,\x03" "00", qw::Parsed::kWrongChecksum, "", "", "",
       "", ""},
      {"no ETX", "X,\x02Q,121,000.08,M,00,", qw::Parsed::kNotASentence, "", "", "", "", ""},
      {"too few fields", Sonic("", "Q,121,000.08"), qw::Parsed::kNotASentence, "", "", "", "", ""},
      {"a node of two letters", Sonic("", "QQ,121,000.08,M,00"), qw::Parsed::kNotASentence, "", "",
       "", "", ""},
  };
  for (const Case& c : cases) {
    qw::Sentence s;
    qw::SonicLine sonic;
    EXPECT_EQ(qw::ParseSonic(c.line, s, sonic), c.parsed) << c.what;
    if (c.parsed != qw::Parsed::kSentence) continue;
    EXPECT_EQ(sonic.sensor, c.sensor) << c.what;
    EXPECT_EQ(s.Field(1), c.direction) << c.what;
    EXPECT_EQ(s.Field(2), c.speed) << c.what;
    EXPECT_EQ(s.Field(3), c.unit) << c.what;
    EXPECT_EQ(sonic.status, c.status) << c.what;
  }
}

// ---- A line's time ---------------------------------------------------------------------

TEST(LineStamp, ReadsTagBlocksAndIsoPrefixes) {
  struct Case {
    std::string line;
    qw::StampForm form;
    double seconds;
  };
  const Case cases[] = {
      {Tag("1406851200", "HEHDT,1,T"), qw::StampForm::kTagBlock, 1406851200.0},
      {Tag("1406851200183", "HEHDT,1,T"), qw::StampForm::kTagBlock, 1406851200.183},
      {Iso("2014-08-01T00:00:00.183000Z", "HEHDT,1,T"), qw::StampForm::kIsoPrefix, 1406851200.183},
      {Iso("2014-08-01T00:00:00", "HEHDT,1,T"), qw::StampForm::kIsoPrefix, 1406851200.0},
      {Iso("2014-08-01T02:30:00+02:30", "HEHDT,1,T"), qw::StampForm::kIsoPrefix, 1406851200.0},
      {Iso("2014-07-31T23:00:00-01:00", "HEHDT,1,T"), qw::StampForm::kIsoPrefix, 1406851200.0},
      {Iso("2014-02-30T00:00:00Z", "HEHDT,1,T"), qw::StampForm::kNone, 0},  // no such day
      // A space between the date and the time, as loggers write it; a decimal comma.
      {Iso("2014-08-01 00:00:00.183", "HEHDT,1,T"), qw::StampForm::kIsoPrefix, 1406851200.183},
      {Iso("2014-08-01T00:00:00,183Z", "HEHDT,1,T"), qw::StampForm::kIsoPrefix, 1406851200.183},
      {Iso("2014-08-01 garbage", "HEHDT,1,T"), qw::StampForm::kNone, 0},
      // A leap second is the last of its minute, not the first of the next day.
      {Iso("2016-12-31T23:59:60Z", "HEHDT,1,T"), qw::StampForm::kIsoPrefix, 1483228799.0},
      {Iso("2016-12-31T23:59:60.5Z", "HEHDT,1,T"), qw::StampForm::kIsoPrefix, 1483228799.5},
      // Milliseconds have 13 digits, seconds at most 10: 12 digits are neither.
      {Tag("140685120018", "HEHDT,1,T"), qw::StampForm::kNone, 0},
      {Tag("14068512001", "HEHDT,1,T"), qw::StampForm::kNone, 0},
      {"\\s:gyro*" + Checksum("s:gyro") + "\\" + S("HEHDT,1,T"), qw::StampForm::kNone, 0},
  };
  for (const Case& c : cases) {
    qw::Sentence s;
    qw::LineStamp stamp;
    std::string line = c.line.substr(0, c.line.size() - 2);
    const qw::Parsed parsed = qw::ParseLine(line, s, stamp);
    EXPECT_EQ(stamp.form, c.form) << c.line;
    if (c.form != qw::StampForm::kNone) {
      EXPECT_EQ(parsed, qw::Parsed::kSentence) << c.line;
      EXPECT_NEAR(stamp.seconds, c.seconds, 1e-6) << c.line;
      EXPECT_EQ(s.type, "HDT");
    }
  }
}

TEST(Times, ALeapSecondBelongsToTheMinuteItEnds) {
  double t = 0;
  ASSERT_TRUE(qw::ReadTimeOfDay("235960.25", t));  // RMC, GGA, ZDA, GLL
  EXPECT_EQ(t, 86399.25);
  ASSERT_TRUE(qw::ReadClockTime("23:59:60", t));  // a column of times of day
  EXPECT_EQ(t, 86399.0);
  EXPECT_FALSE(qw::ReadTimeOfDay("235961", t));
  EXPECT_FALSE(qw::ReadClockTime("23:59:61", t));
}

TEST(Times, ATimeColumnRollsOverMidnightOnlyAcrossIt) {
  struct Case {
    const char* why;
    std::vector<const char*> times;
    std::vector<double> seconds;
  };
  const Case cases[] = {
      {"forward over midnight: a day on", {"23:59:58", "00:00:01"}, {86398, 86401}},
      {"six hours back is six hours back", {"12:00:00", "06:00:00"}, {43200, 21600}},
      {"back over midnight: the day before", {"00:00:01", "23:59:59"}, {1, -1}},
      {"forward by eleven hours is the same day", {"01:00:00", "12:00:00"}, {3600, 43200}},
  };
  for (const Case& c : cases) {
    qw::TimeColumn column;
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      double t = 0;
      ASSERT_TRUE(column.Read(c.times[i], t)) << c.why;
      EXPECT_EQ(t, c.seconds[i]) << c.why << ": " << c.times[i];
    }
    EXPECT_FALSE(column.Dated()) << c.why;
  }
}

TEST(LineStamp, ChecksumsOfTagBlocksAndSentencesInEitherCase) {
  qw::Sentence s;
  qw::LineStamp stamp;
  EXPECT_EQ(qw::ParseLine("\\c:1406851200*00\\$HEHDT,1,T*" + Checksum("HEHDT,1,T"), s, stamp),
            qw::Parsed::kWrongChecksum);
  EXPECT_EQ(qw::ParseLine("$WIMWV,330.0,R,8.4,M,A*2c", s, stamp), qw::Parsed::kSentence);
  EXPECT_EQ(qw::ParseLine("$WIMWV,330.0,R,8.4,M,A*2C", s, stamp), qw::Parsed::kSentence);
  EXPECT_EQ(qw::ParseLine("\xEF\xBB\xBF$HEHDT,1,T*" + Checksum("HEHDT,1,T"), s, stamp),
            qw::Parsed::kSentence);
}

TEST(Dates, DaysSince1970AgainstPythonsCalendar) {
  // From Python's datetime: (date(y, m, d) - date(1970, 1, 1)).days
  const struct { int y, m, d; long days; } cases[] = {
      {1970, 1, 1, 0}, {2000, 3, 1, 11017}, {2026, 12, 22, 20809}, {1900, 3, 1, -25508}};
  for (const auto& c : cases) {
    long days = 0;
    ASSERT_TRUE(qw::DaysSinceEpoch(c.y, c.m, c.d, days));
    EXPECT_EQ(days, c.days) << c.y << "-" << c.m << "-" << c.d;
  }
  long days;
  EXPECT_TRUE(qw::DaysSinceEpoch(2024, 2, 29, days));
  EXPECT_FALSE(qw::DaysSinceEpoch(2023, 2, 29, days));
  EXPECT_FALSE(qw::DaysSinceEpoch(1900, 2, 29, days));
  EXPECT_FALSE(qw::DaysSinceEpoch(2023, 13, 1, days));
}

// ---- The engine ------------------------------------------------------------------------

// A reading and what Solve made of it.
struct Got {
  qw::Reading r;
  qw::Answer a;
};

struct Outcome {
  std::string out, added;
  std::vector<std::string> notes;
  std::vector<Got> readings;
};

// The command's names of the settings, as the notes name them.
const qw::SettingNames kNames = {"--damping", "--damping-gap", "--max-age", "--clock-jump",
                                 "--variation", "--time", "--average", "--water-speed",
                                 "--anemometer"};

// Feeds input through the framer in pieces of `piece` bytes; arrivals[i], where given, is
// the arrival time of line i.
Outcome Feed(const std::string& input, qw::NmeaEngineOptions options = {},
             const std::vector<double>& arrivals = {}, std::size_t piece = 0) {
  Outcome run;
  qw::NmeaEngine engine(options);
  engine.OnReading([&](const qw::Reading& r, const qw::Answer& a) { run.readings.push_back({r, a}); });
  struct Lines : qw::FramedLines {
    qw::NmeaEngine* engine;
    const std::vector<double>* arrivals;
    Outcome* run;
    std::size_t n = 0;
    void Line(std::string_view text, std::string_view ending) override {
      const double arrival = n < arrivals->size() ? (*arrivals)[n] : kNone;
      ++n;
      std::string out;
      engine->Line(text, ending, arrival, out);
      run->out += out;
      given.emplace_back(std::string(text), std::string(ending));
    }
    std::vector<std::pair<std::string, std::string>> given;  // the lines handed on
    void LongLinePiece(std::string_view) override {}
    void LongLineEnd(std::string_view) override { engine->LongLine(); }
  } lines;
  lines.engine = &engine;
  lines.arrivals = &arrivals;
  lines.run = &run;
  qw::LineFramer framer(lines);
  if (piece == 0) piece = input.size() + 1;
  for (std::size_t at = 0; at < input.size(); at += piece) framer.Feed(input.substr(at, piece));
  framer.Finish();
  engine.Finish(run.out);
  // What is not a line handed on is ours: the lines come out in their order (held ones
  // later, with their answers; a true wind dropped by --replace), each of ours ends as the
  // line before it did.
  std::size_t at = 0, next = 0;
  while (at < run.out.size()) {
    bool line = false;
    for (std::size_t k = next; k < lines.given.size() && k < next + 4 && !line; ++k) {
      const std::string text = lines.given[k].first + lines.given[k].second;
      if (run.out.compare(at, text.size(), text) == 0) {
        at += text.size();
        next = k + 1;
        line = true;
      }
    }
    if (line) continue;
    std::string end = next > 0 ? lines.given[next - 1].second : "";
    if (end.empty()) end = "\r\n";
    const std::size_t stop = run.out.find(end, at);
    const std::size_t to = stop == std::string::npos ? run.out.size() : stop + end.size();
    run.added += run.out.substr(at, to - at);
    at = to;
  }
  run.notes = engine.Notes(kNames);
  return run;
}

// The same stream fed whole, a byte at a time and in pieces of 7: the same lines out.
std::string Added(const std::string& input, qw::NmeaEngineOptions options = {}) {
  const Outcome whole = Feed(input, options);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}}) {
    const Outcome pieces = Feed(input, options, {}, piece);
    EXPECT_EQ(pieces.out, whole.out) << "in pieces of " << piece;
    EXPECT_EQ(pieces.notes, whole.notes) << "in pieces of " << piece;
  }
  return whole.added;
}

using Case = qwtest::StreamCase;

class Ageing : public ::testing::TestWithParam<Case> {};
TEST_P(Ageing, ByTheLogsOwnClock) { EXPECT_EQ(Added(GetParam().input), GetParam().added); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Ageing,
    ::testing::Values(
        Case{"exactly --max-age old is fresh", S("GPGGA,120000") + kWater + S("GPGGA,120003") +
             S("GPGGA,120005") + kAstern, kAnswer},
        Case{"a hundredth more is stale", S("GPGGA,120000") + kWater + S("GPGGA,120003") +
             S("GPGGA,120005.01") + kAstern, ""},
        Case{"GLL times age too", S("GPGLL,5000.0,N,00100.0,W,120000,A") + kWater +
             S("GPGLL,5000.0,N,00100.0,W,120004,A") + S("GPGLL,5000.0,N,00100.0,W,120008,A") + kAstern, ""},
        Case{"a GLL marked invalid gives no time", S("GPGLL,5000.0,N,00100.0,W,120000,A") + kWater +
             S("GPGLL,5000.0,N,00100.0,W,120004,V") + S("GPGLL,5000.0,N,00100.0,W,120008,V") + kAstern, kAnswer},
        Case{"a step back forgets", S("GPGGA,120010") + kWater + S("GPGGA,120005") + kAstern, ""},
        Case{"within a second back is two receivers, not a step", S("GPGGA,120010.5") + kWater +
             S("GPGGA,120010") + kAstern, kAnswer},
        Case{"a jump forward past --max-age forgets", S("GPGGA,120000") + kWater + S("GPGGA,120006") +
             S("GPGGA,120006") + kAstern, ""},
        Case{"midnight without dates", S("GPGGA,235958") + kWater + S("GPGGA,000002") + kAstern, kAnswer},
        Case{"the first date names the timeline without moving it",
             S("GPGGA,235959") + kWater + S("GPRMC,000002,A,,,,,,,010826,,,A") + kAstern, kAnswer},
        Case{"and it still ages", S("GPGGA,235959") + kWater + S("GPRMC,000002,A,,,,,,,010826,,,A") +
             S("GPRMC,000004.5,A,,,,,,,010826,,,A") + kAstern, ""},
        Case{"data before the first time are as old as it",
             kWater + S("GPGGA,120000") + S("GPGGA,120004") + S("GPGGA,120006") + kAstern, ""},
        Case{"per-line stamps rule: sentence times ignored",
             Tag("1406851200", "GPGGA,120000") + Tag("1406851201", "VWVHW,,T,,M,5.0,N,,K") +
             Tag("1406851202", "GPGGA,180000") + Tag("1406851203", "WIMWV,180.0,R,5.0,N,A"),
             Tag("1406851203", "IIMWV,180.0,T,10.0,N,A") + Tag("1406851203", "IIMWD,,T,,M,10.0,N,5.1,M")},
        Case{"and age by the stamps", Iso("2014-08-01T00:00:00Z", "VWVHW,,T,,M,5.0,N,,K") +
             Iso("2014-08-01T00:00:04Z", "GPGGA,000000") + Iso("2014-08-01T00:00:06Z", "WIMWV,180.0,R,5.0,N,A"), ""},
        Case{"a change from sentence times to stamps forgets",
             S("GPGGA,120000") + kWater + Iso("2014-08-01T12:00:00Z", "WIMWV,180.0,R,5.0,N,A"), ""}));

TEST(Ageing, ATimeSourceThatGoesQuietStopsNothing) {
  // Ten seconds of RMC, speed and wind, then the GPS and the log fall silent while the
  // anemometer goes on at one reading a second: by that rate the speed is stale after five.
  std::string input;
  for (int t = 0; t < 10; ++t) {
    input += S("GPRMC,12000" + std::to_string(t) + ",A,,,,,,,,,,A") + S("HEHDT,90.0,T") + kWater + kAstern;
  }
  for (int i = 0; i < 10; ++i) input += kAstern;
  const Outcome run = Feed(input);
  std::size_t answered = 0;
  for (const Got& g : run.readings) if (!std::isnan(g.a.water.speed)) ++answered;
  EXPECT_EQ(run.readings.size(), 20u);
  EXPECT_EQ(answered, 15u);  // ten with the log, and the quiet ones up to five seconds on
  ASSERT_EQ(run.notes.size(), 2u) << ::testing::PrintToString(run.notes);
  EXPECT_EQ(run.notes[0], "5 of 20 apparent-wind readings unanswered: 5 stale speed through the water");
  EXPECT_EQ(run.notes[1].rfind("the log's time stopped advancing after line 37", 0), 0u) << run.notes[1];

  // The log goes on giving the speed just before each reading: what just came is fresh, on
  // a file and on a live input alike, and there is nothing stale to say.
  std::string going = input.substr(0, input.size() - 10 * kAstern.size());
  for (int i = 0; i < 30; ++i) going += S("HEHDT,90.0,T") + kWater + kAstern;
  qw::NmeaEngineOptions live;
  live.liveInput = true;
  for (const qw::NmeaEngineOptions& options : {qw::NmeaEngineOptions{}, live}) {
    const Outcome on = Feed(going, options);
    std::size_t fresh = 0;
    for (const Got& g : on.readings) if (!std::isnan(g.a.water.speed)) ++fresh;
    EXPECT_EQ(fresh, 40u);
    EXPECT_EQ(on.notes, std::vector<std::string>{}) << options.liveInput;
  }
}

TEST(Ageing, AClockThatMovesMoreOftenThanReadingsComeIsNotQuiet) {
  // Several instruments' stamped lines merged: the clock moves four times a second, the
  // wind comes once a second, the speed through the water only at the start. The speed
  // is fresh for five seconds by the stamps, and nothing stood still.
  std::string input;
  auto at = [](int tenths) {
    char when[32];
    std::snprintf(when, sizeof when, "2026-06-01T12:00:%02d.%dZ", tenths / 10, tenths % 10);
    return std::string(when);
  };
  input += at(0) + " " + kWater;
  for (int t = 0; t < 10; ++t) {
    for (int q : {0, 2}) input += Iso(at(10 * t + q), "HEHDT,90.0,T");
    input += at(10 * t + 5) + " " + kAstern;
    input += Iso(at(10 * t + 7), "HEHDT,90.0,T");
  }
  const Outcome run = Feed(input);
  std::size_t answered = 0;
  for (const Got& g : run.readings) if (!std::isnan(g.a.water.speed)) ++answered;
  EXPECT_EQ(answered, 5u);  // at 0.5 to 4.5 s
  EXPECT_EQ(run.notes, std::vector<std::string>{
                           "5 of 10 apparent-wind readings unanswered: 5 stale speed through the water"});
}

TEST(SonicAnemometers, EachIsAnsweredAndDampedAsItsOwnAndFaultsAreCounted) {
  // Two sensors, dead astern at 5 kn and 7 kn (m/s written as knots' worth), a boat at 5 kn:
  // each one's true wind is its own, damped or not; a fault and a calm go unused.
  const std::string knots5 = "002.57", knots7 = "003.60";  // 5.0 and 7.0 kn, in m/s
  std::string input;
  for (int t = 0; t < 20; ++t) {
    char time[8];
    std::snprintf(time, sizeof time, "%02d", t);
    const std::string at = std::string("2026-06-01T12:00:") + time;
    input += Iso(at + ".0Z", "HEHDT,90.0,T") + Iso(at + ".0Z", "VWVHW,,T,,M,5.0,N,,K");
    input += at + ".2Z " + Sonic("PORT,", "A,180," + knots5 + ",M,+344.00,+020.63,60,") + "\r\n";
    input += at + ".4Z " + Sonic("STBD,", "B,180," + knots7 + ",M,+344.00,+020.63,00,") + "\r\n";
  }
  input += "2026-06-01T12:00:20.0Z " + Sonic("STBD,", "B,180,003.60,M,04,") + "\r\n";
  input += "2026-06-01T12:00:20.1Z " + Sonic("STBD,", "B,180,003.60,M,04,") + "\r\n";
  input += "2026-06-01T12:00:20.2Z " + Sonic("PORT,", "A,,000.03,M,60,") + "\r\n";
  for (const double damping : {0.0, 5.0}) {
    qw::NmeaEngineOptions options;
    options.solve.damping = damping;
    const Outcome run = Feed(input, options);
    ASSERT_EQ(run.readings.size(), 41u);
    for (const Got& g : run.readings) {
      if (g.r.sensor == 1 && std::isnan(g.a.water.speed)) continue;  // the calm
      const double want = g.r.sensor == 1 ? 10.0 : 12.0;
      EXPECT_NEAR(g.a.dampedWater.speed, want, 0.03) << g.r.sensor << " damping " << damping;
    }
    EXPECT_EQ(run.notes.front(), "2 sonic anemometer readings with a fault status not used (status \"04\": 2)");
  }
  // One chosen: the other's readings are counted, not answered.
  qw::NmeaEngineOptions port;
  port.anemometer = "PORT";
  const Outcome chosen = Feed(input, port);
  EXPECT_EQ(chosen.readings.size(), 21u);
  EXPECT_EQ(chosen.notes.front(),
            "22 readings of other anemometers (\"STBD\") passed on unanswered, as --anemometer "
            "\"PORT\" asked");
}

TEST(SonicAnemometers, ReadingsBeyondTheInstrumentsRangeAndCutLinesAreCountedNotUsed) {
  // Each line with a valid checksum and a good status: only the first is within range.
  std::string input = Iso("2026-06-01T12:00:00.0Z", "HEHDT,90.0,T") +
                      Iso("2026-06-01T12:00:00.0Z", "VWVHW,,T,,M,5.0,N,,K");
  const char* bodies[] = {"A,180,002.57,M,00,", "A,999,002.57,M,00,", "A,-1,002.57,M,00,",
                          "A,180,-002.57,M,00,", "A,180,999.99,M,00,", "A,180,099.99,M,00,",
                          "A,180,194.40,N,00,"};  // 194.4 kn: 100 m/s
  for (const char* body : bodies) input += "2026-06-01T12:00:00.5Z " + Sonic("PORT,", body) + "\r\n";
  input += "2026-06-01T12:00:00.6Z PORT,\x02" "A,180,002.57,M,00,\r\n";  // no ETX
  const Outcome run = Feed(input);
  ASSERT_EQ(run.readings.size(), 1u);
  EXPECT_NEAR(run.readings[0].a.water.speed, 10.0, 0.01);
  EXPECT_EQ(run.notes.at(0),
            "6 sonic anemometer readings beyond the instrument's range not used (2 a direction "
            "beyond 0 to 360, 1 a negative speed, 3 a speed above 75 m/s), the first on line 4");
  EXPECT_EQ(run.notes.at(1),
            "1 line with a sonic anemometer's start of message (STX) and no end (ETX) not used, "
            "the first on line 10");
}

TEST(SonicAnemometers, NamesAndStatusesFromTheLogAreQuotedAndHeldWithinABound) {
  std::string input = Iso("2026-06-01T12:00:00.0Z", "VWVHW,,T,,M,5.0,N,,K");
  // A fault status and another anemometer's name that carry a terminal's escape sequence.
  input += "2026-06-01T12:00:00.5Z " + Sonic("\x1b[2J,", "B,180,002.57,M,\x1b[31m,") + "\r\n";
  input += "2026-06-01T12:00:00.5Z " + Sonic("\x1b[2J,", "B,180,002.57,M,00,") + "\r\n";
  qw::NmeaEngineOptions port;
  port.anemometer = "PORT";
  const Outcome chosen = Feed(input, port);
  EXPECT_EQ(chosen.notes.at(0),
            "2 readings of other anemometers (\"\\x1b[2J\") passed on unanswered, as --anemometer "
            "\"PORT\" asked");
  const Outcome each = Feed(input);
  EXPECT_EQ(each.notes.at(0),
            "1 sonic anemometer reading with a fault status not used (status \"\\x1b[31m\": 1)");
  // A new name on every line: 64 are held (each its own damper), the others counted.
  std::string many = Iso("2026-06-01T12:00:00.0Z", "VWVHW,,T,,M,5.0,N,,K");
  for (int i = 0; i < 100; ++i) {
    many += "2026-06-01T12:00:00.5Z " + Sonic("S" + std::to_string(i) + ",", "A,180,002.57,M,00,") + "\r\n";
  }
  const Outcome run = Feed(many);
  EXPECT_EQ(run.readings.size(), 64u);
  EXPECT_EQ(run.notes.at(0),
            "36 sonic anemometer readings of names beyond the first 64 anemometers passed on "
            "unanswered (their names not held)");
  port.anemometer = "S0";
  const Outcome others = Feed(many, port);
  EXPECT_EQ(others.readings.size(), 1u);
  EXPECT_EQ(others.notes.at(0),
            "99 readings of other anemometers (\"S1\", \"S2\", \"S3\", \"S4\", \"S5\", \"S6\", "
            "\"S7\", \"S8\" and 56 more, and names beyond these not held (35 readings)) passed on "
            "unanswered, as --anemometer \"S0\" asked");
}

TEST(Dates, AZdaYearNotOfFourDigitsIsNoDateAndIsSaid) {
  // 2014-06-01 12:00:00 UTC, as Python's calendar.timegm gives it.
  const double noon = 1401624000.0;
  const std::string reading = kWater + kAstern;
  const Outcome four = Feed(S("GPZDA,120000.00,01,06,2014,00,00") + reading);
  ASSERT_EQ(four.readings.size(), 1u);
  EXPECT_TRUE(four.readings[0].r.timeIsUtc);
  EXPECT_EQ(four.readings[0].r.time.value, noon);
  EXPECT_EQ(four.notes.size(), 1u);  // only the MWD without a heading
  for (const char* year : {"14", "014", "2014.0"}) {
    const Outcome two = Feed(S(std::string("GPZDA,120000.00,01,06,") + year + ",00,00") + reading +
                             S("GPZDA,120001.00,01,06,14,00,00") + reading);
    ASSERT_EQ(two.readings.size(), 2u) << year;
    EXPECT_FALSE(two.readings[1].r.timeIsUtc) << year;  // a time of day, not the year 14
    EXPECT_EQ(two.readings[1].r.time.value, 12 * 3600.0 + 1) << year;
    EXPECT_EQ(two.added, kAnswer + kAnswer) << year;
    EXPECT_EQ(two.notes.at(0),
              "2 ZDA sentences with a year not of four digits: their dates not used (their times "
              "of day are), the first on line 1")
        << year;
  }
}

TEST(Ageing, OnALiveInputEveryClockCounts) {
  qw::NmeaEngineOptions live;
  live.liveInput = true;
  // Arrival times alone: 6 s between speed and wind.
  EXPECT_EQ(Feed(kWater + kAstern, live, {0.0, 6.0}).added, "");
  EXPECT_EQ(Feed(kWater + kAstern, live, {0.0, 5.0}).added, kAnswer);
  // The log says a second, the arrival clock six: stale.
  EXPECT_EQ(Feed(S("GPGGA,120000") + kWater + S("GPGGA,120001") + kAstern, live, {0, 0, 6, 6}).added, "");
  // A log replayed through a pipe arrives at once and ages by its own times.
  EXPECT_EQ(Feed(S("GPGGA,120000") + kWater + S("GPGGA,120004") + S("GPGGA,120008") + kAstern, live,
                 {0, 0, 0, 0, 0}).added, "");
  // A file is never aged by arrival.
  EXPECT_EQ(Feed(kWater + kAstern, {}, {0.0, 60.0}).added, kAnswer);
}

class Answers : public ::testing::TestWithParam<Case> {};
TEST_P(Answers, AsUsersExpect) { EXPECT_EQ(Added(GetParam().input), GetParam().added); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Answers,
    ::testing::Values(
        Case{"VWR and MWV R for one reading: answered once, by the MWV",
             kWater + kAstern + S("IIVWR,180.0,R,5.0,N,,M,,K") + kAstern + S("IIVWR,180.0,R,5.0,N,,M,,K"),
             kAnswer + kAnswer},
        Case{"VWR alone is answered", kWater + S("IIVWR,180.0,R,5.0,N,,M,,K"), kAnswer},
        Case{"VHW's true heading", S("VWVHW,90.0,T,,M,5.0,N,,K") + kAstern,
             S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,270.0,T,,M,10.0,N,5.1,M")},
        Case{"VHW's magnetic heading with RMC's variation", S("GPRMC,,A,,,,,,,,3.0,W,A") +
             S("VWVHW,,T,93.0,M,5.0,N,,K") + kAstern,
             S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,270.0,T,273.0,M,10.0,N,5.1,M")},
        Case{"HDT rules over VHW's heading", S("HEHDT,90.0,T") + S("VWVHW,10.0,T,,M,5.0,N,,K") + kAstern,
             S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,270.0,T,,M,10.0,N,5.1,M")},
        Case{"VHW in km/h only", S("VWVHW,,T,,M,,N,9.26,K") + kAstern,
             S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,,T,,M,10.0,N,5.1,M")},
        Case{"MWV in statute miles per hour: answered in them", kWater + S("WIMWV,180.0,R,5.754,S,A"),
             S("IIMWV,180.0,T,11.508,S,A") + S("IIMWD,,T,,M,10.000,N,5.144,M")},
        Case{"speeds keep the apparent wind's decimals", kWater + S("WIMWV,180.0,R,5.25,N,A"),
             S("IIMWV,180.0,T,10.25,N,A") + S("IIMWD,,T,,M,10.25,N,5.27,M")},
        Case{"at least one decimal", kWater + S("WIMWV,180,R,5,N,A"),
             S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,,T,,M,10.0,N,5.1,M")},
        Case{"at most three", kWater + S("WIMWV,180.0,R,5.00004,N,A"),
             S("IIMWV,180.0,T,10.000,N,A") + S("IIMWD,,T,,M,10.000,N,5.144,M")}));

TEST(Answers, WithoutALogWheelTheGpsMotionStandsInWhenAsked) {
  // Heading 090, over the ground 5 kn along 090, the apparent wind 5 kn from dead ahead: a
  // calm over the ground. Without a speed through the water nothing is answered unless
  // --water-speed sog, and then the end says what the wind is.
  const std::string input = S("GPRMC,120000,A,,,,,5.0,90.0,010826,,,A") + S("HEHDT,90.0,T") +
                            S("WIMWV,0.0,R,5.0,N,A") + S("WIMWV,180.0,R,5.0,N,A");
  const Outcome plain = Feed(input);
  EXPECT_EQ(plain.added, "");
  qw::NmeaEngineOptions sog;
  sog.solve.waterFromGround = true;
  const Outcome run = Feed(input, sog);
  ASSERT_EQ(run.readings.size(), 2u);
  EXPECT_EQ(run.readings[0].a.water.speed, 0.0);
  EXPECT_TRUE(std::isnan(run.readings[0].a.water.direction));
  EXPECT_EQ(run.readings[1].a.water.speed, 10.0);  // from astern: 5 + 5, FROM 270
  EXPECT_NEAR(run.readings[1].a.water.direction, 270.0, 1e-12);
  EXPECT_EQ(run.notes, (std::vector<std::string>{
      "1 MWD written without a direction: 1 a calm, which has no direction",
      "the true wind over the water was worked out from the course and speed over ground "
      "(--water-speed sog): it holds the current, and no leeway"}));
  // With no GPS either, the cause is the GPS's.
  const Outcome none = Feed(S("HEHDT,90.0,T") + S("WIMWV,0.0,R,5.0,N,A"), sog);
  EXPECT_EQ(none.notes, (std::vector<std::string>{
      "1 of 1 apparent-wind reading unanswered: 1 no course over ground seen, "
      "1 no speed over ground seen", "the log has no times (RMC, GGA, ZDA, GLL or per-line "
      "stamps): what was held was used however old"}));
}

TEST(Answers, VariationFromTheOptionWhenTheStreamHasNone) {
  qw::NmeaEngineOptions options;
  options.solve.variation = -3.0;
  const std::string magnetic = S("HCHDM,93.0,M") + kWater + kAstern;
  EXPECT_EQ(Feed(magnetic, options).added,
            S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,270.0,T,273.0,M,10.0,N,5.1,M"));
  // The stream's own variation wins.
  EXPECT_EQ(Feed(S("HCHDG,93.0,,,1.0,E") + kWater + kAstern, options).added,
            S("IIMWV,180.0,T,10.0,N,A") + S("IIMWD,274.0,T,273.0,M,10.0,N,5.1,M"));
}

// A variation is usable only with its side: E or W, upper case as every NMEA 0183 field
// letter is. Empty, another letter or a lower-case one leaves the variation unknown (never
// east), so a magnetic heading gives no true direction, and over the ground no wind, and
// the end says it was a magnetic heading without a variation. RMC's and HDG's alike.
TEST(Answers, AVariationWithoutItsSideIsNoVariation) {
  struct Side {
    const char* side;
    const char* trueDirection;  // MWD's true field over the water: 273 magnetic + variation
  };
  const Side cases[] = {{"E", "278.0"}, {"W", "268.0"}, {"", ""}, {"X", ""}, {"e", ""}};
  for (const Side& c : cases) {
    SCOPED_TRACE(std::string("side '") + c.side + "'");
    const std::string side = c.side;
    const std::string water = S("IIMWV,180.0,T,10.0,N,A") +
                              S("IIMWD," + std::string(c.trueDirection) + ",T,273.0,M,10.0,N,5.1,M");
    const std::string rmc = S("GPRMC,120000,A,,,,,5.0,90.0,010826,5.0," + side + ",A");
    EXPECT_EQ(Feed(S("HCHDM,93.0,M") + rmc + kWater + kAstern).added, water);
    EXPECT_EQ(Feed(S("HCHDG,93.0,,,5.0," + side) + kWater + kAstern).added, water);
    // An earlier usable variation is not replaced by one without its side.
    EXPECT_EQ(Feed(S("HCHDG,93.0,,,1.0,W") + S("HCHDG,93.0,,,5.0," + side) + kWater + kAstern).added,
              S("IIMWV,180.0,T,10.0,N,A") +
                  S("IIMWD," + std::string(*c.trueDirection ? c.trueDirection : "272.0") +
                    ",T,273.0,M,10.0,N,5.1,M"));
    qw::NmeaEngineOptions ground;
    ground.answers = qw::Answers::kGround;
    const Outcome g = Feed(S("HCHDM,93.0,M") + rmc + kAstern, ground);
    if (*c.trueDirection != '\0') {
      EXPECT_EQ(g.added.substr(0, 8), "$IIMWD,2");  // a true direction over the ground
      EXPECT_EQ(g.notes, std::vector<std::string>{});
    } else {
      EXPECT_EQ(g.added, "");
      EXPECT_EQ(g.notes, (std::vector<std::string>{
                             "1 of 1 apparent-wind reading unanswered: 1 no speed through the "
                             "water seen, 1 magnetic heading without a variation"}));
    }
  }
}

TEST(Answers, ReplaceWritesVwtOnceTheBusHadIt) {
  qw::NmeaEngineOptions options;
  options.replace = true;
  const std::string vwt = S("IIVWT,30.0,R,9.0,N,4.6,M,16.7,K");
  // To port: the true wind 90 degrees off the port bow (boat 5 kn, wind 5 kn from ahead-port).
  const std::string input = kWater + kAstern + vwt + S("WIMWV,270.0,R,5.0,N,A");
  const Outcome run = Feed(input, options);
  EXPECT_EQ(run.out, kWater + kAstern + kAnswer + S("WIMWV,270.0,R,5.0,N,A") +
                     S("IIMWV,225.0,T,7.1,N,A") + S("IIMWD,,T,,M,7.1,N,3.6,M") +
                     S("IIVWT,135.0,L,7.1,N,3.6,M,13.1,K"));
}

TEST(Notes, SayWhyReadingsWentUnanswered) {
  const Outcome none = Feed(S("HEHDT,1.0,T") + kAstern + S("GPGGA,120000") + kAstern);
  EXPECT_EQ(none.notes, (std::vector<std::string>{
                            "2 of 2 apparent-wind readings unanswered: 2 no speed through the water seen"}));
  qw::NmeaEngineOptions ground;
  ground.answers = qw::Answers::kGround;
  const Outcome g = Feed(S("GPGGA,120000") + S("HCHDM,10.0,M") + S("GPVTG,0.0,T,,M,5.0,N,,K,A") +
                     S("GPGGA,120006") + S("GPGGA,120008") + kAstern, ground);
  EXPECT_EQ(g.notes, (std::vector<std::string>{
                         "1 of 1 apparent-wind reading unanswered: 1 no speed through the water seen, "
                         "1 stale heading, 1 stale course over ground, 1 stale speed over ground"}));
  // Each cause in the pipeline's own words: an apparent wind without an angle said apart
  // from one in a unit no one knows.
  const Outcome apparent = Feed(S("GPGGA,120000") + kWater + S("WIMWV,,R,5.0,N,A") + S("WIMWV,90.0,R,5.0,Q,A"));
  EXPECT_EQ(apparent.notes, (std::vector<std::string>{
                                "2 of 2 apparent-wind readings unanswered: 1 no apparent wind angle, "
                                "1 an unknown speed unit"}));
  const Outcome nothing = Feed(S("HEHDT,1.0,T"));
  EXPECT_EQ(nothing.notes,
            (std::vector<std::string>{"no apparent-wind readings (MWV with R, VWR): nothing to answer"}));
  EXPECT_EQ(Feed("").notes, (std::vector<std::string>{"no input: nothing to answer"}));
}

// A stamp that is not a time (no such day, a zone offset no zone has) leaves its line
// without a time: the line is passed on, not read, and the end says so, as the column
// mode and the command's options refuse those times alike.
TEST(LineStamp, OneThatIsNotATimeIsSaidAndItsLineNotRead) {
  const std::string good = Iso("2026-06-01T12:00:00+14:00", "HEHDT,90.0,T") +
                           Iso("2026-06-01T12:00:00+14:00", "VWVHW,,T,,M,5.0,N,,K") +
                           Iso("2026-06-01T12:00:00+14:00", "WIMWV,180.0,R,5.0,N,A");
  const Outcome run = Feed(good + Iso("2026-06-01T12:00:01+20:00", "VWVHW,,T,,M,5.0,N,,K") +
                           Iso("2026-06-01T12:00:01+20:00", "WIMWV,180.0,R,5.0,N,A") +
                           Iso("2026-02-30T12:00:02Z", "WIMWV,180.0,R,5.0,N,A") +
                           Iso("2026-06-01 notes", "WIMWV,180.0,R,5.0,N,A"));
  EXPECT_EQ(run.readings.size(), 1u);
  EXPECT_EQ(run.notes, (std::vector<std::string>{
                           "3 lines with a stamp that is not a time (a date that is none, or a zone "
                           "offset beyond 14:59) passed on but not used, the first on line 4"}));
}

TEST(Notes, AskedForBothWindsOneNeverWorkedOutIsSaid) {
  // A table asks for both winds: without a GPS the ground wind is never worked out, and the
  // end says so (and why) rather than leave its columns empty without a word.
  qw::NmeaEngineOptions both;
  both.answers = qw::Answers::kBoth;
  both.write = false;
  const std::string input = S("GPGGA,120000") + S("HEHDT,90.0,T") + kWater + kAstern + kAstern;
  EXPECT_EQ(Feed(input, both).notes,
            std::vector<std::string>{"no wind over the ground for any of the 2 readings with a true "
                                     "wind over the water: 2 no course over ground seen, 2 no speed "
                                     "over ground seen"});
  const std::string gps = S("GPVTG,90.0,T,,M,5.0,N,,K,A");
  EXPECT_EQ(Feed(S("GPGGA,120000") + S("HEHDT,90.0,T") + gps + kAstern, both).notes,
            std::vector<std::string>{"no true wind over the water for any of the 1 reading with a "
                                     "wind over the ground: 1 no speed through the water seen"});
  // Worked out for some: nothing to say of those without.
  EXPECT_EQ(Feed(S("GPGGA,120000") + S("HEHDT,90.0,T") + kWater + kAstern + gps + kAstern, both).notes,
            std::vector<std::string>{});
}

TEST(Readings, CarryTheirTimeAndWhatWasFresh) {
  const Outcome run = Feed(S("GPRMC,000001,A,,,,,5.0,90.0,010826,,,A") + S("HEHDT,90.0,T") + kWater +
                       kAstern + S("GPRMC,000007,A,,,,,5.0,90.0,010826,,,A") + kAstern);
  ASSERT_EQ(run.readings.size(), 2u);
  const Got& g = run.readings[0];
  EXPECT_TRUE(g.r.timeIsUtc);
  EXPECT_DOUBLE_EQ(g.r.time.value, 1785542401.0);  // 2026-08-01T00:00:01Z
  EXPECT_EQ(g.a.heading, 90.0);
  EXPECT_EQ(g.a.waterSpeed, 5.0);
  EXPECT_EQ(g.a.course, 90.0);
  EXPECT_DOUBLE_EQ(g.a.water.speed, 10.0);
  EXPECT_DOUBLE_EQ(g.a.ground.direction, 270.0);
  EXPECT_TRUE(std::isnan(run.readings[1].a.waterSpeed));  // six seconds later: forgotten
  EXPECT_TRUE(std::isnan(run.readings[1].a.water.speed));
}

// What each sentence brings to the reading: the heel and pitch from XDR's angle groups (in
// degrees, whichever group of the sentence they are in), ZDA's date with its time, an
// apparent wind in a unit no one knows.
TEST(Readings, TakeWhatEachSentenceCarries) {
  const double kNaN = std::nan("");
  const struct {
    const char* why;
    std::string log;
    double heel, pitch, time;
    bool utc, unknownUnit;
  } cases[] = {
      {"heel", S("IIXDR,A,-12.5,D,HEEL"), -12.5, kNaN, kNaN, false, false},
      {"pitch and roll, the roll second", S("IIXDR,A,2.0,D,PTCH,A,8.0,D,ROLL"), 8, 2, kNaN, false, false},
      {"a temperature first", S("IIXDR,C,20.0,C,AIRT,A,5.0,D,HEEL"), 5, kNaN, kNaN, false, false},
      {"trim, and a heel in radians is none", S("IIXDR,A,0.1,R,HEEL,A,-1.5,D,TRIM"), kNaN, -1.5, kNaN,
       false, false},
      {"ZDA's date", S("GPZDA,123456.00,14,03,2026,00,00"), kNaN, kNaN, 1773491696, true, false},
      {"a day 32 is no date", S("GPZDA,123456.00,32,03,2026,00,00"), kNaN, kNaN, kNaN, false, false},
      {"month 0 is none", S("GPZDA,123456.00,14,00,2026,00,00"), kNaN, kNaN, kNaN, false, false},
  };
  for (const auto& t : cases) {
    const Outcome run = Feed(t.log + kWater + kAstern);
    ASSERT_EQ(run.readings.size(), 1u) << t.why;
    const qw::Reading& r = run.readings[0].r;
    const qw::InputValue& heel = r[qw::Input::kHeel];
    const qw::InputValue& pitch = r[qw::Input::kPitch];
    EXPECT_EQ(heel.Fresh(), !std::isnan(t.heel)) << t.why;
    if (heel.Fresh()) {
      EXPECT_EQ(heel.value, t.heel) << t.why;
    }
    EXPECT_EQ(pitch.Fresh(), !std::isnan(t.pitch)) << t.why;
    if (pitch.Fresh()) {
      EXPECT_EQ(pitch.value, t.pitch) << t.why;
    }
    EXPECT_EQ(r.timeIsUtc, t.utc) << t.why;
    if (t.utc) {
      EXPECT_EQ(r.time.value, t.time) << t.why;
    }
  }
  // An apparent wind speed in a unit no one knows: said as that, not as no speed.
  const Outcome unknown = Feed(kWater + S("WIMWV,30.0,R,12.0,X,A"));
  ASSERT_EQ(unknown.readings.size(), 1u);
  EXPECT_TRUE(unknown.readings[0].r.unknownUnit);
  EXPECT_TRUE(unknown.readings[0].a.waterCauses.Has(qw::Cause::kUnknownUnit));
  EXPECT_FALSE(unknown.readings[0].a.waterCauses.Has(qw::Cause::kSpeedMissing));
  EXPECT_FALSE(Feed(kWater + kAstern).readings[0].r.unknownUnit);
}

// "The log has no times" is said of a log whose readings came without any, and only of it:
// not of a live input (its arrival ages what is held), not of a log with times.
TEST(Notes, ALogWithoutTimesIsSaidOnlyWhenItHasNone) {
  const std::string said = "the log has no times (RMC, GGA, ZDA, GLL or per-line stamps): what "
                           "was held was used however old";
  auto says = [&](const Outcome& run) {
    for (const std::string& n : run.notes) {
      if (n == said) return true;
    }
    return false;
  };
  EXPECT_TRUE(says(Feed(kWater + kAstern)));
  EXPECT_FALSE(says(Feed(S("GPGGA,120000") + kWater + kAstern)));
  qw::NmeaEngineOptions live;
  live.liveInput = true;
  EXPECT_FALSE(says(Feed(kWater + kAstern, live, {0, 0.5})));
}

}  // namespace

namespace {

// The speed of the true wind in each MWV T written.
std::vector<double> MwvSpeeds(const std::string& out) {
  std::vector<double> speeds;
  for (std::size_t at = out.find("IIMWV,"); at != std::string::npos; at = out.find("IIMWV,", at + 1)) {
    const std::size_t comma = out.find(",T,", at);
    speeds.push_back(std::stod(out.substr(comma + 3)));
  }
  return speeds;
}

TEST(Damping, FollowsTheLogsTimes) {
  // The apparent wind astern steps from 5 to 15 kn after t = 0 (true 10 to 20 kn); a reading
  // a second by the log's RMC: the filter of the readings joined up, at t = 1, 2, 3.
  qw::NmeaEngineOptions options;
  options.solve.damping = 2.0;
  std::string input = S("GPRMC,120000,A,,,,,,,,,,A") + kWater + kAstern;
  for (int t = 1; t <= 3; ++t) {
    input += S("GPRMC,12000" + std::to_string(t) + ",A,,,,,,,,,,A") + kWater +
             S("WIMWV,180.0,R,15.00,N,A");
  }
  const std::vector<double> speeds = MwvSpeeds(Feed(input, options).out);
  const std::vector<long double> want = qwtest::JoinedUpFilter({0, 1, 2, 3}, {10, 20, 20, 20}, 2.0);
  ASSERT_EQ(speeds.size(), 4u);
  for (std::size_t t = 0; t <= 3; ++t) EXPECT_NEAR(speeds[t], static_cast<double>(want[t]), 0.006) << t;
}

// The apparent wind astern at 5 kn, then 15 kn a second after each time (true 10, then
// 20 kn), damped over 2 s: what the filter gives at t = 0 to 3 by `times` (the sentence that
// gives time t, dated or not).
std::string StepLog(std::string (*times)(int)) {
  std::string input = times(0) + kWater + kAstern;
  for (int t = 1; t <= 3; ++t) input += times(t) + kWater + S("WIMWV,180.0,R,15.00,N,A");
  return input;
}

// A note that the log, or its first readings, had no time.
bool SaysNoTimes(const std::vector<std::string>& notes) {
  return std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
    return n.find("no times") != std::string::npos || n.find("first time") != std::string::npos;
  });
}

TEST(Damping, TimesOfDayAloneAndADateThatComesLateKeepOneTimeline) {
  qw::NmeaEngineOptions options;
  options.solve.damping = 2.0;
  const std::vector<long double> want = qwtest::JoinedUpFilter({0, 1, 2, 3}, {10, 20, 20, 20}, 2.0);
  std::string (*const logs[])(int) = {
      [](int t) { return S("GPRMC,12000" + std::to_string(t) + ",A,,,,,,,010626,,,A"); },
      // Times of day alone: GLL, ZDA without its date.
      [](int t) { return S("GPGLL,,,,,12000" + std::to_string(t) + ",A,A"); },
      [](int t) { return S("GPZDA,12000" + std::to_string(t) + ".00,,,,,"); },
      // Times of day first, the date from the second time on.
      [](int t) {
        return t == 0 ? S("GPGGA,120000") : S("GPRMC,12000" + std::to_string(t) + ",A,,,,,,,010626,,,A");
      },
  };
  for (std::size_t i = 0; i < std::size(logs); ++i) {
    const Outcome run = Feed(StepLog(logs[i]), options);
    const std::vector<double> speeds = MwvSpeeds(run.out);
    ASSERT_EQ(speeds.size(), 4u) << i;
    for (std::size_t t = 0; t <= 3; ++t) {
      EXPECT_NEAR(speeds[t], static_cast<double>(want[t]), 0.006) << "log " << i << " t " << t;
    }
    EXPECT_FALSE(SaysNoTimes(run.notes)) << i;
  }
}

TEST(Damping, ReadingsBeforeTheFirstTimeAreAsOfThatTime) {
  // The same readings with the first time before them and after them: the same answers,
  // the same times, and no word of a log without times.
  qw::NmeaEngineOptions options;
  options.solve.damping = 2.0;
  const std::string later = S("WIMWV,180.0,R,15.00,N,A");
  std::string before = kWater + kAstern + S("GPRMC,120000,A,,,,,,,010626,,,A");
  std::string after = S("GPRMC,120000,A,,,,,,,010626,,,A") + kWater + kAstern;
  for (int t = 1; t <= 3; ++t) {
    const std::string more = S("GPRMC,12000" + std::to_string(t) + ",A,,,,,,,010626,,,A") + kWater + later;
    before += more;
    after += more;
  }
  const Outcome held = Feed(before, options), timed = Feed(after, options);
  ASSERT_EQ(held.readings.size(), 4u);
  ASSERT_EQ(timed.readings.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(held.readings[i].r.time.value, timed.readings[i].r.time.value) << i;
    EXPECT_EQ(held.readings[i].a.dampedWater.speed, timed.readings[i].a.dampedWater.speed) << i;
  }
  EXPECT_EQ(held.readings[0].r.line, 2u);  // its own line still
  EXPECT_EQ(MwvSpeeds(held.out), MwvSpeeds(timed.out));
  EXPECT_EQ(held.notes, timed.notes);
  EXPECT_FALSE(SaysNoTimes(held.notes));
  // Its answer comes out after its own line, before the line that gave the time.
  EXPECT_EQ(held.out.substr(0, kWater.size() + kAstern.size() + kAnswer.size()), kWater + kAstern + kAnswer);
  // A log with no time at all: its lines come out at the end, each reading a second after
  // the last, and it is said.
  const Outcome none = Feed(kWater + kAstern + kWater + later, options);
  EXPECT_EQ(none.readings.size(), 2u);
  EXPECT_EQ(none.out.substr(0, kWater.size() + kAstern.size() + kAnswer.size()), kWater + kAstern + kAnswer);
  // More lines before the first time than are held: those read untimed, and said so.
  std::string longer;
  for (std::size_t i = 0; i < qw::NmeaEngine::kLinesBeforeFirstTime; ++i) longer += kWater + kAstern;
  longer += S("GPRMC,120000,A,,,,,,,010626,,,A") + kWater + kAstern;
  const Outcome late = Feed(longer, options);
  EXPECT_EQ(late.readings.size(), qw::NmeaEngine::kLinesBeforeFirstTime + 1);
  EXPECT_NE(std::find(late.notes.begin(), late.notes.end(),
                      "1000 apparent-wind readings came before the log's first time, more than "
                      "1000 lines in: for --damping each was taken as one second after the last"),
            late.notes.end())
      << ::testing::PrintToString(late.notes);
}

TEST(Damping, ReadingsBetweenTwoTimesAreSpreadByTheirRate) {
  // Four readings a second between 1 Hz fixes: damped as the damper spreads readings at one
  // time, a quarter of a second apart once the rate is known.
  qw::NmeaEngineOptions options;
  options.solve.damping = 2.0;
  std::string input;
  for (int t = 0; t <= 3; ++t) {
    input += S("GPRMC,12000" + std::to_string(t) + ",A,,,,,,,,,,A") + kWater;
    for (int q = 0; q < 4; ++q) input += t == 0 && q == 0 ? kAstern : S("WIMWV,180.0,R,15.00,N,A");
  }
  const Outcome run = Feed(input, options);
  ASSERT_EQ(run.readings.size(), 16u);
  qw_damper spread;
  qw_damper_init(&spread, 2.0, 5.0);
  for (std::size_t i = 0; i < 16; ++i) {
    const double t = run.readings[0].r.time.value + static_cast<double>(i / 4) +
                     static_cast<double>(i % 4) * (i < 4 ? 0.1 : 0.25);
    const qw_wind want = qw_damp(&spread, t, run.readings[i].a.water);
    EXPECT_EQ(run.readings[i].a.dampedWater.speed, want.speed) << i;
  }
}

TEST(Damping, WithoutAnyTimeEachReadingIsASecondAndTheEndSaysSo) {
  qw::NmeaEngineOptions options;
  options.solve.damping = 2.0;
  const Outcome run = Feed(kWater + kAstern + kWater + S("WIMWV,180.0,R,15.00,N,A"), options);
  ASSERT_EQ(run.readings.size(), 2u);
  EXPECT_NEAR(run.readings[1].a.dampedWater.speed,
              static_cast<double>(qwtest::JoinedUpFilter({0, 1}, {10, 20}, 2.0)[1]), 1e-9);
  EXPECT_NE(std::find(run.notes.begin(), run.notes.end(),
                      "the log has no times: for --damping each reading was taken as one second "
                      "after the last"),
            run.notes.end());
}

}  // namespace
