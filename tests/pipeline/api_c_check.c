/* The pipeline's header is C: compiled as C99 here, a function using its types linked into
 * the C API's test. */
#include "quelvarwind_pipeline.h"

double qw_api_c_check(void);
double qw_api_c_check(void) {
  qw_settings s = qw_settings_default();
  qw_answer a;
  a.damped_water.speed = s.max_age;
  return a.damped_water.speed + (double)QW_CAUSES;
}
