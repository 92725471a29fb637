/*
 * The legacy solver's numbers as a program prints them, beside WindSpeed (quelvarwindspeed.h):
 * the report in 8-bit text, a value read strictly, and the four-column table, a row of the
 * ship's direction and speed and the wind's direction and speed measured aboard, then the
 * true wind's direction, speed and angle off the bow, in the report's precision.
 *
 * The numbers are WindSpeed's: the same solver, rounded the same way. Pure functions, no
 * allocation of their own that outlives a call; thread-safe.
 *
 * Valid C (C99 and later) and C++.
 */
#ifndef QUELVARWINDSPEED_ROWS_H
#define QUELVARWINDSPEED_ROWS_H

#include <stddef.h>

#include "quelvarwindspeed.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes the longest report takes (every value at the extreme of single precision: 406),
 * with room to spare; the same as the units of WindSpeed's buffer. */
#define QWS_REPORT_CAPACITY 2000
/* Bytes the longest four-column row takes, its line end not included (seven numbers of at
 * most 48 characters each and six commas). */
#define QWS_ROW_CAPACITY 400

/* The report WindSpeed returns for these values, as ASCII (its lines ended by CR LF, no
 * NUL written) into `out`, which holds QWS_REPORT_CAPACITY bytes; its length. */
QUELVARWINDSPEED_API size_t qws_report_text(float ship_direction, float ship_speed,
                                           float wind_direction, float wind_speed, char* out);

/* Text that is wholly one decimal number (no leading or trailing characters), read in double
 * and rounded once to single, as WindSpeed reads its arguments: 1 with the value, else 0. */
QUELVARWINDSPEED_API int qws_read_value(const char* text, size_t size, float* value);

/* The compass direction, in [0, 360), of a wind given as an angle off the bow (clockwise). */
QUELVARWINDSPEED_API float qws_compass_from_relative(float ship_direction, float relative_angle);

/* The four-column table's header line (no line end). */
QUELVARWINDSPEED_API const char* qws_rows_header(void);

/* What a line of a four-column log is. */
typedef enum qws_line_kind {
  QWS_LINE_SKIPPED, /* blank, or a comment (its first character that is not white space '#') */
  QWS_LINE_HEADER,  /* the first line that is not skipped, when its fields are all names */
  QWS_LINE_ROW,     /* four values, separated by commas or white space */
  QWS_LINE_BAD      /* a row that is not four values: why in `why` */
} qws_line_kind;

/* Reads a line (no line end) of a four-column log; `first` when no line before it was other
 * than skipped. A row's values go to `values`; for a bad row, what is wrong ("expected 4
 * values, found 3") goes to `why` (at most `why_size` bytes, NUL included). */
QUELVARWINDSPEED_API int qws_rows_read(const char* line, size_t size, int first,
                                      float values[4], char* why, size_t why_size);

/* A row of the table for a row's values (with `relative`, the third is the wind's angle off
 * the bow, written as its compass direction): the four values, then the true wind the legacy
 * solver works out from them, into `out` (QWS_ROW_CAPACITY bytes, no NUL); its length. */
QUELVARWINDSPEED_API size_t qws_rows_write(const float values[4], int relative, char* out);

#ifdef __cplusplus
}
#endif

#endif /* QUELVARWINDSPEED_ROWS_H */
