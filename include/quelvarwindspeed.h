/*
 * QuelvarWindSpeed: the true wind aboard a moving ship.
 *
 *   const WindSpeedChar* WindSpeed(shipDirection, shipSpeed, windDirection, windSpeed);
 *
 * Four NUL-terminated UTF-16 texts in: the ship's direction (degrees true, where it heads
 * TO) and speed (knots), and the direction (degrees true, where the wind comes FROM) and
 * speed (knots) of the wind measured aboard. One NUL-terminated UTF-16 report out, seven
 * lines each ended by CR LF:
 *
 *   Ship Direction: 90.0 degrees
 *   Ship Speed: 6.00 knots
 *   Wind Direction: 45.0 degrees
 *   Wind Speed: 12.00 knots
 *
 *   True wind direction:  16.3 degrees
 *   True wind speed: 8.84 knots
 *
 * The report lives in a buffer of the calling thread, valid until that thread's next call;
 * copy it if you need it longer, and never free it. Every call returns a report: text that
 * does not start with a number reads as 0, and a null pointer reads as an empty text.
 *
 * Valid C (C99 and later) and C++.
 */
#ifndef QUELVARWINDSPEED_H
#define QUELVARWINDSPEED_H

#if defined(_WIN32)
#include <wchar.h>
typedef wchar_t WindSpeedChar; /* 16 bits on Windows */
#elif defined(__cplusplus)
typedef char16_t WindSpeedChar;
#else
#include <stdint.h>
typedef uint_least16_t WindSpeedChar; /* what <uchar.h> calls char16_t */
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define QUELVARWINDSPEED_CALL __stdcall
#else
#define QUELVARWINDSPEED_CALL
#endif

#if defined(QUELVARWINDSPEED_STATIC)
#define QUELVARWINDSPEED_API
#elif defined(_WIN32)
#if defined(QUELVARWINDSPEED_BUILDING)
#define QUELVARWINDSPEED_API /* the module-definition file lists the exports */
#else
#define QUELVARWINDSPEED_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define QUELVARWINDSPEED_API __attribute__((visibility("default")))
#else
#define QUELVARWINDSPEED_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the true-wind report for the four texts. Thread-safe, lock-free, and it never
 * allocates. */
QUELVARWINDSPEED_API const WindSpeedChar* QUELVARWINDSPEED_CALL WindSpeed(
    const WindSpeedChar* shipDirection, const WindSpeedChar* shipSpeed,
    const WindSpeedChar* windDirection, const WindSpeedChar* windSpeed);

#ifdef __cplusplus
}
#endif

#endif /* QUELVARWINDSPEED_H */
