#include "decimal/fixed.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace qws {
namespace {

constexpr std::uint64_t kPowersOfTen[kMaxDecimals + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The fast path takes values below this, whose scaled and rounded value fits 64 bits.
constexpr double kFastLimit = 1e9;

// A 128-bit unsigned integer as two halves, for the exact product of a 53-bit significand
// and a power of ten below 2^30.
struct Wide {
  std::uint64_t high, low;
};

Wide Multiply(std::uint64_t significand, std::uint64_t power) noexcept {
  const std::uint64_t a = (significand >> 32) * power;          // below 2^51
  const std::uint64_t b = (significand & 0xFFFFFFFFu) * power;  // below 2^62
  const std::uint64_t low = (a << 32) + b;
  const std::uint64_t carry = low < b ? 1 : 0;
  return Wide{(a >> 32) + carry, low};
}

// x >> shift, for shift in [1, 127].
Wide ShiftRight(Wide x, int shift) noexcept {
  if (shift >= 64) return Wide{0, x.high >> (shift - 64)};
  return Wide{x.high >> shift, (x.low >> shift) | (x.high << (64 - shift))};
}

bool Less(Wide a, Wide b) noexcept { return a.high < b.high || (a.high == b.high && a.low < b.low); }
bool Equal(Wide a, Wide b) noexcept { return a.high == b.high && a.low == b.low; }

// The low `shift` bits of x, for shift in [1, 127].
Wide LowBits(Wide x, int shift) noexcept {
  if (shift >= 64) {
    const std::uint64_t mask = shift == 64 ? 0 : (std::uint64_t{1} << (shift - 64)) - 1;
    return Wide{x.high & mask, x.low};
  }
  return Wide{0, x.low & ((std::uint64_t{1} << shift) - 1)};
}

Wide Half(int shift) noexcept {  // 2^(shift - 1)
  if (shift - 1 >= 64) return Wide{std::uint64_t{1} << (shift - 65), 0};
  return Wide{0, std::uint64_t{1} << (shift - 1)};
}

}  // namespace

std::size_t WriteFixed(double value, int decimals, char* out) noexcept {
  if (!(std::fabs(value) < kFastLimit)) {  // large, infinite or NaN: the library's own
    if (std::isnan(value)) {
      std::memcpy(out, "nan", 3);
      return 3;
    }
#if defined(__EMSCRIPTEN__)
    // Emscripten's C++ library has no floating-point to_chars; its C library's printf
    // (musl's, in the "C" locale there) writes the exact decimal expansion, rounded alike.
    char text[kMaxFixedDoubleLength + 1];
    const int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::memcpy(out, text, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
#else
    const std::to_chars_result r = std::to_chars(out, out + kMaxFixedDoubleLength, value,
                                                 std::chars_format::fixed, decimals);
    return static_cast<std::size_t>(r.ptr - out);
#endif
  }
  // value = significand * 2^exponent exactly, then value * 10^decimals rounded to an
  // integer: exact in 128 bits, ties to even.
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent;
  if (biased == 0) {
    exponent = 1 - 1075;  // subnormal
  } else {
    significand |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  std::uint64_t scaled = 0;
  const Wide product = Multiply(significand, kPowersOfTen[decimals]);
  if (exponent >= 0) {  // only below 2^53 here: an integer, times 10^decimals, below 2^64
    scaled = product.low << exponent;
  } else if (-exponent <= 127) {
    const int shift = -exponent;
    const Wide whole = ShiftRight(product, shift);
    const Wide rest = LowBits(product, shift);
    scaled = whole.low;
    const Wide half = Half(shift);
    if (Less(half, rest) || (Equal(rest, half) && (scaled & 1) != 0)) ++scaled;
  }  // else below 2^-74 times 10^9: rounds to 0

  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + scaled % 10);
    scaled /= 10;
  } while (scaled != 0);
  while (count <= static_cast<std::size_t>(decimals)) digits[count++] = '0';  // "0.05"
  std::size_t n = 0;
  if (negative) out[n++] = '-';
  for (std::size_t i = count; i-- > 0;) {
    out[n++] = digits[i];
    if (i == static_cast<std::size_t>(decimals) && decimals > 0) out[n++] = '.';
  }
  return n;
}

void AppendFixed(std::string& out, double value, int decimals, Quantity kind) {
  if (std::isnan(value)) return;
  char buffer[kMaxFixedDoubleLength];
  std::string_view text(buffer, WriteFixed(value, decimals, buffer));
  auto zerosFrom = [&](std::size_t at) {
    return text.find_first_not_of("0.", at) == std::string_view::npos;
  };
  if (text.size() > 1 && text[0] == '-' && zerosFrom(1)) text.remove_prefix(1);  // -0.0
  if (kind == Quantity::kAngle && text.substr(0, 4) == "-180" && zerosFrom(4)) {
    text.remove_prefix(1);
  }
  if (kind == Quantity::kDirection && text.substr(0, 3) == "360" && zerosFrom(3)) {
    out += '0';
    text.remove_prefix(3);
  }
  out.append(text.data(), text.size());
}

}  // namespace qws
