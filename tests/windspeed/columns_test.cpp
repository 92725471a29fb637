// The column mode of the windspeed command, in memory: which lines come out, how columns
// are found, delimiters, quotes, units and decimals, and what is reported. The numbers were
// worked out apart from the library, in the earth frame (see fixtures/columns_oracle.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "columns.h"
#include "pipeline/calibration.h"
#include "pipeline/windows.h"
#include "quality/quality.h"
#include "decimal/fixed.h"
#include "streams.h"

namespace {

using qws::tool::ColumnOptions;

ColumnOptions TrueWind(const char* heading, const char* speed, const char* angle,
                       const char* windSpeed) {
  ColumnOptions o;
  o.heading = heading;
  o.speed = speed;
  o.windAngle = angle;
  o.windSpeed = windSpeed;
  return o;
}

struct Case {
  const char* why;
  ColumnOptions options;
  std::string input;
  int status;
  std::string out;
  std::string errors;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.why; }

class Columns : public ::testing::TestWithParam<Case> {};

TEST_P(Columns, CopyEveryLineAndAddTheResults) {
  const Case& c = GetParam();
  for (std::size_t piece : {std::size_t{1} << 16, std::size_t{3}}) {
    qws::tool::StringSource in(c.input, piece);
    qws::tool::StringSink out, errors;
    EXPECT_EQ(qws::tool::ConvertColumns(in, "log", out, errors, c.options), c.status);
    EXPECT_EQ(out.Text(), c.out);
    EXPECT_EQ(errors.Text(), c.errors);
  }
}

ColumnOptions With(ColumnOptions o, void (*change)(ColumnOptions&)) {
  change(o);
  return o;
}

const ColumnOptions kNamed = TrueWind("hdg", "bsp", "awa", "aws");
const ColumnOptions kNumbered = TrueWind("1", "2", "3", "4");

// The shapes real exports take. Every row here is 90, 6, -45, 12 (true -73.7, 16.3, 8.84).
INSTANTIATE_TEST_SUITE_P(
    Shapes, Columns,
    ::testing::Values(
        Case{"data rows end with a tab the header lacks: results under their names", kNamed,
             "hdg\tbsp\tawa\taws\r\n90\t6\t-45\t12\t\r\n90\t6\t-45\t12\t\t\r\n", 0,
             "hdg\tbsp\tawa\taws\ttrue_angle\ttrue_dir\ttrue_speed\r\n"
             "90\t6\t-45\t12\t-73.7\t16.3\t8.84\r\n90\t6\t-45\t12\t-73.7\t16.3\t8.84\r\n", ""},
        Case{"CR CR LF and a byte order mark stay as they came", kNamed,
             "\xEF\xBB\xBFhdg,bsp,awa,aws\r\r\n90,6,-45,12\r\r\n", 0,
             "\xEF\xBB\xBFhdg,bsp,awa,aws,true_angle,true_dir,true_speed\r\r\n"
             "90,6,-45,12,-73.7,16.3,8.84\r\r\n", ""},
        Case{"CR alone ends lines, as old spreadsheet exports write them; a quoted one too",
             TrueWind("2", "3", "4", "5"),
             "note,hdg,bsp,awa,aws\r\"tack\rto port\",90,6,-45,12\r,90,6,-45,12", 0,
             "note,hdg,bsp,awa,aws,true_angle,true_dir,true_speed\r"
             "\"tack\rto port\",90,6,-45,12,-73.7,16.3,8.84\r,90,6,-45,12,-73.7,16.3,8.84", ""},
        Case{"numbered columns: the widest first rows decide", TrueWind("2", "3", "4", "5"),
             "a,90,6,-45,12,,\nb,90,6,-45,12,x\nc,90,6,-45,12\n", 0,
             "a,90,6,-45,12,,-73.7,16.3,8.84\nb,90,6,-45,12,x,-73.7,16.3,8.84\n"
             "c,90,6,-45,12,,-73.7,16.3,8.84\n", ""},
        Case{"comment lines before the header are copied and guess nothing", kNamed,
             "# exported, by a plotter; v2\nhdg\tbsp\tawa\taws\n90\t6\t-45\t12\n", 0,
             "# exported, by a plotter; v2\nhdg\tbsp\tawa\taws\ttrue_angle\ttrue_dir\ttrue_speed\n"
             "90\t6\t-45\t12\t-73.7\t16.3\t8.84\n", ""},
        Case{"numbered columns under an index column and a name starting with a digit",
             TrueWind("2", "3", "4", "5"), ",hdg,2nd_log,awa,aws\n0,90,6,-45,12\n", 0,
             ",hdg,2nd_log,awa,aws,true_angle,true_dir,true_speed\n0,90,6,-45,12,-73.7,16.3,8.84\n", ""},
        Case{"a quoted field over two lines: the results after the record", TrueWind("2", "3", "4", "5"),
             "\"tack\r\nto port\",90,6,-45,12\r\n", 0,
             "\"tack\r\nto port\",90,6,-45,12,-73.7,16.3,8.84\r\n", ""},
        Case{"text after a closing quote is not a number", kNamed,
             "hdg,bsp,awa,aws\n\"90\"x,6,-45,12\n", 1,
             "hdg,bsp,awa,aws,true_angle,true_dir,true_speed\n\"90\"x,6,-45,12,,,\n",
             "log:2: column hdg is not a number: \"\\\"90\\\"x\"\n"},
        Case{"a quote never closed: said, and every line still out", kNamed,
             "hdg,bsp,awa,aws\n\"90,6,-45,12\nmore\n", 1,
             "hdg,bsp,awa,aws,true_angle,true_dir,true_speed\n\"90,6,-45,12\nmore\n",
             "log:2: a quoted field is not closed\n"},
        Case{"a row wider than its header is said", kNamed, "hdg,bsp,awa,aws\n90,6,-45,12,7\n", 1,
             "hdg,bsp,awa,aws,true_angle,true_dir,true_speed\n90,6,-45,12,7,-73.7,16.3,8.84\n",
             "log:2: the row has 5 fields, more than the 4 of the header: its results are not "
             "under their names\n"},
        Case{"a decimal comma in a semicolon export", With(kNamed, [](ColumnOptions& o) { o.decimalComma = true; }),
             "hdg;bsp;awa;aws\n90;6,0;-45;12,0\n", 0,
             "hdg;bsp;awa;aws;true_angle;true_dir;true_speed\n90;6,0;-45;12,0;-73,7;16,3;8,84\n", ""},
        Case{"and in its times of day and Unix seconds",
             With(kNamed, [](ColumnOptions& o) { o.decimalComma = true; o.time = "t"; }),
             "t;hdg;bsp;awa;aws\n10:00:00,5;90;6;-45;12\n10:00:01,25;90;6;-45;12\n", 0,
             "t;hdg;bsp;awa;aws;true_angle;true_dir;true_speed\n10:00:00,5;90;6;-45;12;-73,7;16,3;8,84\n"
             "10:00:01,25;90;6;-45;12;-73,7;16,3;8,84\n", ""}));

INSTANTIATE_TEST_SUITE_P(
    Cases, Columns,
    ::testing::Values(
        Case{"named columns after a preamble", kNamed,
             "exported by a plotter\nunits: kn\n\nt,hdg,bsp,awa,aws\n1,90,6,-45,12\n", 0,
             "t,hdg,bsp,awa,aws,true_angle,true_dir,true_speed\n1,90,6,-45,12,-73.7,16.3,8.84\n", ""},
        Case{"names match in any case when none matches exactly", TrueWind("HDG", "Bsp", "AWA", "aws"),
             "hdg;bsp;awa;aws\n90;6;315;12\n", 0,
             "hdg;bsp;awa;aws;true_angle;true_dir;true_speed\n90;6;315;12;-73.7;16.3;8.84\n", ""},
        Case{"numbered columns without a header", kNumbered, "90,6,-45,12\n\n90,6,-45,12\n", 0,
             "90,6,-45,12,-73.7,16.3,8.84\n\n90,6,-45,12,-73.7,16.3,8.84\n", ""},
        Case{"numbered columns with a header", kNumbered, "h s a w\n90 6 -45 12\n", 0,
             "h s a w true_angle true_dir true_speed\n90 6 -45 12 -73.7 16.3 8.84\n", ""},
        Case{"a first row of number words is data, as in the four-column mode", kNumbered,
             "NaN,inf,x,y\n90,6,-45,12\n", 1, "NaN,inf,x,y,,,\n90,6,-45,12,-73.7,16.3,8.84\n",
             "log:1: column 1 is not a number: \"NaN\"\nlog:1: column 2 is not a number: "
             "\"inf\"\nlog:1: column 3 is not a number: \"x\"\nlog:1: column 4 is not a "
             "number: \"y\"\n"},
        Case{"tab before comma, a trailing delimiter, quotes holding the delimiter", kNamed,
             "note\thdg\tbsp\tawa\taws\t\n\"a\tb, \"\"c\"\"\"\t90\t6\t-45\t12\t\n", 0,
             "note\thdg\tbsp\tawa\taws\ttrue_angle\ttrue_dir\ttrue_speed\n"
             "\"a\tb, \"\"c\"\"\"\t90\t6\t-45\t12\t-73.7\t16.3\t8.84\n", ""},
        Case{"an escaped quote before a delimiter inside the quotes", TrueWind("2", "3", "4", "5"),
             "\"say \"\"hi, there\"\"\",90,6,-45,12\n", 0,
             "\"say \"\"hi, there\"\"\",90,6,-45,12,-73.7,16.3,8.84\n", ""},
        Case{"quoted numbers, blanks and whole degrees", kNamed,
             "hdg,bsp,awa,aws\n\"090\", 6 ,\"315.\",12\n", 0,
             "hdg,bsp,awa,aws,true_angle,true_dir,true_speed\n\"090\", 6 ,\"315.\",12,-73.7,16.3,8.84\n", ""},
        Case{"empty fields give empty results, counted by column at the end", kNamed,
             "hdg,bsp,awa,aws\n90,,-45,12\n,6,-45,12\n,,,\n90,6,-45,12\n", 0,
             "hdg,bsp,awa,aws,true_angle,true_dir,true_speed\n90,,-45,12,,,\n,6,-45,12,,,\n"
             ",,,,,,\n90,6,-45,12,-73.7,16.3,8.84\n",
             "log: 3 of 4 rows without the true wind: column hdg empty in 2, column bsp empty in 1\n"},
        Case{"a header and no rows is said", kNamed, "hdg,bsp,awa,aws\n", 0,
             "hdg,bsp,awa,aws,true_angle,true_dir,true_speed\n", "log: no rows: nothing to compute\n"},
        Case{"no input at all is said", kNumbered, "", 0, "", "log: no rows: nothing to compute\n"},
        Case{"a field that is not a number, and a short row padded to the header", kNamed,
             "hdg,bsp,awa,aws\n90,6,fast,12\n90,6\n", 1,
             "hdg,bsp,awa,aws,true_angle,true_dir,true_speed\n90,6,fast,12,,,\n90,6,,,,,\n",
             "log:2: column awa is not a number: \"fast\"\n"
             "log: 1 of 2 rows without the true wind: column awa empty in 1\n"},
        Case{"no header at all", kNamed, "1,2,3\n", 2, "",
             "log: no line names all the columns \"hdg\", \"bsp\", \"awa\", \"aws\"\n"},
        Case{"a 12-hour clock without AM or PM: its step back at 1 o'clock is said",
             With(TrueWind("hdg", "bsp", "awa", "aws"), [](ColumnOptions& o) { o.time = "t"; }),
             "t,hdg,bsp,awa,aws\n12:48:00,0,5,180,5\n01:10:00,0,5,180,5\n01:10:01,0,5,180,5\n", 1,
             "t,hdg,bsp,awa,aws,true_angle,true_dir,true_speed\n12:48:00,0,5,180,5,180.0,180.0,10.00\n"
             "01:10:00,0,5,180,5,180.0,180.0,10.00\n01:10:01,0,5,180,5,180.0,180.0,10.00\n",
             "log:3: column t went back 12 hours less 22 minutes, to \"01:10:00\": a 12-hour clock "
             "without AM or PM? A time format with %I and %p reads one\n"},
        Case{"a 12-hour clock read with %I and %p goes on from noon",
             With(TrueWind("hdg", "bsp", "awa", "aws"), [](ColumnOptions& o) {
               o.time = "t";
               o.timeFormat = "%I:%M %p";
               o.average = 60;
             }),
             "t,hdg,bsp,awa,aws\n12:48 PM,0,5,180,5\n01:10 PM,0,5,180,5\n12:05 AM,0,5,180,5\n", 0,
             "window_start,count,true_count,true_angle,true_dir,true_speed,true_vector_speed,"
             "true_dir_sd,heading,stw,awa,aws\n12:48:00,1,1,180.0,180.0,10.00,10.00,0.0,0.0,5.00,"
             "180.0,5.00\n13:10:00,1,1,180.0,180.0,10.00,10.00,0.0,0.0,5.00,180.0,5.00\n"
             "00:05:00,1,1,180.0,180.0,10.00,10.00,0.0,0.0,5.00,180.0,5.00\n",
             ""},
        Case{"a column name typed with an escape sequence and a line break is quoted",
             TrueWind("h\x1b[2J", "b\nx", "awa", "aws"), "1,2,3\n", 2, "",
             "log: no line names all the columns \"h\\x1b[2J\", \"b\\x0ax\", \"awa\", \"aws\"\n"},
        Case{"km/h in, km/h out", With(TrueWind("1", "2", "3", "4"), [](ColumnOptions& o) {
               qws::tool::ReadUnit("km/h", o.boatUnit);
               o.windUnit = o.boatUnit;
             }),
             "0,10,60,20\n", 0, "0,10,60,20,90.0,90.0,17.32\n", ""},
        Case{"boat in m/s, wind in knots", With(TrueWind("1", "2", "3", "4"), [](ColumnOptions& o) {
               o.boatUnit = 1.0;
             }),
             "0,5,90,10\n", 0, "0,5,90,10,134.2,134.2,13.95\n", ""},
        Case{"decimals for every result", With(TrueWind("1", "2", "3", "4"), [](ColumnOptions& o) {
               o.decimals = 3;
             }),
             "90,6,-45,12\n", 0, "90,6,-45,12,-73.675,16.325,8.842\n", ""},
        Case{"no decimals, and directions below 360 once rounded", With(TrueWind("1", "2", "3", "4"),
             [](ColumnOptions& o) { o.decimals = 0; }),
             "90,6,-45,12\n0,0,359.7,10\n0,0,-179.7,10\n", 0,
             "90,6,-45,12,-74,16,9\n0,0,359.7,10,0,0,10\n0,0,-179.7,10,180,180,10\n", ""},
        Case{"a calm has no direction", kNumbered, "10,6,0,6\n", 0, "10,6,0,6,,,0.00\n", ""},
        Case{"ground wind from a FROM direction needs no heading",
             With(ColumnOptions{}, [](ColumnOptions& o) {
               o.course = "c";
               o.sog = "sog";
               o.windDir = "from";
               o.windSpeed = "ws";
             }),
             "c,sog,from,ws\n100,5,200,10\n100,5,200,\n", 0,
             "c,sog,from,ws,ground_dir,ground_speed\n100,5,200,10,224.4,11.93\n100,5,200,,,\n",
             "log: 1 of 2 rows without the ground wind: column ws empty in 1\n"},
        Case{"both winds, over the water and over the ground",
             With(kNamed, [](ColumnOptions& o) {
               o.course = "cog";
               o.sog = "sog";
             }),
             "hdg,bsp,awa,aws,cog,sog\n90,6,-45,12,90,6\n", 0,
             "hdg,bsp,awa,aws,cog,sog,true_angle,true_dir,true_speed,ground_dir,ground_speed\n"
             "90,6,-45,12,90,6,-73.7,16.3,8.84,16.3,8.84\n", ""}));

// Against the standard library's exact conversion, on random doubles of every size the
// results take, on exact halves and on the edges.
TEST(WriteFixed, MatchesTheStandardLibrary) {
  std::uint64_t state = 0x51574649584544u;
  auto next = [&] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  };
  auto check = [](double v, int decimals) {
    char want[400], got[qws::kMaxFixedDoubleLength];
    const auto r = std::to_chars(want, want + sizeof want, v, std::chars_format::fixed, decimals);
    const std::string expected(want, r.ptr);
    const std::string actual(got, qws::WriteFixed(v, decimals, got));
    ASSERT_EQ(actual, expected) << "decimals " << decimals;
  };
  for (int i = 0; i < 1000000 / QWS_TEST_DIVISOR; ++i) {
    const std::uint64_t bits = next();
    const int decimals = static_cast<int>(bits % 10);
    // Mostly the size of angles and speeds, now and then any magnitude.
    const double scale = std::ldexp(1.0, static_cast<int>((bits >> 8) % 48) - 24);
    double v = static_cast<double>(next() >> 11) * 0x1p-53 * scale * ((bits >> 20 & 1) ? -1 : 1);
    if (bits % 7 == 0) {
      const std::uint64_t any = next();
      std::memcpy(&v, &any, sizeof v);
      if (std::isnan(v)) continue;
    }
    check(v, decimals);
    if (HasFatalFailure()) return;
  }
  for (double v : {0.5, 1.5, 2.5, 0.125, 0.375, -0.0, 0.0, 1e-300, 4.9e-324, 999999999.5,
                   1e9, 123456789012.345, -179.95, 359.95, 0.05, 1e300}) {
    for (int d = 0; d <= qws::kMaxDecimals; ++d) check(v, d);
  }
}

