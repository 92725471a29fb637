// Reading and printing decimal numbers, independent of the C library.
#include "decimal/decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <system_error>

namespace {

using qws::FormatFixed;
using qws::ParseDecimal;

// Equality treats 0.0 and -0.0 as the same; their bit patterns differ, so comparing these catches
// a lost sign.
std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Widens one char to one unit, which is right for ASCII text only and keeps the expected length
// the same in both forms.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The length counts all characters consumed, leading white space and sign included: seven blanks
// and "12.5" make 11. Where no number can be read, both value and length are 0.
struct ParseCase {
  const char* text;
  double value;
  std::size_t length;
};

// GoogleTest finds this by argument-dependent lookup and shows the text of a failing case instead
// of the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// Every case as 8-bit text and as UTF-16, and the value checked by bit pattern (sign of
// zero included).
TEST_P(ParseTable, ReadsTheLeadingNumber) {
  const ParseCase& c = GetParam();
  const std::string narrow = c.text;
  // The parser is given a begin and an end pointer, so the range and not a terminating zero bounds
  // the text.
  const qws::ParsedNumber n = ParseDecimal(narrow.data(), narrow.data() + narrow.size());
  EXPECT_EQ(Bits(n.value), Bits(c.value)) << '"' << c.text << "\" read as " << n.value;
  EXPECT_EQ(n.length, c.length) << c.text;
  const std::u16string wide = Widen(narrow);
  const qws::ParsedNumber w = ParseDecimal(wide.data(), wide.data() + wide.size());
  EXPECT_EQ(Bits(w.value), Bits(c.value)) << c.text;
  EXPECT_EQ(w.length, c.length) << c.text;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The expected lengths fix where reading stops. An exponent without digits is given back, so "1e+"
// consumes only the "1", and "0x1A" is a zero followed by other text. Overflow gives infinity and
// underflow a zero, both with the sign kept and the whole number consumed. 16777217 is 2^24 + 1,
// which a float cannot hold, so a value passed through float on the way would fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTable,
    ::testing::Values(
        ParseCase{"90", 90.0, 2}, ParseCase{"  \t\n\v\f\r12.5", 12.5, 11},
        ParseCase{"+7", 7.0, 2}, ParseCase{"-3.25", -3.25, 5}, ParseCase{"12kn", 12.0, 2},
        ParseCase{"12,5", 12.0, 2}, ParseCase{"", 0.0, 0}, ParseCase{"abc", 0.0, 0},
        ParseCase{".", 0.0, 0}, ParseCase{"-", 0.0, 0}, ParseCase{"+.5", 0.5, 3},
        ParseCase{"5.", 5.0, 2}, ParseCase{"-.e1", 0.0, 0}, ParseCase{"1e3", 1000.0, 3},
        ParseCase{"1e", 1.0, 1}, ParseCase{"1e+", 1.0, 1}, ParseCase{"1E-2x", 0.01, 4},
        ParseCase{"- 1", 0.0, 0}, ParseCase{"inf", 0.0, 0}, ParseCase{"nan", 0.0, 0},
        ParseCase{"infinity", 0.0, 0}, ParseCase{"0x1A", 0.0, 1}, ParseCase{"-0", -0.0, 2},
        ParseCase{"1e39", 1e39, 4}, ParseCase{"1e400", kInf, 5}, ParseCase{"-1e400", -kInf, 6},
        ParseCase{"1e-400", 0.0, 6}, ParseCase{"-1e-400", -0.0, 7},
        ParseCase{"1e99999999999999999999999", kInf, 25},
        ParseCase{"1.7976931348623157e308", 1.7976931348623157e308, 22},
        ParseCase{"4.9406564584124654e-324", 4.9406564584124654e-324, 23},
        ParseCase{"0.000000000000000000000000000001e30", 1.0, 35},
        ParseCase{"16777217.0000000001", 16777217.0, 19},
        ParseCase{"9007199254740993", 9007199254740992.0, 16},  // halfway: to even
        ParseCase{"0000000000000000000000000000000000045.9", 45.9, 39},
        // Where the common part of the scan hands over to the rest.
        ParseCase{"1.2.3", 1.2, 3}, ParseCase{"1234567890123456789.5", 1234567890123456789.5, 21},
        ParseCase{"123456789012345678.95", 123456789012345678.95, 21},
        ParseCase{"0.0000000000000000000000001", 1e-25, 27}, ParseCase{"0.000e5", 0.0, 7},
        ParseCase{"-0.000e5", -0.0, 8}));

TEST(ParseDecimal, DigitsPastEightHundredStillDecideAHalfway) {
  // 2^53 + 1 is halfway between two doubles; a nonzero digit 900 places later rounds up.
  std::string text = "9007199254740993." + std::string(900, '0') + "1";
  qws::ParsedNumber n = ParseDecimal(text.data(), text.data() + text.size());
  EXPECT_EQ(n.value, 9007199254740994.0);
  EXPECT_EQ(n.length, text.size());
  // The same halfway value, now with the zeros before the point and cancelled by the exponent. No
  // nonzero digit follows, so the tie is exact and goes to the even neighbour, 9007199254740992.
  text = "9007199254740993" + std::string(900, '0') + "e-900";
  n = ParseDecimal(text.data(), text.data() + text.size());
  EXPECT_EQ(n.value, 9007199254740992.0);
}

TEST(ParseDecimal, LongRunsOfZerosMoveTheExponent) {
  // The 1 stands at decimal place 1001, so the value is 10^(1005 - 1001) = 10000, though 1e1005
  // alone is far past double's range.
  const std::string small = "0." + std::string(1000, '0') + "1e1005";
  EXPECT_EQ(ParseDecimal(small.data(), small.data() + small.size()).value, 10000.0);
  // 10^400 overflows by itself, but with e-398 the value is 100. Range may be judged only after
  // digits and exponent are combined.
  const std::string large = "1" + std::string(400, '0') + "e-398";
  EXPECT_EQ(ParseDecimal(large.data(), large.data() + large.size()).value, 100.0);
  const std::string huge = "1" + std::string(400, '0');
  EXPECT_EQ(ParseDecimal(huge.data(), huge.data() + huge.size()).value, kInf);
}

// Over a billion digits: the digit counts and the exponent are added exactly, not each
// stopped at a billion. A gigabyte of text, so only natively on a 64-bit build without a
// sanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
TEST(ParseDecimal, MoreThanABillionDigitsStillReadExactly) {
  // QWS_TEST_DIVISOR comes from the build and also shortens the random loops below; a value above
  // 1 marks a build where this much text would take too long.
  if (sizeof(void*) < 8 || QWS_TEST_DIVISOR > 1 || kSanitized) {
    GTEST_SKIP() << "needs a gigabyte, natively";
  }
  // 1000000600 zeros less 1000000500 leave 10^100. If both counts stopped at a billion they would
  // cancel and give 1.
  const std::size_t zeros = 1000000600;
  std::string text = "1" + std::string(zeros, '0') + "e-1000000500";
  EXPECT_EQ(ParseDecimal(text.data(), text.data() + text.size()).value, 1e100);
  // The opposite direction: the 1 stands at decimal place 1000000601, so e1000000605 leaves 10^4.
  // The same string is refilled so that two such texts are not needed at once.
  text.assign("0.");
  text.append(zeros, '0');
  text.append("1e1000000605");
  EXPECT_EQ(ParseDecimal(text.data(), text.data() + text.size()).value, 1e4);
}

// Random decimal texts of every shape (leading zeros, long runs of digits either side of
// the point, exponents near the ends of double's range) against the standard library's own
// correctly rounded reading of the whole text.
TEST(ParseDecimal, RandomTextsMatchTheStandardLibrary) {
  // The fixed seed and the plain modulo below give the same texts on every platform, which the
  // standard library's distributions do not promise.
  std::mt19937_64 random(20261222);
  auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  for (int i = 0; i < 300000 / QWS_TEST_DIVISOR; ++i) {
    std::string text = below(2) != 0 ? "-" : "";
    text.append(below(4), '0');
    // One text in five may have up to 29 digits on this side of the point, more than 64 bits can
    // hold; the others have at most three.
    const unsigned whole = below(5) == 0 ? below(30) : below(4);
    const unsigned fraction = below(5) == 0 ? below(30) : below(4);
    for (unsigned d = 0; d < whole; ++d) text += static_cast<char>('0' + below(10));
    if (fraction > 0 || below(3) == 0) text += '.';
    for (unsigned d = 0; d < fraction; ++d) text += static_cast<char>('0' + below(10));
    // Both digit counts can be 0, leaving "", "-" or "-.", which from_chars would refuse. The
    // added 7 makes the text a number.
    if (text.find_first_of("0123456789") == std::string::npos) text += '7';
    if (below(3) == 0) text += "e" + std::to_string(static_cast<int>(below(700)) - 350);
    double want = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), want);
    // from_chars leaves want unchanged here and does not tell overflow from underflow. The
    // exponent's sign does: with at most 33 digits before the point and 29 after it, only a
    // negative exponent can underflow and only a positive one overflow. The minus is applied
    // afterwards so that -0.0 is expected too.
    if (r.ec == std::errc::result_out_of_range) {
      want = text.find("e-") != std::string::npos ? 0.0 : kInf;
      if (text[0] == '-') want = -want;
    }
    const qws::ParsedNumber n = ParseDecimal(text.data(), text.data() + text.size());
    ASSERT_EQ(Bits(n.value), Bits(want)) << text;
    ASSERT_EQ(n.length, text.size()) << text;
  }
}

