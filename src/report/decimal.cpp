#include "report/decimal.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace qws {
namespace {

// Writes the decimal digits of value.
std::size_t WriteInteger(std::uint64_t value, char* out) noexcept {
  char reversed[20];
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  return count;
}


// ---------------------------------------------------------------------------------------
// Parsing

// A double's exact halfway points have at most 767 significant digits, so digits past
// kKeptDigits only matter as "something nonzero follows": one sticky '1' stands for them.
constexpr std::size_t kKeptDigits = 800;
constexpr std::int64_t kExponentLimit = 1000000000;  // far past any finite double

template <typename Unit>
std::uint32_t CodeOf(Unit unit) noexcept {
  if constexpr (sizeof(Unit) == 1) {
    return static_cast<unsigned char>(unit);
  } else {
    return static_cast<std::uint32_t>(unit);
  }
}

bool IsSpace(std::uint32_t c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(std::uint32_t c) noexcept { return c >= '0' && c <= '9'; }

std::int64_t Saturate(std::int64_t v) noexcept {
  if (v > kExponentLimit) return kExponentLimit;
  if (v < -kExponentLimit) return -kExponentLimit;
  return v;
}

template <typename Unit>
ParsedNumber ParseDecimalUnits(const Unit* begin, const Unit* end) noexcept {
  const Unit* p = begin;
  auto peek = [&]() -> std::uint32_t { return p < end ? CodeOf(*p) : 0u; };

  while (IsSpace(peek())) ++p;
  bool negative = false;
  if (peek() == '+' || peek() == '-') {
    negative = peek() == '-';
    ++p;
  }

  // The significant digits (leading zeros dropped) in "d.ddd...e<exponent>" form, where
  // exponent is the power of ten of the first significant digit.
  char buffer[kKeptDigits + 32];
  std::size_t kept = 0;
  bool sticky = false;
  std::int64_t integerDigits = 0;  // significant digits before the point
  std::int64_t zerosAfterPoint = 0;  // fraction zeros before the first significant digit
  bool anyDigit = false;
  auto take = [&](char digit) {
    if (kept < kKeptDigits) {
      buffer[kept == 0 ? 0 : kept + 1] = digit;  // position 1 is left for the point
      ++kept;
    } else if (digit != '0') {
      sticky = true;
    }
  };

  while (IsDigit(peek())) {
    anyDigit = true;
    const char digit = static_cast<char>(peek());
    if (kept > 0 || digit != '0') {
      take(digit);
      if (integerDigits < kExponentLimit) ++integerDigits;
    }
    ++p;
  }
  if (peek() == '.') {
    const Unit* point = p;
    ++p;
    bool fractionDigit = false;
    while (IsDigit(peek())) {
      fractionDigit = true;
      const char digit = static_cast<char>(peek());
      if (kept > 0 || digit != '0') {
        take(digit);
      } else if (zerosAfterPoint < kExponentLimit) {
        ++zerosAfterPoint;
      }
      ++p;
    }
    anyDigit = anyDigit || fractionDigit;
    if (!anyDigit) p = point;  // a lone "." is not a number
  }
  if (!anyDigit) return ParsedNumber{0.0, 0};

  std::int64_t exponent = 0;
  if (peek() == 'e' || peek() == 'E') {
    const Unit* mark = p;
    ++p;
    bool exponentNegative = false;
    if (peek() == '+' || peek() == '-') {
      exponentNegative = peek() == '-';
      ++p;
    }
    if (!IsDigit(peek())) {
      p = mark;  // "1e" or "1e+" ends before the 'e'
    } else {
      while (IsDigit(peek())) {
        exponent = Saturate(exponent * 10 + static_cast<std::int64_t>(peek() - '0'));
        ++p;
      }
      if (exponentNegative) exponent = -exponent;
    }
  }
  const std::size_t length = static_cast<std::size_t>(p - begin);

  double value = 0.0;
  if (kept > 0) {
    const std::int64_t leading = integerDigits > 0 ? integerDigits - 1 : -(zerosAfterPoint + 1);
    const std::int64_t magnitude = Saturate(leading + exponent);
    buffer[1] = '.';
    std::size_t size = kept == 1 ? 1 : kept + 1;
    if (sticky) buffer[size++] = '1';  // only after kKeptDigits digits, so after the point
    buffer[size++] = 'e';
    if (magnitude < 0) buffer[size++] = '-';
    size += WriteInteger(static_cast<std::uint64_t>(magnitude < 0 ? -magnitude : magnitude),
                         buffer + size);
    const std::from_chars_result read =
        std::from_chars(buffer, buffer + size, value, std::chars_format::scientific);
    if (read.ec == std::errc::result_out_of_range) {
      value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  }
  return ParsedNumber{negative ? -value : value, length};
}

// ---------------------------------------------------------------------------------------
// Formatting

constexpr std::uint32_t kPowersOfTen[] = {1, 10, 100};

// Writes the decimal digits of the 128-bit integer held in limbs (least significant first).
std::size_t WriteWideInteger(std::uint32_t limbs[4], char* out) noexcept {
  char reversed[40];
  std::size_t count = 0;
  bool nonzero = true;
  while (nonzero) {
    // Divide by 10^9, keep the remainder as nine digits.
    std::uint64_t remainder = 0;
    nonzero = false;
    for (int i = 3; i >= 0; --i) {
      const std::uint64_t current = (remainder << 32) | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(current / 1000000000u);
      remainder = current % 1000000000u;
      nonzero = nonzero || limbs[i] != 0;
    }
    for (int d = 0; d < 9 && (nonzero || remainder != 0 || d == 0); ++d) {
      reversed[count++] = static_cast<char>('0' + remainder % 10);
      remainder /= 10;
    }
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  return count;
}

}  // namespace

ParsedNumber ParseDecimal(const char* begin, const char* end) noexcept {
  return ParseDecimalUnits(begin, end);
}
ParsedNumber ParseDecimal(const char16_t* begin, const char16_t* end) noexcept {
  return ParseDecimalUnits(begin, end);
}
ParsedNumber ParseDecimal(const wchar_t* begin, const wchar_t* end) noexcept {
  return ParseDecimalUnits(begin, end);
}

std::size_t FormatFixed(float value, int decimals, char* out) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xFFu;
  const std::uint32_t fraction = bits & 0x7FFFFFu;

  if (biased == 0xFFu) {
    if (fraction != 0) {
      std::memcpy(out, "nan", 3);
      return 3;
    }
    if (negative) {
      std::memcpy(out, "-inf", 4);
      return 4;
    }
    std::memcpy(out, "inf", 3);
    return 3;
  }

  std::size_t size = 0;
  if (negative) out[size++] = '-';

  // value = significand * 2^exponent exactly.
  const std::uint32_t significand = biased == 0 ? fraction : (fraction | 0x800000u);
  const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  const std::uint32_t scale = kPowersOfTen[decimals];

  if (exponent >= 0) {
    // An integer of up to 128 bits: significand << exponent, then ".0" or ".00".
    std::uint32_t limbs[4] = {0, 0, 0, 0};
    const int word = exponent / 32;
    const int shift = exponent % 32;
    const std::uint64_t shifted = static_cast<std::uint64_t>(significand) << shift;
    limbs[word] = static_cast<std::uint32_t>(shifted);
    if (word + 1 < 4) limbs[word + 1] = static_cast<std::uint32_t>(shifted >> 32);
    size += WriteWideInteger(limbs, out + size);
    out[size++] = '.';
    for (int i = 0; i < decimals; ++i) out[size++] = '0';
    return size;
  }

  // value * 10^decimals = scaled / 2^k with scaled < 2^31; round to nearest, ties to even.
  const std::uint64_t scaled = static_cast<std::uint64_t>(significand) * scale;
  const int k = -exponent;
  std::uint64_t rounded = 0;
  if (k < 32) {
    rounded = scaled >> k;
    const std::uint64_t remainder = scaled & ((std::uint64_t{1} << k) - 1);
    const std::uint64_t half = std::uint64_t{1} << (k - 1);
    if (remainder > half || (remainder == half && (rounded & 1u) != 0)) ++rounded;
  }  // else scaled < 2^31 <= 2^(k-1): below one half, rounds to 0

  size += WriteInteger(rounded / scale, out + size);
  out[size++] = '.';
  std::uint64_t rest = rounded % scale;
  for (int i = decimals - 1; i >= 0; --i) {
    out[size + static_cast<std::size_t>(i)] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  return size + static_cast<std::size_t>(decimals);
}

}  // namespace qws
