/*
 * A log's bytes as lines of text, the way QuelvarWind's readers of columns take them, for a
 * program with a line-by-line format of its own: lines ended as instruments and loggers end
 * them (LF, CR LF, a lone CR, a run of CRs), numbered from 1, a UTF-8 byte order mark taken
 * off the first, a line with a NUL byte refused (the first line means the input is not text,
 * UTF-16 say, and nothing more is taken), a line longer than the limit said and skipped
 * without being held in memory.
 *
 * No I/O, no global state; a handle is used by one thread at a time.
 *
 * Valid C (C99 and later) and C++.
 */
#ifndef QUELVARWIND_LINES_H
#define QUELVARWIND_LINES_H

#include <stddef.h>

#include "quelvarwind.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The longest line held whole, its end not counted. */
#define QW_MAX_LINE_LENGTH ((size_t)1 << 20)

typedef struct qw_lines qw_lines;

/* Lines of at most `max_held` bytes held whole (0: QW_MAX_LINE_LENGTH). */
QUELVARWIND_API qw_lines* qw_lines_new(size_t max_held);
QUELVARWIND_API void qw_lines_free(qw_lines* lines);

/* The next bytes of the input, in pieces of any size. A CR at the end of a piece waits for
 * the next byte to know whether an LF belongs to it. */
QUELVARWIND_API void qw_lines_feed(qw_lines* lines, const char* bytes, size_t size);
/* Nothing more has arrived for now (a live input): a line ended by CRs goes out at once
 * where the input ends its lines with lone CRs. */
QUELVARWIND_API void qw_lines_idle(qw_lines* lines);
/* The input ended: a last line without an end goes out. */
QUELVARWIND_API void qw_lines_finish(qw_lines* lines);
/* How many lines have ended so far. */
QUELVARWIND_API unsigned long qw_lines_ended(const qw_lines* lines);

/* What qw_lines_next hands out. */
typedef enum qw_line_event {
  QW_LINES_NONE,    /* nothing more until more is fed */
  QW_LINES_TEXT,    /* a line of text, without its end (and the byte order mark) */
  QW_LINES_PROBLEM  /* a line refused: what is wrong ("line too long") */
} qw_line_event;

/* The next line, or problem, of those the bytes fed so far ended, in order, with its number;
 * `text` valid until the next call on `lines`. */
QUELVARWIND_API int qw_lines_next(qw_lines* lines, const char** text, size_t* size,
                                  unsigned long* number);
/* Whether the first line showed that the input is not text (then no line is handed out). */
QUELVARWIND_API int qw_lines_not_text(const qw_lines* lines);

#ifdef __cplusplus
}
#endif

#endif /* QUELVARWIND_LINES_H */
