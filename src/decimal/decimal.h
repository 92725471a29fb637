// Decimal text to binary and back, independent of the C locale and of the platform's C
// library, so every build reads and prints the same digits.
#ifndef QUELVARWINDSPEED_SRC_DECIMAL_DECIMAL_H
#define QUELVARWINDSPEED_SRC_DECIMAL_DECIMAL_H

#include <cstddef>
#include <limits>

namespace qws {

struct ParsedNumber {
  double value;        // correctly rounded; +-inf on overflow, +-0 on underflow
  std::size_t length;  // code units taken, leading white space and sign included; 0: none
};

// Reads the longest leading decimal number of [begin, end), as strtod does in the "C"
// locale but for plain decimal notation only: ASCII white space (space, \t \n \v \f \r)
// skipped, an optional sign, digits with '.' as the point (at least one digit), an
// optional exponent (e or E, optional sign, digits). No "inf", "nan" or hexadecimal.
// Units are compared whole: a UTF-16 unit whose low byte looks like a digit is not one.
// Text that does not start with a number gives {0.0, 0}. Never allocates.
ParsedNumber ParseDecimal(const char* begin, const char* end) noexcept;
ParsedNumber ParseDecimal(const char16_t* begin, const char16_t* end) noexcept;
ParsedNumber ParseDecimal(const wchar_t* begin, const wchar_t* end) noexcept;
// The same for NUL-terminated text.
ParsedNumber ParseDecimal(const char16_t* text) noexcept;
ParsedNumber ParseDecimal(const wchar_t* text) noexcept;

// Longest text FormatFixed writes: sign, 39 integer digits, point, 2 decimals.
constexpr std::size_t kMaxFixedLength = 48;
static_assert(kMaxFixedLength >= 1 + (std::numeric_limits<float>::max_exponent10 + 1) + 1 + 2,
              "room for the sign, the digits of the largest float, the point and 2 decimals");

// Writes value widened to double as printf's "%.*f" does (decimals 1 or 2): correctly
// rounded, exact halves to even, "-" on every negative value (including -0), "nan" for
// every not-a-number, "inf" and "-inf". Returns the length written; no terminator. out
// must hold kMaxFixedLength units.
std::size_t FormatFixed(float value, int decimals, char* out) noexcept;
std::size_t FormatFixed(float value, int decimals, char16_t* out) noexcept;
std::size_t FormatFixed(float value, int decimals, wchar_t* out) noexcept;

}  // namespace qws

#endif