TEST(ColumnOptions, NameWhatIsMissing) {
  ColumnOptions o;
  o.windSpeed = "aws";
  EXPECT_EQ(qws::tool::CheckColumns(o),
            "missing --speed (the true wind over the water) or --course and --sog (the wind "
            "over the ground), --wind-angle or --wind-dir");
  o = TrueWind("hdg", "bsp", "awa", "aws");
  EXPECT_EQ(qws::tool::CheckColumns(o), "");
  o.windDir = "twd";
  EXPECT_EQ(qws::tool::CheckColumns(o), "give --wind-angle or --wind-dir, not both");
  o = TrueWind("", "bsp", "awa", "aws");
  EXPECT_EQ(qws::tool::CheckColumns(o), "missing --heading (for the true wind)");
  o = TrueWind("0", "bsp", "awa", "aws");
  EXPECT_EQ(qws::tool::CheckColumns(o), "--heading: columns are numbered from 1");
  o = TrueWind("hdg", "bsp", "awa", "aws");
  o.decimalComma = true;
  EXPECT_EQ(qws::tool::CheckColumns(o), "");
  o.delimiter = ',';
  EXPECT_EQ(qws::tool::CheckColumns(o), "--decimal-comma needs a delimiter other than a comma");
}

TEST(ColumnOptions, UnitsAndDelimiters) {
  double unit = 0;
  EXPECT_TRUE(qws::tool::ReadUnit("KN", unit));
  EXPECT_EQ(unit, 1852.0 / 3600.0);
  EXPECT_TRUE(qws::tool::ReadUnit("mph", unit));
  EXPECT_EQ(unit, 0.44704);
  EXPECT_FALSE(qws::tool::ReadUnit("knots!", unit));
  char d = 0;
  EXPECT_TRUE(qws::tool::ReadDelimiter("tab", d));
  EXPECT_EQ(d, '\t');
  EXPECT_TRUE(qws::tool::ReadDelimiter(";", d));
  EXPECT_EQ(d, ';');
  EXPECT_FALSE(qws::tool::ReadDelimiter("|", d));
}

}  // namespace

