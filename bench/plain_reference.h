// The plain way to produce the report, kept as the yardstick the library is measured
// against: scratch allocated per text, atof, sprintf into four blocks, and three
// widenings. It prints the same report as WindSpeed on a C library whose printf and atof
// round correctly (glibc), in the "C" locale.
#ifndef QUELVARWINDSPEED_BENCH_PLAIN_REFERENCE_H
#define QUELVARWINDSPEED_BENCH_PLAIN_REFERENCE_H

#include "quelvarwindspeed.h"

const WindSpeedChar* PlainWindSpeed(const WindSpeedChar* shipDirection,
                                    const WindSpeedChar* shipSpeed,
                                    const WindSpeedChar* windDirection,
                                    const WindSpeedChar* windSpeed);

#endif
