/*
 * QuelvarWind: true wind, ground wind and apparent wind in double precision.
 *
 * Conventions, for every function:
 * - Directions are degrees clockwise from true north. A boat's heading and course are where
 *   it goes TO; a wind's direction is where it blows FROM.
 * - An angle off the bow is measured clockwise from the heading: 90 is the starboard beam,
 *   -90 (or 270) the port beam. Angles and directions of any range are accepted (-30 is 330,
 *   725 is 5). Results give angles in (-180, 180], negative to port, and directions in
 *   [0, 360).
 * - Speeds may be in any unit, the same for all the speeds of one call; results are in that
 *   unit. A negative boat speed is a boat going astern.
 * - A calm (a wind speed of exactly 0) has no direction: its angle and direction are NaN.
 *   NaN in gives NaN out; infinities give infinities or NaN, never a trap.
 *
 * Every function is pure, thread-safe and allocation-free, and gives the same bits on every
 * platform: the sines, cosines and arc tangents are the library's own, reduced exactly in
 * degrees, so a wind dead ahead, abeam or astern leaves no rounding residue.
 *
 * Accuracy, against exact arithmetic on the same inputs, with S = |boat speed| + |wind
 * speed| and T the resulting wind speed:
 * - speed within 1e-12 * S;
 * - angle and direction within 1e-9 degrees * (1 + S / T).
 * Measured (README, "Accuracy"): speed within 4.4e-16 * S, angle and direction within
 * 4.3e-14 degrees * (1 + S / T), at most 5e-13 degrees. (The legacy report's
 * law of cosines in single precision is off by up to 0.035 degrees * S / T with the boat at
 * 1 kn or more, worst with the wind along the boat's line and T small, 1.2 degrees seen; by
 * more with the boat nearly at rest: README, "Accuracy".)
 *
 * Valid C (C99 and later) and C++.
 */
#ifndef QUELVARWIND_H
#define QUELVARWIND_H

#include <stddef.h>

#if defined(QUELVARWIND_STATIC)
#define QUELVARWIND_API
#elif defined(_WIN32)
#if defined(QUELVARWIND_BUILDING)
#define QUELVARWIND_API __declspec(dllexport)
#else
#define QUELVARWIND_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define QUELVARWIND_API __attribute__((visibility("default")))
#else
#define QUELVARWIND_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qw_wind {
  double angle;     /* off the bow, degrees in (-180, 180], negative to port */
  double direction; /* where it blows FROM, degrees true in [0, 360) */
  double speed;     /* in the unit of the speeds given, >= 0 */
} qw_wind;

/* True wind over the water: the boat moves along its heading at its speed through the
 * water; the apparent wind is given as its angle off the bow (clockwise) and its speed. */
QUELVARWIND_API qw_wind qw_true_wind(double heading, double boat_speed, double apparent_angle,
                                     double apparent_speed);

/* Wind over the ground: the boat moves along its course at its speed over ground; the
 * anemometer is on the heading. angle is the ground wind's direction off the heading. With
 * course equal to heading this is qw_true_wind, bit for bit. */
QUELVARWIND_API qw_wind qw_ground_wind(double heading, double course, double speed_over_ground,
                                       double apparent_angle, double apparent_speed);

/* The apparent wind that a boat with this heading and speed through the water measures in
 * the true wind given (FROM direction, speed): the inverse of qw_true_wind. direction is
 * the apparent wind's FROM direction, degrees true. */
QUELVARWIND_API qw_wind qw_apparent_wind(double heading, double boat_speed,
                                         double true_direction, double true_speed);

/* Array forms: element i of each input array gives out[i], bit for bit as the scalar form
 * does; no allocation. out may not overlap the inputs. */
QUELVARWIND_API void qw_true_wind_n(size_t n, const double* heading, const double* boat_speed,
                                    const double* apparent_angle,
                                    const double* apparent_speed, qw_wind* out);
QUELVARWIND_API void qw_ground_wind_n(size_t n, const double* heading, const double* course,
                                      const double* speed_over_ground,
                                      const double* apparent_angle,
                                      const double* apparent_speed, qw_wind* out);
QUELVARWIND_API void qw_apparent_wind_n(size_t n, const double* heading,
                                        const double* boat_speed, const double* true_direction,
                                        const double* true_speed, qw_wind* out);

