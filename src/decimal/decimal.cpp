#include "decimal/decimal.h"

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace qws {
namespace {

// "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes value in decimal into the count units it needs; returns count.
template <typename Unit>
std::size_t WriteUint32(std::uint32_t value, Unit* out) noexcept {
  std::size_t count = value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : 4;
  for (std::uint32_t bound = 10000; count < 10 && value >= bound; bound *= 10) ++count;
  Unit* p = out + count;
  while (value >= 100) {
    const std::uint32_t pair = (value % 100) * 2;
    value /= 100;
    *--p = static_cast<Unit>(kDigitPairs[pair + 1]);
    *--p = static_cast<Unit>(kDigitPairs[pair]);
  }
  if (value >= 10) {
    *--p = static_cast<Unit>(kDigitPairs[value * 2 + 1]);
    *--p = static_cast<Unit>(kDigitPairs[value * 2]);
  } else {
    *--p = static_cast<Unit>('0' + value);
  }
  return count;
}

// ---------------------------------------------------------------------------------------
// Parsing

// A double's exact halfway points have at most 767 significant digits, so digits past
// kKeptDigits only matter as "something nonzero follows": one sticky '1' stands for them.
constexpr std::size_t kKeptDigits = 800;
constexpr std::int64_t kExponentLimit = 1000000000;  // far past any finite double
// A written exponent stops growing here: still far past any finite double once the digit
// counts (no text holds 2^61 digits) are added to it, and the sum cannot overflow.
constexpr std::int64_t kWrittenExponentLimit = std::int64_t{1} << 61;

// The powers of ten that double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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

// Code that long or odd numbers alone need: kept out of the way of the common path.
#if defined(__GNUC__)
#define QWS_COLD __attribute__((noinline, cold))
#else
#define QWS_COLD
#endif

// The digits the fast conversion takes: an integer of up to 19 digits fits 64 bits.
constexpr std::size_t kFastDigits = 19;

// What the scan of a decimal number found, for the exact conversion: where its digits
// are (the point may lie among them) and the written exponent. The sign stays with the
// scan, and the common case never needs the record: the scan's first kFastDigits digits,
// as an integer, are its value.
template <typename Unit>
struct DecimalRecord {
  const Unit* digits = nullptr;     // the first digit, leading zeros included
  const Unit* digitsEnd = nullptr;  // past the last digit
  std::int64_t exponent = 0;        // the written exponent, held within kWrittenExponentLimit
};

// The unit at p as a code, 0 at the end: for NUL-terminated text (kTerminated) the NUL
// ends it, otherwise end does.
template <bool kTerminated, typename Unit>
std::uint32_t CodeAt(const Unit* p, const Unit* end) noexcept {
  if constexpr (kTerminated) {
    static_cast<void>(end);
    return CodeOf(*p);
  } else {
    return p < end ? CodeOf(*p) : 0u;
  }
}

// Exact conversion of any number of digits, reading them from the record's span: the
// first kKeptDigits significant digits (and a sticky '1' for any nonzero digit past them)
// in "d.ddd...e<magnitude>" form, read by the standard library's correctly rounded
// from_chars.
template <typename Unit>
QWS_COLD double ConvertLongDecimal(const DecimalRecord<Unit>& r) noexcept {
  char buffer[kKeptDigits + 32];
  std::size_t kept = 0, size = 0;
  std::int64_t integerDigits = 0;    // significant digits before the point
  std::int64_t zerosAfterPoint = 0;  // fraction zeros before the first significant digit
  bool afterPoint = false, sticky = false;
  for (const Unit* p = r.digits; p < r.digitsEnd; ++p) {
    const std::uint32_t c = CodeOf(*p);
    if (!IsDigit(c)) {
      afterPoint = true;  // the point
      continue;
    }
    if (kept == 0 && c == '0') {  // a leading zero
      if (afterPoint) ++zerosAfterPoint;
      continue;
    }
    if (!afterPoint) ++integerDigits;
    if (kept < kKeptDigits) {
      buffer[size++] = static_cast<char>(c);
      if (kept++ == 0) buffer[size++] = '.';
    } else if (c != '0') {
      sticky = true;
    }
  }
  if (kept == 0) return 0.0;
  if (sticky) buffer[size++] = '1';  // only after kKeptDigits digits, so after the point
  if (kept == 1) --size;             // "d" rather than "d."
  buffer[size++] = 'e';
  const std::int64_t leading = integerDigits > 0 ? integerDigits - 1 : -(zerosAfterPoint + 1);
  const std::int64_t magnitude = Saturate(leading + r.exponent);
  if (magnitude < 0) buffer[size++] = '-';
  // |magnitude| is held within kExponentLimit, so it fits 32 bits.
  size += WriteUint32(static_cast<std::uint32_t>(magnitude < 0 ? -magnitude : magnitude),
                      buffer + size);
  double value = 0.0;
#if defined(__EMSCRIPTEN__)
  // Emscripten's C++ library has no floating-point from_chars; its C library's strtod
  // (musl's, always in the "C" locale there) is correctly rounded as well.
  buffer[size] = '\0';
  errno = 0;
  value = std::strtod(buffer, nullptr);
  if (errno == ERANGE) value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
#else
  const std::from_chars_result read =
      std::from_chars(buffer, buffer + size, value, std::chars_format::scientific);
  if (read.ec == std::errc::result_out_of_range) {
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
#endif
  return value;
}

// The scan's rarer rest, from where its common part stopped (every character is still
// read once): more digits than kFastDigits, a point after them, an exponent; then the
// exact conversion of the record. pointSeen says whether the point was already passed.
template <bool kTerminated, typename Unit>
QWS_COLD ParsedNumber FinishDecimal(DecimalRecord<Unit> r, const Unit* begin, const Unit* p,
                                    const Unit* end, bool pointSeen, bool negative) noexcept {
  auto peek = [&] { return CodeAt<kTerminated>(p, end); };
  while (IsDigit(peek())) ++p;
  if (!pointSeen && peek() == '.') {
    ++p;
    while (IsDigit(peek())) ++p;
  }
  r.digitsEnd = p;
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
      for (std::uint32_t c; IsDigit(c = peek()); ++p) {
        const std::int64_t digit = static_cast<std::int64_t>(c - '0');
        r.exponent = r.exponent > (kWrittenExponentLimit - digit) / 10
                         ? kWrittenExponentLimit
                         : r.exponent * 10 + digit;
      }
      if (exponentNegative) r.exponent = -r.exponent;
    }
  }
  const double value = ConvertLongDecimal(r);
  return ParsedNumber{negative ? -value : value, static_cast<std::size_t>(p - begin)};
}

// Reads [begin, end), or with kTerminated up to the terminating NUL: a NUL ends a number
// anyway, so the text's length need not be known first. One scan fills the record: its
// common part takes up to kFastDigits digits with a point among them, and nearly every
// reading ends there, converted at once (an integer below 2^53 divided by a power of ten
// up to 10^22, both exact in double, so the one rounding of the quotient is the correct
// one); anything longer, or with an exponent, goes on in FinishDecimal.
template <bool kTerminated, typename Unit>
ParsedNumber ParseDecimalUnits(const Unit* begin, const Unit* end) noexcept {
  const Unit* p = begin;
  auto peek = [&] { return CodeAt<kTerminated>(p, end); };

  while (IsSpace(peek())) ++p;
  bool negative = false;
  if (peek() == '+' || peek() == '-') {
    negative = peek() == '-';
    ++p;
  }
  DecimalRecord<Unit> r;
  r.digits = p;
  std::uint64_t whole = 0;
  std::size_t count = 0;
  for (std::uint32_t c; count < kFastDigits && IsDigit(c = peek()); ++p, ++count) {
    whole = whole * 10 + (c - '0');
  }
  const std::size_t integerCount = count;
  bool pointSeen = false;
  if (count < kFastDigits && peek() == '.') {
    const Unit* const point = p;
    ++p;
    pointSeen = true;
    for (std::uint32_t c; count < kFastDigits && IsDigit(c = peek()); ++p, ++count) {
      whole = whole * 10 + (c - '0');
    }
    if (count == 0) {  // a lone "." is not a number
      p = point;
      return ParsedNumber{0.0, 0};
    }
  } else if (count == 0) {
    return ParsedNumber{0.0, 0};
  }
  const std::uint32_t next = peek();
  if (!IsDigit(next) && next != '.' && (next | 0x20u) != 'e' &&
      whole <= (std::uint64_t{1} << 53)) {
    const double value = static_cast<double>(whole) / kExactPowersOfTen[count - integerCount];
    return ParsedNumber{negative ? -value : value, static_cast<std::size_t>(p - begin)};
  }
  return FinishDecimal<kTerminated>(r, begin, p, end, pointSeen, negative);
}

// ---------------------------------------------------------------------------------------
// Formatting

constexpr std::uint32_t kPowersOfTen[] = {1, 10, 100};

// Writes the decimal digits of the 128-bit integer held in limbs (least significant first).
std::size_t WriteUint128(std::uint32_t limbs[4], char* out) noexcept {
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
  return ParseDecimalUnits<false>(begin, end);
}
ParsedNumber ParseDecimal(const char16_t* begin, const char16_t* end) noexcept {
  return ParseDecimalUnits<false>(begin, end);
}
ParsedNumber ParseDecimal(const wchar_t* begin, const wchar_t* end) noexcept {
  return ParseDecimalUnits<false>(begin, end);
}
ParsedNumber ParseDecimal(const char16_t* text) noexcept {
  return ParseDecimalUnits<true>(text, text);
}
ParsedNumber ParseDecimal(const wchar_t* text) noexcept {
  return ParseDecimalUnits<true>(text, text);
}

namespace {

// The layout of an IEEE 754 single: sign, 8 exponent bits, 23 fraction bits.
constexpr int kFloatFractionBits = std::numeric_limits<float>::digits - 1;  // 23
constexpr std::uint32_t kFloatFractionMask = (std::uint32_t{1} << kFloatFractionBits) - 1;
constexpr std::uint32_t kFloatExponentMask = 0xFFu;  // all ones: infinity or NaN
constexpr int kFloatSignBit = 31;
// value = significand * 2^(biased - kFloatBias) for normal numbers, and
// fraction * 2^kFloatSubnormalExponent for subnormal ones (biased 0).
constexpr int kFloatBias = (std::numeric_limits<float>::max_exponent - 1) + kFloatFractionBits;  // 150
constexpr int kFloatSubnormalExponent = 1 - kFloatBias;  // -149
static_assert(kFloatBias == 150 && kFloatSubnormalExponent == -149, "IEEE 754 single precision");

template <int decimals, typename Unit>
std::size_t FormatFixedUnits(float value, Unit* out) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> kFloatSignBit) != 0;
  const std::uint32_t biased = (bits >> kFloatFractionBits) & kFloatExponentMask;
  const std::uint32_t fraction = bits & kFloatFractionMask;

  if (biased == kFloatExponentMask) {
    const char* text = fraction != 0 ? "nan" : negative ? "-inf" : "inf";
    std::size_t size = 0;
    for (; text[size] != '\0'; ++size) out[size] = static_cast<Unit>(text[size]);
    return size;
  }

  std::size_t size = 0;
  if (negative) out[size++] = '-';

  // value = significand * 2^exponent exactly.
  const std::uint32_t significand =
      biased == 0 ? fraction : (fraction | (std::uint32_t{1} << kFloatFractionBits));
  const int exponent =
      biased == 0 ? kFloatSubnormalExponent : static_cast<int>(biased) - kFloatBias;
  constexpr std::uint32_t scale = kPowersOfTen[decimals];

  if (exponent >= 0) {
    // An integer of up to 128 bits: significand << exponent, then ".0" or ".00".
    std::uint32_t limbs[4] = {0, 0, 0, 0};
    const int word = exponent / 32;
    const int shift = exponent % 32;
    const std::uint64_t shifted = static_cast<std::uint64_t>(significand) << shift;
    limbs[word] = static_cast<std::uint32_t>(shifted);
    if (word + 1 < 4) limbs[word + 1] = static_cast<std::uint32_t>(shifted >> 32);
    char digits[40];
    const std::size_t count = WriteUint128(limbs, digits);
    for (std::size_t i = 0; i < count; ++i) out[size++] = static_cast<Unit>(digits[i]);
    out[size++] = '.';
    for (int i = 0; i < decimals; ++i) out[size++] = '0';
    return size;
  }

  // value * 10^decimals = scaled / 2^k with scaled < 2^31; round to nearest, ties to even.
  const std::uint32_t scaled = significand * scale;
  const int k = -exponent;
  std::uint32_t rounded = 0;
  if (k < 32) {
    rounded = scaled >> k;
    const std::uint32_t remainder = scaled & ((std::uint32_t{1} << k) - 1);
    const std::uint32_t half = std::uint32_t{1} << (k - 1);
    // Without branches: which way a reading rounds is anyone's guess.
    rounded += static_cast<std::uint32_t>(remainder > half) |
               (static_cast<std::uint32_t>(remainder == half) & rounded & 1u);
  }  // else scaled < 2^31 <= 2^(k-1): below one half, rounds to 0

  size += WriteUint32(rounded / scale, out + size);
  out[size++] = '.';
  const std::uint32_t rest = rounded % scale;
  if constexpr (decimals == 2) {
    out[size++] = static_cast<Unit>(kDigitPairs[rest * 2]);
    out[size++] = static_cast<Unit>(kDigitPairs[rest * 2 + 1]);
  } else {
    out[size++] = static_cast<Unit>('0' + rest);
  }
  return size;
}

template <typename Unit>
std::size_t FormatFixedAt(float value, int decimals, Unit* out) noexcept {
  return decimals == 1 ? FormatFixedUnits<1>(value, out) : FormatFixedUnits<2>(value, out);
}

}  // namespace

std::size_t FormatFixed(float value, int decimals, char* out) noexcept {
  return FormatFixedAt(value, decimals, out);
}
std::size_t FormatFixed(float value, int decimals, char16_t* out) noexcept {
  return FormatFixedAt(value, decimals, out);
}
std::size_t FormatFixed(float value, int decimals, wchar_t* out) noexcept {
  return FormatFixedAt(value, decimals, out);
}

}  // namespace qws