namespace {

// One wind, the same each row: the boat at 5 kn with 5 kn dead astern is a true 10 kn from
// astern; each window's means are that wind, so what is tested is where the windows fall.
TEST(Average, WindowsFallOnTheMinuteWhateverTheTimesForm) {
  struct Window {
    const char* why;
    std::vector<const char*> times;
    std::vector<std::string> windows;  // window_start,count,true_count
  };
  const Window cases[] = {
      {"times of day over midnight", {"23:59:58", "23:59:59.5", "00:00:01"},
       {"23:59:00,2,2", "00:00:00,1,1"}},
      {"times of day past a day: a window's start comes round again, a day later",
       {"23:59:58", "00:00:01", "12:00:00", "23:59:30"},
       {"23:59:00,1,1", "00:00:00,1,1", "12:00:00,1,1", "23:59:00,1,1"}},
      {"Unix seconds", {"1406851199", "1406851200", "1406851259.9"},
       {"2014-07-31T23:59:00Z,1,1", "2014-08-01T00:00:00Z,2,2"}},
      {"ISO 8601 with a zone", {"2014-08-01T01:59:59+02:00", "2014-08-01T00:00:30Z"},
       {"2014-07-31T23:59:00Z,1,1", "2014-08-01T00:00:00Z,1,1"}},
  };
  ColumnOptions o = TrueWind("hdg", "bsp", "awa", "aws");
  o.time = "t";
  o.average = 60;
  for (const Window& c : cases) {
    std::string input = "t,hdg,bsp,awa,aws\n";
    for (const char* t : c.times) input += std::string(t) + ",0,5,180,5\n";
    std::string want =
        "window_start,count,true_count,true_angle,true_dir,true_speed,true_vector_speed,true_dir_sd,"
        "heading,stw,awa,aws\n";
    for (const std::string& w : c.windows) {
      want += w + ",180.0,180.0,10.00,10.00,0.0,0.0,5.00,180.0,5.00\n";
    }
    qws::tool::StringSource in(input);
    qws::tool::StringSink out, errors;
    EXPECT_EQ(qws::tool::ConvertColumns(in, "log", out, errors, o), 0) << c.why;
    EXPECT_EQ(out.Text(), want) << c.why;
    EXPECT_EQ(errors.Text(), "") << c.why;
  }
}

TEST(Average, QualityFlagsLeaveTheFlaggedOutAndWriteTheEmptyWindows) {
  // A spike (25 kn among 5s), a minute without rows, a reading beyond the range (130 kn,
  // 67 m/s); the anemometer's own limits by its wind speed column's name: a spike only
  // suspect where it fails nowhere below 100 m/s.
  qw::quality::Settings quality;
  qw::quality::SensorLimits own = quality.defaults;
  own.spikeFail = 100;
  quality.sensors.emplace_back("aws", own);
  ColumnOptions o = TrueWind("hdg", "bsp", "awa", "aws");
  o.time = "t";
  o.average = 60;
  o.quality = &quality;
  std::string flags;
  o.readingFlags = &flags;
  qws::tool::StringSource in(
      "t,hdg,bsp,awa,aws\n"
      "10:00:00,0,0,90,5\n10:00:01,0,0,91,5.2\n10:00:02,0,0,89,5.1\n10:00:03,0,0,90,25\n"
      "10:00:04,0,0,92,5.3\n10:00:05,0,0,90,5.2\n10:00:06,0,0,91,5.1\n"
      "10:02:10,0,0,90,5\n10:02:11,0,0,90,130\n10:02:12,0,0,91,5.1\n"
      "10:04:05,0,,90,5\n");  // a last row without a wind: the windows up to it written
  qws::tool::StringSink out, errors;
  EXPECT_EQ(qws::tool::ConvertColumns(in, "log", out, errors, o), 0);
  std::vector<std::string> rows;
  const std::string text = out.Text();
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    rows.push_back(text.substr(at, end - at));
  }
  ASSERT_EQ(rows.size(), 6u) << text;
  EXPECT_EQ(rows[0].substr(rows[0].rfind(",aws,")),
            ",aws,true_speed_sd,true_gust,true_dir_sigma,true_speed_sigma,rejected,rejected_range,"
            "rejected_flat,rejected_spike,rejected_step,rejected_sector,rejected_navigation,flag,qc");
  auto tail = [](const std::string& row, int fields) {
    std::size_t at = row.size();
    for (int f = 0; f < fields; ++f) at = row.rfind(',', at - 1);
    return row.substr(at + 1);
  };
  EXPECT_EQ(rows[1].substr(0, 13), "10:00:00,7,6,");  // the spike counted, not in the means
  EXPECT_EQ(tail(rows[1], 9), "1,0,0,1,0,0,0,S,3");
  EXPECT_EQ(rows[2], "10:01:00,0,0,,,,,,,,,,,,,,0,0,0,0,0,0,0,,9");
  EXPECT_EQ(rows[3].substr(0, 11), "10:02:00,3,");
  EXPECT_EQ(tail(rows[3], 9), "1,1,0,0,0,0,0,B,3");
  EXPECT_EQ(rows[4], "10:03:00,0,0,,,,,,,,,,,,,,0,0,0,0,0,0,0,,9");
  EXPECT_EQ(rows[5], "10:04:00,0,0,,,,,,,,,,,,,,0,0,0,0,0,0,0,,9");
  EXPECT_EQ(errors.Text(),
            "log: 1 of 11 rows without the true wind: column bsp empty in 1\n"
            "log: 2 of 10 readings with a wind flagged by the quality tests and left out of the "
            "means (range 1, spike 1); 3 windows without readings written with qc 9\n");
  // Each reading with its flags, the spike suspect by the sensor's own limit.
  EXPECT_EQ(flags.substr(0, flags.find('\n')) + "\n", qw::ReadingFlagsHeader());
  EXPECT_NE(flags.find("\n10:00:03,aws,90.0,25.00,90.0,25.00,,,"), std::string::npos) << flags;
  EXPECT_NE(flags.find(",S,3,spike\n"), std::string::npos) << flags;
  EXPECT_NE(flags.find(",B,4,range\n"), std::string::npos) << flags;
  EXPECT_EQ(std::count(flags.begin(), flags.end(), '\n'), 11);
}

