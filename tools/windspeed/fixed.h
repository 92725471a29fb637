// Doubles printed with a fixed number of decimals, correctly rounded (exact halves to
// even), independent of the C locale: what printf's "%.*f" gives, at a fraction of its cost.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_FIXED_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_FIXED_H

#include <cstddef>

namespace qws::tool {

constexpr int kMaxDecimals = 9;
// Enough for any double in fixed notation with kMaxDecimals decimals.
constexpr std::size_t kMaxFixedDoubleLength = 330;

// Writes value with decimals (0 to kMaxDecimals) decimals; "nan", "inf" or "-inf" for
// those. Returns the length written; no terminator.
std::size_t WriteFixed(double value, int decimals, char* out) noexcept;

}  // namespace qws::tool

#endif
