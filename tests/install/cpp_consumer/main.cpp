// A program of someone else's, built against the installed library with find_package.
#include <quelvarwind.h>
#include <quelvarwindspeed.h>

#include <cstdio>
#include <string>

// Gets the same wind from the text report and from the numeric function, and exits with 1 at the
// first unexpected result.
int main() {
  const std::u16string report = WindSpeed(u"90", u"6", u"45", u"12");
  const std::u16string expected =
      u"Ship Direction: 90.0 degrees\r\nShip Speed: 6.00 knots\r\n"
      u"Wind Direction: 45.0 degrees\r\nWind Speed: 12.00 knots\r\n\r\n"
      u"True wind direction:  16.3 degrees\r\nTrue wind speed: 8.84 knots\r\n";
  if (report != expected) {
    std::fputs("unexpected report\n", stderr);
    return 1;
  }
  // The report was given the wind as direction 45; here it is an angle from the bow, 45 - 90 =
  // -45.
  const qw_wind w = qw_true_wind(90.0, 6.0, -45.0, 12.0);
  // Written as a negated range so that a NaN fails too.
  if (!(w.speed > 8.8 && w.speed < 8.9 && w.direction > 16.3 && w.direction < 16.4)) {
    std::fputs("unexpected true wind\n", stderr);
    return 1;
  }
  std::puts("C++ consumer: report and true wind as expected");
  return 0;
}
