// What the page asks of the library besides the command itself: what kind of log a file is,
// where its tacks and gybes are, and which kernel the array forms run on.
#include <string_view>
#include <vector>

#include "calibrate/calibrate.h"
#include "numeric/wind_lanes.h"
#include "logs/log_kind.h"

extern "C" {

int qwweb_looks_like_nmea(const char* head, unsigned long size) {
  return qw::LooksLikeNmea(std::string_view(head, size)) ? 1 : 0;
}

unsigned long qwweb_kind_head() { return qw::kLogKindHead; }

// "simd128" in the build with WebAssembly's vectors, "scalar" in the other.
const char* qwweb_kernel() { return qw::BestWindLanes().name; }

// The tacks and gybes of n readings (times in seconds, true wind angles in degrees, NaN
// where none), as the calibration finds them: their times into `at` and 1 for a tack, 0
// for a gybe into `tack`, at most `room` of them. Returns how many there are.
unsigned long qwweb_manoeuvres(const double* seconds, const double* angle, unsigned long n,
                               double steady, double* at, int* tack, unsigned long room) {
  const std::vector<double> t(seconds, seconds + n), a(angle, angle + n);
  unsigned long count = 0;
  for (const auto& [when, turn] : qw::FindManoeuvres(t, a, steady)) {
    if (turn == qw::Turn::kRounding) continue;
    if (count < room) {
      at[count] = when;
      tack[count] = turn == qw::Turn::kTack ? 1 : 0;
    }
    ++count;
  }
  return count;
}

}  // extern "C"