TEST(Average, TheShipsMeansAndItsLastPosition) {
  // Headings either side of north mean north; the course is the direction of the mean
  // velocity (the slow leg weighs less); the position is the last one given.
  ColumnOptions o = TrueWind("hdg", "bsp", "awa", "aws");
  o.course = "cog";
  o.sog = "sog";
  o.lat = "lat";
  o.lon = "lon";
  o.time = "t";
  o.average = 60;
  qws::tool::StringSource in(
      "t,hdg,bsp,awa,aws,cog,sog,lat,lon\n"
      "10:00:00,350,5,180,5,80,1,50.1,-4.1\n"
      "10:00:01,10,5,180,5,100,3,50.2,-4.2\n"
      "10:00:02,0,5,180,5,90,2,,\n");
  qws::tool::StringSink out, errors;
  EXPECT_EQ(qws::tool::ConvertColumns(in, "log", out, errors, o), 0);
  // The mean velocity's direction: atan2 of the east and north parts of 1 kn at 80, 3 at
  // 100 and 2 at 90 degrees.
  const double pi = 3.14159265358979323846;
  const double east = std::sin(80 * pi / 180) + 3 * std::sin(100 * pi / 180) + 2;
  const double north = std::cos(80 * pi / 180) + 3 * std::cos(100 * pi / 180);
  char course[16];
  std::snprintf(course, sizeof course, "%.1f", std::atan2(east, north) * 180 / pi);
  const std::string text = out.Text();
  const std::string row = text.substr(text.find('\n') + 1);
  EXPECT_EQ(text.substr(0, text.find('\n')).substr(text.find(",heading")),
            ",heading,course,stw,sog,lat,lon,awa,aws");
  std::size_t at = row.size();
  for (int fields = 0; fields < 8; ++fields) at = row.rfind(',', at - 1);
  EXPECT_EQ(row.substr(at + 1),
            "0.0," + std::string(course) + ",5.00,2.00,50.200000,-4.200000,180.0,5.00\n");
  EXPECT_EQ(errors.Text(), "");
}

