// The seven-line true-wind report.
#ifndef QUELVARWINDSPEED_SRC_REPORT_REPORT_H
#define QUELVARWINDSPEED_SRC_REPORT_REPORT_H

#include <cstddef>

#include "quelvarwindspeed.h"
#include "quelvarwindspeed_rows.h"

namespace qws {

// Directions print with one decimal, speeds with two: in the report, and wherever the
// command prints the legacy numbers or takes that precision by default.
constexpr int kDirectionDecimals = 1;
constexpr int kSpeedDecimals = 2;

// Units of the per-thread result buffer, terminator included. The longest report (every
// value at the extreme of single precision) takes 406.
constexpr std::size_t kResultCapacity = QWS_REPORT_CAPACITY;

// Reads one argument: a null pointer or text with no leading number gives 0; the number
// is read in double and rounded once to single.
float ReadArgument(const WindSpeedChar* text) noexcept;

// Writes the report for the four values read and returns its length (no terminator is
// written). out must hold kResultCapacity units.
std::size_t WriteReport(float shipDirection, float shipSpeed, float windDirection,
                        float windSpeed, WindSpeedChar* out) noexcept;

}  // namespace qws

#endif
