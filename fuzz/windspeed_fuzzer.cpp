// Fuzzes WindSpeed with any four UTF-16 texts and checks every report it returns: seven
// lines, each ended by CR LF, with the fixed wording, and values that are numbers, "nan",
// "inf" or "-inf"; the echoed values are the texts as the library reads them.
//
// The input's bytes are taken in pairs as UTF-16 code units; a zero unit ends a text.
// Missing texts are empty. Every fourth run passes a null pointer for one text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quelvarwindspeed.h"
#include "decimal/decimal.h"
#include "report/report.h"

namespace {

using Text = std::basic_string<WindSpeedChar>;

[[noreturn]] void Fail(const char* what, const std::string& report) {
  std::fprintf(stderr, "check failed: %s\nreport:\n%s\n", what, report.c_str());
  std::abort();
}

std::string Narrow(const WindSpeedChar* text) {
  std::string out;
  for (; *text != 0; ++text) {
    if (*text >= 0x80) Fail("non-ASCII unit in the report", out);
    out += static_cast<char>(*text);
  }
  return out;
}

std::string Expected(float value, int decimals) {
  char digits[qws::kMaxFixedLength];
  return std::string(digits, qws::FormatFixed(value, decimals, digits));
}

bool IsValue(const std::string& v, int decimals) {
  if (v == "nan" || v == "inf" || v == "-inf") return true;
  std::size_t i = v[0] == '-' ? 1 : 0;
  const std::size_t point = v.find('.');
  if (point == std::string::npos || point == i || v.size() - point - 1 != static_cast<std::size_t>(decimals)) return false;
  for (; i < v.size(); ++i) {
    if (i != point && (v[i] < '0' || v[i] > '9')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Text> texts(4);
  std::size_t which = 0;
  for (std::size_t i = 0; i + 1 < size && which < 4; i += 2) {
    const auto unit = static_cast<WindSpeedChar>(data[i] | (data[i + 1] << 8));
    if (unit == 0) {
      ++which;
    } else {
      texts[which] += unit;
    }
  }
  const WindSpeedChar* arguments[4];
  for (int i = 0; i < 4; ++i) arguments[i] = texts[static_cast<std::size_t>(i)].c_str();
  if (size % 4 == 3) arguments[size % 16 / 4] = nullptr;

  const std::string report = Narrow(WindSpeed(arguments[0], arguments[1], arguments[2], arguments[3]));

  static const char* const kLabels[7] = {"Ship Direction: ", "Ship Speed: ", "Wind Direction: ",
                                         "Wind Speed: ", "", "True wind direction:  ",
                                         "True wind speed: "};
  static const char* const kUnits[7] = {" degrees", " knots", " degrees", " knots", "",
                                        " degrees", " knots"};
  static const int kDecimals[7] = {qws::kDirectionDecimals, qws::kSpeedDecimals,
                                   qws::kDirectionDecimals, qws::kSpeedDecimals, 0,
                                   qws::kDirectionDecimals, qws::kSpeedDecimals};
  std::size_t at = 0;
  for (int line = 0; line < 7; ++line) {
    const std::size_t end = report.find("\r\n", at);
    if (end == std::string::npos) Fail("fewer than seven CR LF lines", report);
    const std::string text = report.substr(at, end - at);
    at = end + 2;
    if (line == 4) {
      if (!text.empty()) Fail("line 5 is not empty", report);
      continue;
    }
    const std::string label = kLabels[line], unit = kUnits[line];
    if (text.compare(0, label.size(), label) != 0) Fail("wrong label", report);
    if (text.size() < label.size() + unit.size() ||
        text.compare(text.size() - unit.size(), unit.size(), unit) != 0) {
      Fail("wrong unit", report);
    }
    const std::string value = text.substr(label.size(), text.size() - label.size() - unit.size());
    if (!IsValue(value, kDecimals[line])) Fail("value is not a number, nan, inf or -inf", report);
    if (line < 4 && value != Expected(qws::ReadArgument(arguments[line]), kDecimals[line])) {
      Fail("echoed value is not the text as read", report);
    }
  }
  if (at != report.size()) Fail("text after the seventh line", report);
  return 0;
}
