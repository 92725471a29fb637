// The CSV mode of the windspeed command, in memory: what it writes and reports for the
// inputs real logs hold, whatever pieces the input arrives in, and what it does when the
// output fails.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "four_columns.h"
#include "streams.h"

namespace {

using qws::tool::ConvertCsv;
using qws::tool::CsvOptions;
using qws::tool::kMaxLineLength;
using qws::tool::StringSink;
using qws::tool::StringSource;

constexpr char kHeader[] = "ship_dir,ship_speed,wind_dir,wind_speed,true_dir,true_speed,true_angle\n";
constexpr char kRow90[] = "90.0,6.00,45.0,12.00,16.3,8.84,-73.7\n";

struct Converted {
  int status;
  std::string out, errors;
};

Converted Convert(const std::string& input, std::size_t piece = 1 << 16, CsvOptions options = {}) {
  StringSource in(input, piece);
  StringSink out, errors;
  const int status = ConvertCsv(in, "log", out, errors, options);
  return {status, out.Text(), errors.Text()};
}

struct Case {
  const char* why;
  std::string input;
  int status;
  std::string rows;    // after the output's header
  std::string errors;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.why; }

class Inputs : public ::testing::TestWithParam<Case> {};

TEST_P(Inputs, GiveTheseRowsAndMessagesInAnyPieces) {
  const Case& c = GetParam();
  for (std::size_t piece : {std::size_t{1} << 16, std::size_t{1}, std::size_t{7}}) {
    const Converted got = Convert(c.input, piece);
    EXPECT_EQ(got.status, c.status) << "pieces of " << piece;
    EXPECT_EQ(got.out, kHeader + c.rows) << "pieces of " << piece;
    EXPECT_EQ(got.errors, c.errors) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Inputs,
    ::testing::Values(
        Case{"a header of names", "heading,speed,wind_dir,_ws\n90,6,45,12\n", 0, kRow90, ""},
        Case{"a first row of data", "90,6,45,12\n", 0, kRow90, ""},
        Case{"NaN is a number word, not a name", "NaN,NaN,NaN,NaN\n90,6,45,12\n", 1, kRow90,
             "log:1: value 1 is not a number: \"NaN\"\n"},
        Case{"inf and Infinity too", "heading,inf,Infinity,x\n", 1, "",
             "log:1: value 1 is not a number: \"heading\"\n"},
        Case{"dashes are no header", "--,--,--,--\n", 1, "",
             "log:1: value 1 is not a number: \"--\"\n"},
        Case{"quoted numbers are no header", "\"90\",\"6\",\"45\",\"12\"\n", 1, "",
             "log:1: value 1 is not a number: \"\\\"90\\\"\"\n"},
        Case{"semicolons are not separators", "90;6;45;12\n90;6;45;12\n", 1, "",
             "log:1: expected 4 values, found 1\nlog:2: expected 4 values, found 1\n"},
        Case{"a UTF-8 byte order mark", "\xEF\xBB\xBFheading,speed,wind,ws\n90,6,45,12\n", 0,
             kRow90, ""},
        Case{"a byte order mark before data", "\xEF\xBB\xBF" "90,6,45,12\n", 0, kRow90, ""},
        Case{"CR LF, runs of CRs and no last line end", "90,6,45,12\r\n90,6,45,12\r\r\r\n90,6,45,12",
             0, std::string(kRow90) + kRow90 + kRow90, ""},
        Case{"CR alone, and a run of CRs with no LF", "90,6,45,12\r90,6,45,12\r\r90,6,45,12\r", 0,
             std::string(kRow90) + kRow90 + kRow90, ""},
        Case{"a header and no rows is said", "heading,speed,wind,ws\n# nothing logged\n", 0, "",
             "log: no rows: nothing to compute\n"},
        Case{"blank lines and comments", "\n# a log\n  \t\n90,6,45,12\n", 0, kRow90, ""},
        Case{"UTF-16 is not text", std::string("\xFF\xFEh\0e\0a\0d\0\n\0", 12), 2, "",
             "log: not a text file\n"},
        Case{"a NUL byte further on", std::string("90,6,45,12\n1,2\0,3,4\n90,6,45,12\n", 31), 1,
             std::string(kRow90) + kRow90, "log:2: contains a NUL byte\n"},
        Case{"control characters are escaped", "90,\x1b[31m6,45,12\n", 1, "",
             "log:1: value 2 is not a number: \"\\x1b[31m6\"\n"},
        Case{"bytes outside ASCII are escaped", "90,6\xC2\xB0,45,12\n", 1, "",
             "log:1: value 2 is not a number: \"6\\xc2\\xb0\"\n"},
        Case{"a long field is cut", "90," + std::string(100, '7') + "x,45,12\n", 1, "",
             "log:1: value 2 is not a number: \"" + std::string(40, '7') + "...\"\n"},
        Case{"a fifth field, counted", "1,2,3,4,5\n", 1, "", "log:1: expected 4 values, found 5\n"},
        Case{"true_angle stays above -180 when printed", "180,0,0.04,10\n", 0,
             "180.0,0.00,0.0,10.00,0.0,10.00,180.0\n", ""}));

TEST(LongLines, AreReportedAndSkippedWithTheLineCountKept) {
  std::string line;
  while (line.size() <= kMaxLineLength) line += "1,";
  line += "1";
  const Converted got = Convert("90,6,45,12\n" + line + "\n90,6,45,12\n" + line);
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, std::string(kHeader) + kRow90 + kRow90);
  EXPECT_EQ(got.errors, "log:2: line too long\nlog:4: line too long\n");
}

TEST(LongLines, TheLimitItselfIsAllowed) {
  const std::string atLimit = "90,6,45," + std::string(kMaxLineLength - 8, 'x');
  EXPECT_EQ(Convert(atLimit + "\n", 1000).errors, "log:1: value 4 is not a number: \"" +
                                                       std::string(40, 'x') + "...\"\n");
  EXPECT_EQ(Convert(atLimit + "x\n", 1000).errors, "log:1: line too long\n");
}

// The limit is the MiB the command's documentation gives.
TEST(LongLines, TheLimitIsAMiB) {
  const std::string mib = "90,6,45," + std::string((std::size_t{1} << 20) - 8, 'x');
  EXPECT_EQ(Convert(mib + "\n", 1000).errors.find("line too long"), std::string::npos);
  EXPECT_EQ(Convert(mib + "x\n", 1000).errors, "log:1: line too long\n");
}

// A sink that fails after a number of bytes, as a full disk does.
class FailingSink : public qws::tool::Sink {
 public:
  explicit FailingSink(std::size_t room) : room_(room) {}
  bool Write(std::string_view bytes) override {
    if (failed_ || bytes.size() > room_) return !(failed_ = true);
    room_ -= bytes.size();
    return true;
  }
  bool Flush() override { return !failed_; }
  bool Failed() const override { return failed_; }
  std::string Reason() const override { return "No space left on device"; }

