// Texts for the tests of the legacy interface: ASCII in, the module's 16-bit units out, and
// back.
#ifndef QUELVARWINDSPEED_TESTS_SUPPORT_TEXT_H
#define QUELVARWINDSPEED_TESTS_SUPPORT_TEXT_H

#include <string>

#include "quelvarwindspeed.h"

namespace qwtest {

using Text = std::basic_string<WindSpeedChar>;

// An ASCII text as the module's units.
inline Text Utf16(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }

// A NUL-terminated text of the module's units as ASCII; anything else shows as '?'.
inline std::string Ascii(const WindSpeedChar* text) {
  std::string out;
  for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

}  // namespace qwtest

#endif
