/* QuelvarWind: the uncertainty of a true wind, propagated from the sensors' own.
 *
 * The true wind over the ground (or over the water) is the apparent wind turned into the
 * earth's frame by the heading, plus the boat's own velocity (its course and speed). Each
 * input has a standard deviation and the inputs' errors may be correlated; to first order
 * the wind's direction and speed then have the standard deviations sqrt(g C g'), where g
 * is the gradient of the direction (or the speed) with respect to the inputs and C their
 * covariance. The linearisation fails where the true wind is within its own uncertainty of
 * zero: its direction is then undetermined, and is given as QW_DIRECTION_SD_UNDETERMINED
 * (the standard deviation of a direction uniform on the circle, 180/sqrt(3) degrees).
 * At a calm (the wind exactly 0) the speed's gradient has no direction: its standard
 * deviation is then sqrt((Wxx + Wyy) / 2), W the covariance of the wind vector's error,
 * the root mean square over all directions of the first-order values nearby.
 *
 * The inputs, in the order of the correlation matrix: 0 heading (degrees), 1 apparent
 * angle off the bow (degrees), 2 apparent speed, 3 course over ground (degrees), 4 the
 * boat's speed (over ground with a course; through the water without one). Speeds in any
 * one unit, the sigmas' absolute parts in the same. */
#ifndef QUELVARWIND_UNCERTAINTY_H
#define QUELVARWIND_UNCERTAINTY_H

#include "quelvarwind.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QW_DIRECTION_SD_UNDETERMINED 103.92304845413264 /* 180 / sqrt(3) */

typedef struct qw_sensor_sigmas {
  double heading;                  /* degrees */
  double apparent_angle;           /* degrees */
  double apparent_speed;           /* absolute part, in the speeds' unit */
  double apparent_speed_fraction;  /* part proportional to the reading (0.02: 2 %) */
  double course;                   /* degrees */
  double boat_speed;               /* absolute part, in the speeds' unit */
  double boat_speed_fraction;      /* part proportional to the speed */
  /* The correlations of the inputs' errors, row by row, 1 on the diagonal; symmetric. */
  double correlation[25];
} qw_sensor_sigmas;

/* Defaults for a research ship (speeds in m/s): a gyro of 0.5 degrees, a sonic anemometer
 * of 2 degrees and 0.1 m/s + 2 %, satellite navigation's course of 1 degree and speed of
 * 0.1 m/s + 0 %, all uncorrelated. The two parts of a speed's sigma add in quadrature. */
QUELVARWIND_API void qw_sensor_sigmas_init(qw_sensor_sigmas* sigmas);

/* The standard deviations of the true wind's FROM direction (degrees) and speed, for n
 * readings. `course` NULL: the boat moves along its heading (the wind over the water, its
 * speed through the water); otherwise the wind over the ground. A reading with a NaN input
 * gives NaN. direction_sd or speed_sd may be NULL. */
QUELVARWIND_API void qw_wind_sigma_n(const qw_sensor_sigmas* sigmas, const double* heading,
                                     const double* apparent_angle, const double* apparent_speed,
                                     const double* course, const double* boat_speed, size_t n,
                                     double* direction_sd, double* speed_sd);

#ifdef __cplusplus
}
#endif

#endif /* QUELVARWIND_UNCERTAINTY_H */
