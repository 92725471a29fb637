// The array forms' kernels, one for each instruction set this build has, and the one the
// processor it runs on is given.
#ifndef QUELVARWINDSPEED_SRC_NUMERIC_WIND_LANES_H
#define QUELVARWINDSPEED_SRC_NUMERIC_WIND_LANES_H

#include <stddef.h>

#include "quelvarwind.h"

namespace qw {

struct WindLanes {
  const char* name;  // "scalar", "sse2", "avx2", "avx512", "simd128", "neon"
  int lanes;         // readings a vector holds
  int block;         // readings a turn of the loop works side by side, several vectors'
  bool (*supported)();
  void (*trueWind)(size_t, const double*, const double*, const double*, const double*, qw_wind*);
  void (*groundWind)(size_t, const double*, const double*, const double*, const double*,
                     const double*, qw_wind*);
  void (*apparentWind)(size_t, const double*, const double*, const double*, const double*,
                       qw_wind*);
  // The same winds into three columns (angle, direction, speed) from the inputs in the
  // order of the functions above.
  void (*trueColumns)(size_t, const double* const*, double* const*);
  void (*groundColumns)(size_t, const double* const*, double* const*);
  void (*apparentColumns)(size_t, const double* const*, double* const*);
};

// Every kernel built in, the baseline first; the count in *count.
const WindLanes* AllWindLanes(size_t* count) noexcept;

// The widest kernel the processor runs, chosen at the first call.
const WindLanes& BestWindLanes() noexcept;

}  // namespace qw

#endif
