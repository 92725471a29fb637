// The legacy numbers as 8-bit text: the report beside WindSpeed's, values read strictly, the
// four-column table's rows and how its lines are told apart; and input quoted for a message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "quelvarwind_pipeline.h"
#include "quelvarwindspeed.h"
#include "quelvarwindspeed_rows.h"
#include "support/text.h"

namespace {

std::string ReportText(float a, float b, float c, float d) {
  char out[QWS_REPORT_CAPACITY];
  return std::string(out, qws_report_text(a, b, c, d, out));
}

// The report in 8-bit text is WindSpeed's, unit for unit, for the texts of the same values.
TEST(ReportText, IsWindSpeedsReport) {
  const float big = std::numeric_limits<float>::max();
  struct Case {
    const char* text[4];
    float value[4];
  } cases[] = {
      {{"90", "6", "45", "12"}, {90, 6, 45, 12}},
      {{"0", "20.04", "0", "20.91"}, {0, 20.04f, 0, 20.91f}},
      {{"-10", "12", "-0.0", "0.5"}, {-10, 12, -0.0f, 0.5f}},
      {{"3.4028234663852886e38", "-3.4028234663852886e38", "3.4028234663852886e38",
        "3.4028234663852886e38"},
       {big, -big, big, big}},
  };
  for (const Case& c : cases) {
    const qwtest::Text t0 = qwtest::Utf16(c.text[0]), t1 = qwtest::Utf16(c.text[1]),
                       t2 = qwtest::Utf16(c.text[2]), t3 = qwtest::Utf16(c.text[3]);
    const std::string expected =
        qwtest::Ascii(WindSpeed(t0.c_str(), t1.c_str(), t2.c_str(), t3.c_str()));
    EXPECT_EQ(ReportText(c.value[0], c.value[1], c.value[2], c.value[3]), expected) << c.text[0];
  }
  EXPECT_EQ(ReportText(90, 6, 45, 12).substr(0, 30), "Ship Direction: 90.0 degrees\r\n");
}

TEST(ReadValue, TakesOnlyTextThatIsWhollyANumber) {
  float v = -1;
  EXPECT_EQ(qws_read_value("12.5", 4, &v), 1);
  EXPECT_EQ(v, 12.5f);
  EXPECT_EQ(qws_read_value("1.2e1", 5, &v), 1);
  EXPECT_EQ(v, 12.0f);
  // Rounded once, from the nearest double: 0.1 in single precision.
  EXPECT_EQ(qws_read_value("0.1", 3, &v), 1);
  EXPECT_EQ(v, 0.1f);
  for (const char* bad : {"", " 12", "12 ", "12kn", "12,5", "inf", "nan", "0x1A", "abc"}) {
    v = -1;
    EXPECT_EQ(qws_read_value(bad, std::strlen(bad), &v), 0) << bad;
    EXPECT_EQ(v, -1) << bad;
  }
  // Only `size` bytes are read.
  EXPECT_EQ(qws_read_value("12x", 2, &v), 1);
  EXPECT_EQ(v, 12.0f);
}

TEST(CompassFromRelative, IsInZeroTo360) {
  EXPECT_EQ(qws_compass_from_relative(90, 315), 45.0f);
  EXPECT_EQ(qws_compass_from_relative(10, -20), 350.0f);
  EXPECT_EQ(qws_compass_from_relative(180, 180), 0.0f);
  EXPECT_EQ(qws_compass_from_relative(0, 0), 0.0f);
}

struct LineCase {
  const char* line;
  int first;
  int kind;
  const char* why;  // for a bad row
};

TEST(RowsRead, TellsLinesApart) {
  const LineCase cases[] = {
      {"", 1, QWS_LINE_SKIPPED, ""},
      {" \t\r", 1, QWS_LINE_SKIPPED, ""},
      {"  # heading, speed", 1, QWS_LINE_SKIPPED, ""},
      {"heading,speed,wind,wind_speed", 1, QWS_LINE_HEADER, ""},
      {"heading speed wind _x", 1, QWS_LINE_HEADER, ""},
      // Names after the first line are a bad row, not a header.
      {"heading,speed,wind,wind_speed", 0, QWS_LINE_BAD, "value 1 is not a number: \"heading\""},
      // nan is a number word, not a name: not a header.
      {"nan,speed,wind,wind_speed", 1, QWS_LINE_BAD, "value 1 is not a number: \"nan\""},
      {"90,6,45,12", 1, QWS_LINE_ROW, ""},
      {"90 6\t45 , 12", 0, QWS_LINE_ROW, ""},
      {"90,,45,12", 0, QWS_LINE_BAD, "empty value between separators"},
      {"90,6,45,12,", 0, QWS_LINE_BAD, "empty value between separators"},
      {",90,6,45,12", 0, QWS_LINE_BAD, "empty value between separators"},
      {"90,6,45", 0, QWS_LINE_BAD, "expected 4 values, found 3"},
      {"1 2 3 4 5 6 7", 0, QWS_LINE_BAD, "expected 4 values, found 7"},
      {"90,6,45,12kn", 0, QWS_LINE_BAD, "value 4 is not a number: \"12kn\""},
  };
  for (const LineCase& c : cases) {
    float values[4] = {-1, -1, -1, -1};
    char why[256] = "";
    EXPECT_EQ(qws_rows_read(c.line, std::strlen(c.line), c.first, values, why, sizeof why), c.kind)
        << c.line;
    if (c.kind == QWS_LINE_BAD) {
      EXPECT_STREQ(why, c.why) << c.line;
    }
    if (c.kind == QWS_LINE_ROW) {
      EXPECT_EQ(values[0], 90.0f);
      EXPECT_EQ(values[1], 6.0f);
      EXPECT_EQ(values[2], 45.0f);
      EXPECT_EQ(values[3], 12.0f);
    }
  }
}

TEST(RowsRead, CutsAWhyToItsBuffer) {
  float values[4];
  char why[8];
  EXPECT_EQ(qws_rows_read("1,2,3", 5, 0, values, why, sizeof why), QWS_LINE_BAD);
  EXPECT_STREQ(why, "expecte");  // 7 bytes and the NUL
  EXPECT_EQ(qws_rows_read("1,2,3", 5, 0, values, nullptr, 0), QWS_LINE_BAD);
}

std::string Row(float a, float b, float c, float d, int relative) {
  const float values[4] = {a, b, c, d};
  char out[QWS_ROW_CAPACITY];
  return std::string(out, qws_rows_write(values, relative, out));
}

// The true wind's direction and speed as the report prints them; the angle off the bow from
// them, kept in (-180, 180].
TEST(RowsWrite, AreTheReportsNumbers) {
  EXPECT_EQ(Row(90, 6, 45, 12, 0), "90.0,6.00,45.0,12.00,16.3,8.84,-73.7");
  EXPECT_EQ(Row(90, 6, 315, 12, 1), "90.0,6.00,45.0,12.00,16.3,8.84,-73.7");
  EXPECT_EQ(Row(10, 10, 350, 12, 0), "10.0,10.00,350.0,12.00,297.3,4.30,-72.7");
  const std::string report = ReportText(10, 10, 350, 12);
  EXPECT_NE(report.find("True wind direction:  297.3 degrees"), std::string::npos);
  EXPECT_NE(report.find("True wind speed: 4.30 knots"), std::string::npos);
  // The longest row fits.
  const float big = std::numeric_limits<float>::max();
  EXPECT_LE(Row(-big, -big, -big, -big, 0).size(), std::size_t{QWS_ROW_CAPACITY});
  EXPECT_STREQ(qws_rows_header(),
               "ship_dir,ship_speed,wind_dir,wind_speed,true_dir,true_speed,true_angle");
}

TEST(Quote, EscapesAndCuts) {
  struct Case {
    std::string text, quoted;
  } cases[] = {
      {"", "\"\""},
      {"12kn", "\"12kn\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\x01\x7f\xc3\xa9", 4), "\"\\x01\\x7f\\xc3\\xa9\""},
      {std::string(41, 'x'), "\"" + std::string(40, 'x') + "...\""},
      {std::string(40, 'x'), "\"" + std::string(40, 'x') + "\""},
  };
  for (const Case& c : cases) {
    char out[QW_QUOTED_CAPACITY];
    const std::size_t n = qw_quote(c.text.data(), c.text.size(), out);
    EXPECT_EQ(std::string(out, n), c.quoted);
    EXPECT_EQ(out[n], '\0');
  }
  // The longest: every character escaped.
  const std::string worst(100, '\x01');
  char out[QW_QUOTED_CAPACITY];
  EXPECT_EQ(qw_quote(worst.data(), worst.size(), out), std::size_t{2 + 4 * 40 + 3});
}

}  // namespace
