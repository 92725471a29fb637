// What the page asks of the library besides the command itself: what kind of log a file is,
// where its tacks and gybes are, and which kernel the array forms run on. The library's
// public C API, under the names and in the shapes the page's worker calls.
#include <vector>

#include "quelvarwind_arrays.h"
#include "quelvarwind_pipeline.h"

extern "C" {

int qwweb_looks_like_nmea(const char* head, unsigned long size) {
  return qw_looks_like_nmea(head, size);
}

unsigned long qwweb_kind_head() { return qw_log_kind_head(); }

// "simd128" in the build with WebAssembly's vectors, "scalar" in the other.
const char* qwweb_kernel() { return qw_kernel_name(qw_kernel_best()); }

// The tacks and gybes of n readings (times in seconds, true wind angles in degrees, NaN
// where none), as the calibration finds them: their times into `at` and 1 for a tack, 0
// for a gybe into `tack`, at most `room` of them. Returns how many there are.
unsigned long qwweb_manoeuvres(const double* seconds, const double* angle, unsigned long n,
                               double steady, double* at, int* tack, unsigned long room) {
  std::vector<double> times(n);
  std::vector<int> tacks(n);
  const unsigned long count = qw_manoeuvres(n, seconds, angle, steady, times.data(), tacks.data());
  for (unsigned long i = 0; i < count && i < room; ++i) {
    at[i] = times[i];
    tack[i] = tacks[i];
  }
  return count;
}

}  // extern "C"