TEST(Average, APositionBeyondThePolesOrTheDateLineIsRefusedNotKept) {
  ColumnOptions o = TrueWind("hdg", "bsp", "awa", "aws");
  o.lat = "lat";
  o.lon = "lon";
  o.time = "t";
  o.average = 60;
  qws::tool::StringSource in(
      "t,hdg,bsp,awa,aws,lat,lon\n"
      "10:00:00,0,5,180,5,89.5,179.5\n"
      "10:00:01,0,5,180,5,90.000001,-4.2\n"
      "10:00:02,0,5,180,5,-90,-180.000001\n");
  qws::tool::StringSink out, errors;
  EXPECT_EQ(qws::tool::ConvertColumns(in, "log", out, errors, o), 1);
  const std::string text = out.Text();
  EXPECT_NE(text.find(",89.500000,179.500000,"), std::string::npos) << text;
  EXPECT_EQ(errors.Text(),
            "log:3: column lat is out of range: \"90.000001\"\n"
            "log:4: column lon is out of range: \"-180.000001\"\n");
}

TEST(Average, WindsThatCancelHaveNoMeanDirection) {
  // 10 kn from 30, 150 and 270 off a bow at 0, the boat still: the vector mean is zero (but
  // for rounding), so the window has a speed and no direction, off the bow or true.
  ColumnOptions o = TrueWind("hdg", "bsp", "awa", "aws");
  o.time = "t";
  o.average = 60;
  qws::tool::StringSource in("t,hdg,bsp,awa,aws\n10:00:00,0,0,30,10\n10:00:01,0,0,150,10\n"
                             "10:00:02,0,0,270,10\n");
  qws::tool::StringSink out, errors;
  EXPECT_EQ(qws::tool::ConvertColumns(in, "log", out, errors, o), 0);
  const std::string text = out.Text();
  EXPECT_EQ(text.substr(text.find('\n') + 1), "10:00:00,3,3,,,10.00,0.00,103.9,0.0,0.00,,10.00\n");
}