/* Damping, as a sailing instrument damps each channel: exponential, with time constant
 * time_constant seconds, over samples at any spacing. Between two samples the input is taken
 * to move in a straight line from the one to the other, and the result is the exact
 * exponential filter of that line (the usual form for unevenly spaced series): a steady
 * input stays exactly itself, and a wind that turns or freshens steadily damps the same at
 * any sample rate. The speed is damped as a number; the angle and the direction each as a
 * unit vector (350 and 10 give 0, never 180).
 * - The first sample, and one more than max_gap seconds after the last, or earlier than it,
 *   starts afresh and is returned as it is. A sample at the same time as the last (4 Hz
 *   rows stamped to the second) is taken as coming after it at the rate measured so far.
 *   A NaN time: the sample is returned as it is and the next starts afresh. max_gap NaN:
 *   no gap starts afresh.
 * - A time constant of 0 (or negative, infinite or NaN) damps nothing.
 * - A speed that is NaN or infinite is no reading: all NaN out, nothing held changes.
 * - An angle or direction that is NaN gives NaN for it (what is held waits for it to come
 *   back within max_gap), except in a calm (speed exactly 0), which keeps the held one.
 * The state is the caller's (on the stack, in a struct): no allocation; one damper per
 * stream of winds. Same bits on every platform. */
typedef struct qw_damper {
  double state_[32]; /* opaque */
} qw_damper;
QUELVARWIND_API void qw_damper_init(qw_damper* damper, double time_constant, double max_gap);
QUELVARWIND_API qw_wind qw_damp(qw_damper* damper, double time, qw_wind wind);

/* The mean of n winds, as research protocols report one over a window, over the readings
 * whose direction and speed are both finite, and the calms (speed exactly 0, whatever their
 * direction, NaN as qw_true_wind gives it): a calm adds nothing to the vector but counts, so
 * three calms and one reading of 8 kn have a mean speed of 2.
 * - direction: the FROM direction of the vector mean (each reading weighted by its speed), in
 *   [0, 360); NaN when the vector mean is 0;
 * - speed: the scalar mean of the speeds; vector_speed: the vector mean's speed;
 * - direction_sd: Yamartino's estimate of the standard deviation of the direction, degrees,
 *   from the unit vectors (unweighted) of the readings that have a direction; 0 for one,
 *   NaN for none;
 * - count: how many readings counted, calms too. None: count 0 and NaN for the rest. */
typedef struct qw_mean {
  double direction, speed, vector_speed, direction_sd;
  size_t count;
} qw_mean;
QUELVARWIND_API qw_mean qw_mean_wind(const double* direction, const double* speed, size_t n);

/* The correction chain: the boat's sensors as they are, corrected in this order before the
 * true wind, each step off unless set (degrees and one speed unit as everywhere; heel
 * positive with the starboard rail down):
 * 1. the vane: AWA = AWA measured - angle_offset, AWS = AWS measured * speed_factor;
 * 2. the compass: heading = compass + compass_offset + deviation(compass), the deviation
 *    linearly interpolated round the circle from the table (deviation_at[i] compass headings
 *    in increasing order in [0, 360), deviation[i] degrees); then the variation;
 * 3. the boat speed: STW = STW measured * boat_speed_factor;
 * 4. heel (heel_correction nonzero): the vane tilts with the mast and sees cos(heel) of the
 *    wind's athwartships part: y = AWS sin AWA / cos(heel), x = AWS cos AWA;
 * 5. upwash: AWA -= u(TWS, |AWA|) * sign(AWA), u bilinear in the table (upwash[i * n_angles
 *    + j] at upwash_speeds[i], upwash_angles[j], both increasing), held at its speeds'
 *    edges; none at 0 and 180 degrees: below the first angle it tapers linearly to none at
 *    0, above the last to none at 180, a column at 0 or 180 counts as none, and the angle
 *    is never turned across the bow or the stern. TWS is the true wind speed worked out
 *    without this step: over the water, or with a NaN boat speed over the ground (course
 *    and speed over ground); where neither is a number the step is not applied;
 * 6. leeway: leeway_k * heel / STW^2 degrees (heel in degrees, STW in knots: give knots
 *    where leeway_k is set), to the side the boat heels to, within leeway_max, 0 below
 *    leeway_min_speed; the boat moves through the water along heading + leeway at
 *    STW / cos(leeway);
 * 7. the true wind over the water and over the ground from the corrected values;
 * 8. height (height > 0, metres): the true wind speeds also at 10 m by the logarithmic
 *    profile, U10 = U ln(10 / z0) / ln(height / z0), z0 = 0.0002 m (the open sea).
 * Each step works on what the steps before it give, never on a later one's: the results
 * show the order of 1, 4 and 5 (the heel divides the offset wind; the upwash is read at
 * the heeled angle and the TWS from it), of 3 before 5 and 6 (both take the corrected STW)
 * and of 5 before 6 (the upwash's TWS has no leeway in it). Step 2 reads only the heading,
 * and only steps 5 (its TWS over the ground) and 7 read its result: where among 1 to 6 it
 * is worked out shows in no result (the library works it out after 6).
 * A heel beyond QW_HEEL_LIMIT degrees either way, where a step needs the heel, is not one a
 * boat sails with: the reading is refused (its winds NaN, bit 4 of not_applied set).
 * The tables are the caller's (pointers and lengths): nothing is allocated. */
