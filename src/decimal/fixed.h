// Doubles printed with a fixed number of decimals, correctly rounded (exact halves to
// even), independent of the C locale: what printf's "%.*f" gives, at a fraction of its cost.
#ifndef QUELVARWINDSPEED_SRC_DECIMAL_FIXED_H
#define QUELVARWINDSPEED_SRC_DECIMAL_FIXED_H

#include <cstddef>
#include <string>

namespace qws {

constexpr int kMaxDecimals = 9;
// Enough for any double in fixed notation with kMaxDecimals decimals.
constexpr std::size_t kMaxFixedDoubleLength = 330;

// Writes value with decimals (0 to kMaxDecimals) decimals; "nan", "inf" or "-inf" for
// those. Returns the length written; no terminator.
std::size_t WriteFixed(double value, int decimals, char* out) noexcept;

// What a printed value is, for the range it is printed in.
enum class Quantity {
  kAngle,      // off the bow: (-180, 180] as printed (a value that rounds to -180 is 180)
  kDirection,  // [0, 360) as printed (a value that rounds to 360 is 0)
  kSpeed,
};

// Appends value with `decimals` decimals (WriteFixed), in the range of its kind and
// without "-0"; nothing for NaN (a calm has no direction).
void AppendFixed(std::string& out, double value, int decimals, Quantity kind);

}  // namespace qws

#endif