TEST(Average, ADateAndATimeOfDayInColumnsOfTheirOwn) {
  // Joined into one time; a row without its date is counted by the date's column alone,
  // a row with a date and no time of day is a time that cannot be read.
  ColumnOptions o = TrueWind("hdg", "bsp", "awa", "aws");
  o.time = "Date";
  o.clock = "Time";
  o.average = 60;
  qws::tool::StringSource in(
      "Date,Time,hdg,bsp,awa,aws\n"
      "2026-03-14,06:00:10,0,5,180,5\n"
      ",06:00:20,0,5,180,5\n"
      "2026-03-14,,0,5,180,5\n"
      "2026-03-14,06:01:05,0,5,180,5\n");
  qws::tool::StringSink out, errors;
  EXPECT_EQ(qws::tool::ConvertColumns(in, "log", out, errors, o), 1);
  const std::string text = out.Text();
  EXPECT_NE(text.find("\n2026-03-14T06:00:00Z,1,1,"), std::string::npos) << text;
  EXPECT_NE(text.find("\n2026-03-14T06:01:00Z,1,1,"), std::string::npos) << text;
  EXPECT_EQ(errors.Text(),
            "log:4: columns Date and Time hold no time: \"2026-03-14 \"\n"
            "log: 1 of 4 rows without the true wind: column Date empty in 1\n");
}

