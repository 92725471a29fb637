// A plausible calibration with every step of the correction chain on, for the benchmarks:
// a vane 2.5 degrees off, its speed 2 % low, a compass with an offset and a deviation
// table, a log 5 % low, heel, leeway, an upwash table and the anemometer 15 m up.
#ifndef QUELVARWINDSPEED_BENCH_EVERY_STEP_H
#define QUELVARWINDSPEED_BENCH_EVERY_STEP_H

#include "quelvarwind.h"

inline qw_corrections EveryStepOn() {
  static const double deviationAt[] = {0, 90, 180, 270}, deviation[] = {2, -1, -3, 1};
  static const double speeds[] = {6, 12, 20}, angles[] = {30, 60, 90, 180};
  static const double upwash[] = {4, 3, 1, 0, 5, 4, 2, 0, 6, 5, 2, 0};
  qw_corrections c;
  qw_corrections_init(&c);
  c.angle_offset = 2.5;
  c.speed_factor = 1.02;
  c.compass_offset = -1;
  c.deviation_at = deviationAt;
  c.deviation = deviation;
  c.n_deviation = 4;
  c.boat_speed_factor = 1.05;
  c.heel_correction = 1;
  c.leeway_k = 10;
  c.leeway_max = 8;
  c.upwash_speeds = speeds;
  c.n_upwash_speeds = 3;
  c.upwash_angles = angles;
  c.n_upwash_angles = 4;
  c.upwash = upwash;
  qw_corrections_height(&c, 15);
  return c;
}

#endif