TEST(ParseDecimal, UnitsAreComparedWhole) {
  // Fullwidth one, a unit whose low byte is '1', no-break space, em space, a lone surrogate.
  for (char16_t lead : {u'\xFF11', u'\x0131', u'\x00A0', u'\x2003', u'\xD800', u'\xDC31'}) {
    // The odd unit comes first, so nothing may be consumed. Cutting 0x0131 or 0xDC31 down to its
    // low byte would make it '1' and read 112.
    const std::u16string text = std::u16string(1, lead) + u"12";
    const qws::ParsedNumber n = ParseDecimal(text.data(), text.data() + text.size());
    EXPECT_EQ(n.value, 0.0) << static_cast<unsigned>(lead);
    EXPECT_EQ(n.length, 0u);
  }
  // The low byte of 0x0135 is '5', so a reader that narrowed the units would return 125.
  const std::u16string tail = u"12\x0135";  // stops at the non-ASCII unit
  EXPECT_EQ(ParseDecimal(tail.data(), tail.data() + tail.size()).value, 12.0);
}

// ---------------------------------------------------------------------------------------

std::string Fixed(float value, int decimals) {
  // kMaxFixedLength must cover the longest finite float, whose whole part has 39 digits. The
  // return value marks the end of the text, so no terminating zero is needed.
  char buffer[qws::kMaxFixedLength];
  return std::string(buffer, FormatFixed(value, decimals, buffer));
}