TEST(Average, CalmsCountInTheMeansAndEachSetHasItsCount) {
  // Three calm rows (5 kn of boat speed, 5 kn of apparent wind from ahead) and one of 8 kn
  // from astern: a mean speed of 2.00 over four, the direction the one wind's. The ground
  // wind is had only where the log has a course: its own count. The apparent wind as read:
  // three of 5 kn from ahead and one of 3 from astern, a vector of (15 - 3) / 4 from ahead
  // and a mean speed of 18 / 4.
  ColumnOptions o = TrueWind("hdg", "bsp", "awa", "aws");
  o.course = "cog";
  o.sog = "sog";
  o.time = "t";
  o.average = 60;
  qws::tool::StringSource in(
      "t,hdg,bsp,awa,aws,cog,sog\n"
      "10:00:00,0,5,0,5,0,5\n10:00:01,0,5,0,5,,\n10:00:02,0,5,0,5,,\n10:00:03,0,5,180,3,0,5\n");
  qws::tool::StringSink out, errors;
  EXPECT_EQ(qws::tool::ConvertColumns(in, "log", out, errors, o), 0);
  EXPECT_EQ(out.Text(),
            "window_start,count,true_count,true_angle,true_dir,true_speed,true_vector_speed,"
            "true_dir_sd,ground_count,ground_dir,ground_speed,ground_vector_speed,ground_dir_sd,"
            "heading,course,stw,sog,awa,aws\n"
            "10:00:00,4,4,180.0,180.0,2.00,2.00,0.0,2,180.0,4.00,4.00,0.0,0.0,0.0,5.00,5.00,0.0,4.50\n");
  EXPECT_EQ(errors.Text(), "log: 2 of 4 rows without the ground wind: column cog empty in 2\n");
}

// The window table takes the decimals asked for, in every wind, ship and apparent column
// (the position keeps its own), and a decimal comma.
TEST(Average, TheDecimalsAskedForInEveryColumn) {
  const struct {
    int decimals;
    bool comma;
    std::string row;
  } cases[] = {
      {3, false, "10:00:00,2,2,180.000,180.000,10.000,10.000,0.000,0.000,5.000,180.000,5.000"},
      {0, false, "10:00:00,2,2,180,180,10,10,0,0,5,180,5"},
      {2, true, "10:00:00;2;2;180,00;180,00;10,00;10,00;0,00;0,00;5,00;180,00;5,00"},
  };
  for (const auto& c : cases) {
    ColumnOptions o = TrueWind("hdg", "bsp", "awa", "aws");
    o.time = "t";
    o.average = 60;
    o.decimals = c.decimals;
    o.decimalComma = c.comma;
    const char d = c.comma ? ';' : ',';
    std::string input = std::string("t") + d + "hdg" + d + "bsp" + d + "awa" + d + "aws\n";
    for (const char* t : {"10:00:00", "10:00:30"}) {
      input += std::string(t) + d + "0" + d + "5" + d + "180" + d + "5\n";
    }
    qws::tool::StringSource in(input);
    qws::tool::StringSink out, errors;
    EXPECT_EQ(qws::tool::ConvertColumns(in, "log", out, errors, o), 0) << c.decimals;
    const std::string text = out.Text();
    EXPECT_EQ(text.substr(text.find('\n') + 1), c.row + "\n") << c.decimals;
    EXPECT_EQ(errors.Text(), "");
  }
}