 private:
  std::size_t room_;
  bool failed_ = false;
};

// A source that counts what it has handed out.
class CountingSource : public StringSource {
 public:
  using StringSource::StringSource;
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    const std::ptrdiff_t got = StringSource::Read(buffer, size);
    taken += static_cast<std::size_t>(got > 0 ? got : 0);
    return got;
  }
  std::size_t taken = 0;
};

TEST(OutputFailure, StopsTheReadingAndFailsTheRun) {
  std::string log;
  for (int i = 0; i < 200000; ++i) log += "90,6,45,12\n";
  CountingSource in(log);
  FailingSink out(100000);
  StringSink errors;
  EXPECT_EQ(ConvertCsv(in, "log", out, errors, {}), qws::tool::kFailure);
  EXPECT_LT(in.taken, log.size() / 4);  // stopped soon after the failure
  EXPECT_EQ(errors.Text(), "");  // the caller says it, once
}

// A live stream: each piece of input that ends a line is written out before the next one
// is read.
class RowByRow : public qws::tool::Source {
 public:
  explicit RowByRow(const StringSink& out) : out_(out) {}
  std::ptrdiff_t Read(char* buffer, std::size_t) override {
    seen.push_back(out_.Text());
    if (reads_ == 2) return 0;
    const std::string row = "90,6,45,12\n";
    row.copy(buffer, row.size());
    ++reads_;
    return static_cast<std::ptrdiff_t>(row.size());
  }
  std::string Reason() const override { return ""; }
  std::vector<std::string> seen;

 private:
  const StringSink& out_;
  int reads_ = 0;
};

TEST(LiveStreams, EachRowIsWrittenBeforeTheNextReadOnlyWhenLive) {
  for (bool live : {true, false}) {
    StringSink out, errors;
    RowByRow in(out);
    CsvOptions options;
    options.live = live;
    EXPECT_EQ(ConvertCsv(in, "log", out, errors, options), 0);
    ASSERT_EQ(in.seen.size(), 3u);
    EXPECT_EQ(in.seen[1], live ? std::string(kHeader) + kRow90 : "");
    EXPECT_EQ(in.seen[2], live ? std::string(kHeader) + kRow90 + kRow90 : "");
    EXPECT_EQ(out.Text(), std::string(kHeader) + kRow90 + kRow90);
  }
}

}  // namespace
