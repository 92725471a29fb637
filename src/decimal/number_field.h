// A field of a log or a sentence read as a number: the whole field, nothing before or after.
#ifndef QUELVARWINDSPEED_SRC_DECIMAL_NUMBER_FIELD_H
#define QUELVARWINDSPEED_SRC_DECIMAL_NUMBER_FIELD_H

#include <string_view>

namespace qws {

// Text that is wholly one decimal number (no leading or trailing characters, white space
// included), read as the nearest double.
bool ReadWholeNumber(std::string_view text, double& value) noexcept;

}  // namespace qws

#endif