// With a calibration: the corrected apparent wind after the results, and with a height the
// speeds at 10 m after each wind's speed (8.84 x ln(10 / 0.0002) / ln(25 / 0.0002) = 8.15);
// a row without the true wind keeps every column, its corrected apparent wind too.
TEST(ColumnCalibration, TheCorrectedApparentWindAndTheSpeedsAtTenMetres) {
  const struct {
    const char* why;
    const char* calibration;
    std::string out;
  } cases[] = {
      {"the vane's offset",
       "[wind]\nangle_offset = 2\n",
       "hdg,bsp,awa,aws,cog,sog,true_angle,true_dir,true_speed,ground_dir,ground_speed,"
       "apparent_angle,apparent_speed\n"
       "90,6,-43,12,90,6,-73.7,16.3,8.84,16.3,8.84,-45.0,12.00\n"
       "90,,-43,12,,,,,,,,-45.0,12.00\n"},
      {"and a height",
       "[wind]\nangle_offset = 2\nheight = 25\n",
       "hdg,bsp,awa,aws,cog,sog,true_angle,true_dir,true_speed,true_speed_10m,ground_dir,"
       "ground_speed,ground_speed_10m,apparent_angle,apparent_speed\n"
       "90,6,-43,12,90,6,-73.7,16.3,8.84,8.15,16.3,8.84,8.15,-45.0,12.00\n"
       "90,,-43,12,,,,,,,,,,-45.0,12.00\n"},
  };
  for (const auto& c : cases) {
    ColumnOptions o = TrueWind("hdg", "bsp", "awa", "aws");
    o.course = "cog";
    o.sog = "sog";
    std::string why;
    ASSERT_TRUE(qw::ReadCalibration(c.calibration, o.calibration, why)) << why;
    qws::tool::StringSource in("hdg,bsp,awa,aws,cog,sog\n90,6,-43,12,90,6\n90,,-43,12,,\n");
    qws::tool::StringSink out, errors;
    EXPECT_EQ(qws::tool::ConvertColumns(in, "log", out, errors, o), 0) << c.why;
    EXPECT_EQ(out.Text(), c.out) << c.why;
    EXPECT_EQ(errors.Text().substr(0, errors.Text().find('\n')),
              "log: 1 of 2 rows without the true wind: column bsp empty in 1")
        << errors.Text();
  }
}

// In the window table, a row older than the window begun is said and left out of the
// means; the end counts rows by the column that was empty and the one out of range.
TEST(Average, AnOlderRowIsSaidAndLeftOutAndTheEndCountsEachCause) {
  ColumnOptions o = TrueWind("hdg", "bsp", "awa", "aws");
  o.time = "t";
  o.average = 60;
  qws::tool::StringSource in(
      "t,hdg,bsp,awa,aws\n10:01:00,0,5,180,5\n10:00:59,0,5,180,1\n10:01:01,0,,180,5\n"
      "10:01:02,0,-5,180,5\n10:01:03,0,5,180,5\n");
  qws::tool::StringSink out, errors;
  EXPECT_EQ(qws::tool::ConvertColumns(in, "log", out, errors, o), 1);
  const std::string text = out.Text();
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "10:01:00,2,2,180.0,180.0,10.00,10.00,0.0,0.0,5.00,180.0,5.00\n");
  EXPECT_EQ(errors.Text(),
            "log:3: the row's time is before the window already begun: left out of the means\n"
            "log: 2 of 5 rows without the true wind: column bsp empty in 1, column bsp out of "
            "range (a speed through the water negative or not finite) in 1\n");
}

// With the anemometer's height, the window table has the mean speeds at 10 m too: 10 kn
// at 25 m is 10 ln(10 / 0.0002) / ln(25 / 0.0002) = 9.22 kn.
TEST(Average, TheMeanSpeedsAtTenMetresWithAHeight) {
  ColumnOptions o = TrueWind("hdg", "bsp", "awa", "aws");
  o.time = "t";
  o.average = 60;
  std::string why;
  ASSERT_TRUE(qw::ReadCalibration("[wind]\nheight = 25\n", o.calibration, why)) << why;
  qws::tool::StringSource in("t,hdg,bsp,awa,aws\n10:00:00,0,5,180,5\n10:00:30,0,5,180,5\n");
  qws::tool::StringSink out, errors;
  EXPECT_EQ(qws::tool::ConvertColumns(in, "log", out, errors, o), 0);
  EXPECT_EQ(out.Text(),
            "window_start,count,true_count,true_angle,true_dir,true_speed,true_vector_speed,"
            "true_dir_sd,true_speed_10m,heading,stw,awa,aws\n"
            "10:00:00,2,2,180.0,180.0,10.00,10.00,0.0,9.22,0.0,5.00,180.0,5.00\n");
}

}  // namespace
