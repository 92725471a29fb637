/*
 * Turns four zero-terminated wide texts into floats, passes them to ComputeTrueWind, and returns a
 * wide report that echoes the inputs before the computed wind. The numbers are printed into narrow
 * blocks first, then widened one after another into a buffer that each thread has for itself. A
 * returned pointer therefore stays readable after the call, but the next call on the same thread
 * overwrites its text.
 */
#include "plain_reference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "legacy/true_wind.h"

namespace {

// Counts units before the terminator; text must not be null, since text[0] is read at once.
std::size_t Length(const WindSpeedChar* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Narrows into fresh scratch of 2 (n + 1) bytes: ASCII as itself, the rest as '?'.
float ReadPlain(const WindSpeedChar* text) {
  const std::size_t n = Length(text);
  char* narrow = static_cast<char*>(std::malloc(2 * (n + 1)));
  narrow[0] = '\0';
  for (std::size_t i = 0; i <= n; ++i) {
    // atof stops at the '?', so a degree sign after 12.5 still reads as 12.5, while a leading
    // non-ASCII unit gives 0.
    narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  }
  const float value = static_cast<float>(std::atof(narrow));
  std::free(narrow);
  return value;
}

// Widens into fresh scratch of n + 1 units, then appends to the result.
void AppendWidened(const char* text, WindSpeedChar* result, std::size_t& used) {
  const std::size_t n = std::strlen(text);
  auto* wide = static_cast<WindSpeedChar*>(std::malloc((n + 1) * sizeof(WindSpeedChar)));
  wide[0] = 0;
  for (std::size_t i = 0; i <= n; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  // The terminator is copied but not counted in used, so the next block overwrites it: after 54
  // units the zero sits at index 54, where the next append starts.
  std::memcpy(result + used, wide, (n + 1) * sizeof(WindSpeedChar));
  used += n;
  std::free(wide);
}

}  // namespace

const WindSpeedChar* PlainWindSpeed(const WindSpeedChar* shipDirection,
                                    const WindSpeedChar* shipSpeed,
                                    const WindSpeedChar* windDirection,
                                    const WindSpeedChar* windSpeed) {
  thread_local WindSpeedChar result[2000];
  const float ds = ReadPlain(shipDirection);
  const float ss = ReadPlain(shipSpeed);
  const float dw = ReadPlain(windDirection);
  const float sw = ReadPlain(windSpeed);
  const qws::TrueWind wind = qws::ComputeTrueWind(ds, ss, dw, sw);

  char ship[1000], windBlock[1000], trueDirection[1000], trueSpeed[1000];
  std::snprintf(ship, sizeof ship, "Ship Direction: %.1f degrees\r\nShip Speed: %.2f knots\r\n",
                static_cast<double>(ds), static_cast<double>(ss));
  std::snprintf(windBlock, sizeof windBlock,
                "Wind Direction: %.1f degrees\r\nWind Speed: %.2f knots\r\n\r\n",
                static_cast<double>(dw), static_cast<double>(sw));
  std::snprintf(trueDirection, sizeof trueDirection, "True wind direction:  %.1f degrees\r\n",
                static_cast<double>(wind.directionDegrees));
  std::snprintf(trueSpeed, sizeof trueSpeed, "True wind speed: %.2f knots\r\n",
                static_cast<double>(wind.speedKnots));
  // strncat adds its zero beyond the count, hence the final - 1.
  std::strncat(trueDirection, trueSpeed, sizeof trueDirection - std::strlen(trueDirection) - 1);

  std::size_t used = 0;
  AppendWidened(ship, result, used);
  AppendWidened(windBlock, result, used);
  AppendWidened(trueDirection, result, used);
  return result;
}
