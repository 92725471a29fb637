/* A plain C99 program built against the installed library through pkg-config: it shows
 * the public header is valid C. */
#include <quelvarwindspeed.h>

#include <stdio.h>
#include <string.h>

static const char kExpected[] =
    "Ship Direction: 90.0 degrees\r\nShip Speed: 6.00 knots\r\n"
    "Wind Direction: 45.0 degrees\r\nWind Speed: 12.00 knots\r\n\r\n"
    "True wind direction:  16.3 degrees\r\nTrue wind speed: 8.84 knots\r\n";

int main(void) {
  const WindSpeedChar ship[] = {'9', '0', 0}, speed[] = {'6', 0};
  const WindSpeedChar wind[] = {'4', '5', 0}, windSpeed[] = {'1', '2', 0};
  const WindSpeedChar* report = WindSpeed(ship, speed, wind, windSpeed);
  char narrow[512];
  size_t n = 0;
  while (report[n] != 0 && n + 1 < sizeof narrow) {
    narrow[n] = (char)report[n];
    ++n;
  }
  narrow[n] = '\0';
  if (strcmp(narrow, kExpected) != 0) {
    fprintf(stderr, "unexpected report:\n%s", narrow);
    return 1;
  }
  puts("C consumer: report as expected");
  return 0;
}
