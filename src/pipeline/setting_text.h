// Settings written as text, read one way by every face: the command's options, Python's
// keywords and the picture command's options.
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_SETTING_TEXT_H
#define QUELVARWINDSPEED_SRC_PIPELINE_SETTING_TEXT_H

#include <string_view>

#include "decimal/number_field.h"
#include "pipeline/settings.h"

namespace qw {

// A magnetic variation in degrees east: "-1.3", "1.3E" or "1.3W" (a sign and a letter
// together are refused), within the setting's range. False for anything else.
inline bool ReadVariationText(std::string_view text, double& degrees) {
  double sign = 1;
  std::string_view number = text;
  if (!number.empty() && (number.back() == 'E' || number.back() == 'W')) {
    sign = number.back() == 'W' ? -1 : 1;
    number.remove_suffix(1);
    if (!number.empty() && (number.front() == '-' || number.front() == '+')) return false;
  }
  double value;
  if (!qws::ReadWholeNumber(number, value) || !RangeOf(Setting::kVariation).Holds(value)) {
    return false;
  }
  degrees = sign * value;
  return true;
}

// What a face says of a variation ReadVariationText refused, after the text quoted.
constexpr std::string_view kVariationWords = "degrees east (negative west, or with E or W)";

}  // namespace qw

#endif
