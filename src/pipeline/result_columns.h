// The names of the result columns, written once: the column mode's rows, the window table's
// columns, Python's frames and the page (which reads them through the WebAssembly module)
// all take them from here.
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_RESULT_COLUMNS_H
#define QUELVARWINDSPEED_SRC_PIPELINE_RESULT_COLUMNS_H

#include <cstddef>
#include <string_view>

namespace qw {

enum class ResultColumn : int {
  kTrueAngle,       // the true wind over the water: its angle off the bow
  kTrueDir,         // the direction it blows from, degrees true
  kTrueSpeed,       // its speed
  kTrueSpeed10m,    // its speed at 10 m, with a calibration's height
  kGroundDir,       // the wind over the ground: the direction it blows from
  kGroundSpeed,     // its speed
  kGroundSpeed10m,  // its speed at 10 m
  kApparentAngle,   // the apparent wind as the calibration corrects it: its angle
  kApparentSpeed,   // and its speed
  kCount
};

constexpr std::string_view kResultColumnNames[] = {
    "true_angle",   "true_dir",         "true_speed",     "true_speed_10m", "ground_dir",
    "ground_speed", "ground_speed_10m", "apparent_angle", "apparent_speed"};
static_assert(sizeof kResultColumnNames / sizeof kResultColumnNames[0] ==
                  static_cast<std::size_t>(ResultColumn::kCount),
              "a name for each result column");

constexpr std::string_view NameOf(ResultColumn c) {
  return kResultColumnNames[static_cast<std::size_t>(c)];
}

}  // namespace qw

#endif
