// Which heading a calibration rests on (include/quelvarwind_pipeline.h): the true one, or,
// with none anywhere, the magnetic compass's.
#include <cmath>

#include "quelvarwind_pipeline.h"

extern "C" int qw_calibrate_heading(size_t n, const double* heading, const double* magnetic,
                                    size_t* left_out) {
  bool anyTrue = false, anyMagnetic = false;
  size_t only = 0;  // readings with a magnetic heading and no true one
  for (size_t i = 0; i < n; ++i) {
    const bool isTrue = !std::isnan(heading[i]), isMagnetic = !std::isnan(magnetic[i]);
    anyTrue = anyTrue || isTrue;
    anyMagnetic = anyMagnetic || isMagnetic;
    if (!isTrue && isMagnetic) ++only;
  }
  if (left_out != nullptr) *left_out = anyTrue ? only : 0;
  return !anyTrue && anyMagnetic ? 1 : 0;
}