#define QW_HEEL_LIMIT 70.0 /* degrees: the largest heel the correction chain takes */

typedef struct qw_corrections {
  double angle_offset, speed_factor;  /* the vane: 0 and 1 */
  double compass_offset;              /* degrees: 0 */
  const double* deviation_at;         /* the deviation table: compass headings, */
  const double* deviation;            /* and the deviation at each */
  size_t n_deviation;                 /* 0: none */
  double boat_speed_factor;           /* 1 */
  int heel_correction;                /* 0: off */
  double leeway_k, leeway_max, leeway_min_speed; /* 0 (off), 90, 0 */
  const double* upwash_speeds;        /* true wind speeds of the table's rows */
  size_t n_upwash_speeds;
  const double* upwash_angles;        /* apparent angles (0-180) of its columns */
  size_t n_upwash_angles;
  const double* upwash;               /* n_upwash_speeds * n_upwash_angles degrees; NULL: off */
  double height;                      /* metres above the water: 0, no 10 m speeds */
  double height_factor;               /* U10 / U for that height, as qw_corrections_height
                                         sets it; 0: worked out on every call */
} qw_corrections;

/* Every step off: the corrected functions then give the plain ones' bits. */
QUELVARWIND_API void qw_corrections_init(qw_corrections* corrections);
/* The anemometer's height (metres; 0 for none), and the profile's factor for it worked out
 * once instead of on every call: the same bits either way. */
QUELVARWIND_API void qw_corrections_height(qw_corrections* corrections, double height);

/* One reading as the sensors give it. NaN where a sensor has none: a step that needs it
 * (heel for 4 and 6) is then not applied, and qw_corrected says so. */
typedef struct qw_reading {
  double heading;        /* the compass's (or gyro's) reading, degrees */
  double variation;      /* degrees east to add after the compass steps; 0 for a true heading */
  double boat_speed;     /* through the water, as the log reads it */
  double course, speed_over_ground; /* over ground, for the ground wind */
  double apparent_angle, apparent_speed; /* as the vane and cups read them */
  double heel, pitch;    /* degrees */
} qw_reading;

typedef struct qw_corrected {
  qw_wind water, ground;  /* the true wind over the water and over the ground */
  double apparent_angle, apparent_speed; /* the apparent wind after steps 1, 4 and 5 */
  double heading;         /* true, after step 2 and the variation */
  double boat_speed;      /* after step 3 */
  double leeway;          /* degrees, positive to starboard; 0 when off */
  double water_speed_10m, ground_speed_10m; /* step 8; NaN without a height */
  unsigned not_applied;   /* steps set but not applied for want of an input: bit 4 heel,
                             bit 5 upwash, bit 6 leeway (1 << step) */
} qw_corrected;

/* The true wind over the water and over the ground through the correction chain. */
QUELVARWIND_API qw_corrected qw_solve_corrected(const qw_corrections* corrections,
                                                const qw_reading* reading);

/* The library's version, for example "1.1.0". */
QUELVARWIND_API const char* qw_version(void);

#ifdef __cplusplus
}
#endif

#endif /* QUELVARWIND_H */
