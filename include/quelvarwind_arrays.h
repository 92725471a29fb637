/*
 * QuelvarWind's array kernels as a binding drives them: the winds over arrays of any
 * strides (NumPy's ufunc loops, a typed array of records), the kernel chosen among those
 * this processor runs, a damper run along arrays, and the speed units' table.
 *
 * Every kernel gives the same bits as the scalar functions of quelvarwind.h. Valid C (C99
 * and later) and C++.
 */
#ifndef QUELVARWIND_ARRAYS_H
#define QUELVARWIND_ARRAYS_H

#include <stddef.h>

#include "quelvarwind.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kernels this build has, the baseline ("scalar") first, and whether this processor
 * runs each; NULL past the end. qw_kernel_best: the widest it runs. */
QUELVARWIND_API const char* qw_kernel_name(size_t kernel);
QUELVARWIND_API int qw_kernel_supported(size_t kernel);
QUELVARWIND_API size_t qw_kernel_best(void);

/* Which wind: the true wind (heading, boat speed, apparent angle, apparent speed), the wind
 * over the ground (heading, course, speed over ground, apparent angle, apparent speed), the
 * apparent wind (heading, boat speed, true direction, true speed). */
typedef enum qw_winds { QW_WINDS_TRUE, QW_WINDS_GROUND, QW_WINDS_APPARENT } qw_winds;

/* `n` readings through `kernel` (one this processor runs): `args` the inputs (4, or 5 for
 * the ground wind) and then the angle, direction and speed outputs, each a pointer to its
 * first double, `steps` the bytes from one reading to the next in each, as NumPy's ufunc
 * loops hand them over. Contiguous arrays go through the kernel straight, others a chunk
 * or a reading at a time: the bits are the same. */
QUELVARWIND_API void qw_winds_strided(int which, size_t kernel, size_t n, char* const* args,
                                      const ptrdiff_t* steps);

/* A damper (qw_damper_init's settings) run along arrays of samples of one length. */
QUELVARWIND_API void qw_damp_n(double time_constant, double max_gap, size_t n,
                               const double* time, const double* angle, const double* direction,
                               const double* speed, double* out_angle, double* out_direction,
                               double* out_speed);

/* The speed units every face converts by: the name ("kn", "m/s", "km/h", "mph") of unit
 * `n` and its metres per second; NULL past the end. */
QUELVARWIND_API const char* qw_speed_unit(size_t n, double* metres_per_second);

#ifdef __cplusplus
}
#endif

#endif