// The reference text. Widening a float to double is exact, so printf rounds the very value
// FormatFixed is given. The longest result, a sign, 39 digits, the point and two decimals, fits in
// 64 characters.
std::string Printf(float value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, static_cast<double>(value));
  return buffer;
}

struct FormatCase {
  float value;
  const char* one;  // "%.1f"
  const char* two;  // "%.2f"
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.one; }

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

// Both precisions are checked from one value, because each must round the stored float itself.
// Rounding the two-decimal text again would turn 0.35f into 0.4 where 0.3 is right.
TEST_P(FormatTable, PrintsAsPrintfDoes) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(Fixed(c.value, 1), c.one);
  EXPECT_EQ(Fixed(c.value, 2), c.two);
}

// Negative values that round to zero keep their minus, as in printf. Both signs of NaN are
// expected as plain "nan", whereas C libraries may print "-nan", so these texts are written out
// here and not taken from snprintf.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTable,
    ::testing::Values(
        FormatCase{0.0f, "0.0", "0.00"}, FormatCase{-0.0f, "-0.0", "-0.00"},
        FormatCase{-0.01f, "-0.0", "-0.01"},
        FormatCase{0.25f, "0.2", "0.25"},    // exact half: to even
        FormatCase{0.75f, "0.8", "0.75"},    // exact half: to even
        FormatCase{0.125f, "0.1", "0.12"},   // exact half at two decimals
        FormatCase{0.375f, "0.4", "0.38"},
        FormatCase{0.05f, "0.1", "0.05"},    // 0.0500000007: just above the half
        FormatCase{0.15f, "0.2", "0.15"},    // 0.150000006
        FormatCase{0.35f, "0.3", "0.35"},    // 0.349999994
        FormatCase{359.95f, "360.0", "359.95"}, FormatCase{8.84f, "8.8", "8.84"},
        FormatCase{9.995f, "10.0", "9.99"},  // 9.99499989
        FormatCase{16777216.0f, "16777216.0", "16777216.00"},
        FormatCase{1e10f, "10000000000.0", "10000000000.00"},
        FormatCase{std::numeric_limits<float>::max(),
                   "340282346638528859811704183484516925440.0",
                   "340282346638528859811704183484516925440.00"},
        FormatCase{-std::numeric_limits<float>::max(),
                   "-340282346638528859811704183484516925440.0",
                   "-340282346638528859811704183484516925440.00"},
        FormatCase{std::numeric_limits<float>::denorm_min(), "0.0", "0.00"},
        FormatCase{-std::numeric_limits<float>::denorm_min(), "-0.0", "-0.00"},
        FormatCase{std::numeric_limits<float>::infinity(), "inf", "inf"},
        FormatCase{-std::numeric_limits<float>::infinity(), "-inf", "-inf"},
        FormatCase{std::numeric_limits<float>::quiet_NaN(), "nan", "nan"},
        FormatCase{-std::numeric_limits<float>::quiet_NaN(), "nan", "nan"}));

TEST(FormatFixed, MatchesPrintfOnRandomFloatsOfEveryMagnitude) {
  std::mt19937 random(7);
  for (int i = 0; i < 300000 / QWS_TEST_DIVISOR; ++i) {
    // Using random bits as a float spreads the values evenly over the exponents, so subnormal and
    // huge numbers turn up as well; values drawn evenly from a range would almost never be tiny.
    const std::uint32_t bits = static_cast<std::uint32_t>(random());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaNs are left to the table above, since their printf text can vary between C
    // libraries.
    if (!std::isfinite(value)) continue;
    // The bits are printed in hex so that the exact failing float can be rebuilt.
    ASSERT_EQ(Fixed(value, 1), Printf(value, 1)) << std::hex << bits;
    ASSERT_EQ(Fixed(value, 2), Printf(value, 2)) << std::hex << bits;
  }
}

}  // namespace
