/*
 * QuelvarWind's pipeline: logs and live values in, one answer per apparent-wind reading out.
 *
 * A reader takes bytes (NMEA 0183 sentences, a log of columns, or several stamped NMEA logs
 * merged by time) in pieces of any size, and hands back an answer for each reading: what the
 * reading held, the winds worked out from it (true over the water and over the ground, raw
 * and damped), and, where a wind is missing, why, as cause codes. At the end it says what
 * could not be answered (counts by cause code, and notes in words). A live reader takes
 * values one at a time with their arrival times, as a data server hands them over.
 *
 * Every face (the command, Python, the Signal K plugin, the web page) binds this header and
 * words the codes its own way from the tables here: the settings (name, default, range,
 * unit, help), the calibration file's keys, the causes' words.
 *
 * Conventions are those of quelvarwind.h: degrees, directions true FROM, angles off the bow
 * clockwise; NaN where a value is missing. No I/O, no global state; a handle is used by one
 * thread at a time. Strings handed out stay valid as each function says.
 *
 * Valid C (C99 and later) and C++.
 */
#ifndef QUELVARWIND_PIPELINE_H
#define QUELVARWIND_PIPELINE_H

#include <stddef.h>

#include "quelvarwind.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Settings ------------------------------------------------------------------------ */

/* The settings a user gives, in the order of the settings table. */
typedef enum qw_setting_id {
  QW_SETTING_DAMPING,     /* seconds: the damped winds' time constant (0: none) */
  QW_SETTING_DAMPING_GAP, /* seconds between readings after which damping starts afresh */
  QW_SETTING_MAX_AGE,     /* seconds: an input older than this is stale */
  QW_SETTING_CLOCK_JUMP,  /* seconds: the log's time jumping ahead by more forgets all held */
  QW_SETTING_VARIATION,   /* degrees east, for a magnetic heading where the log gives none */
  QW_SETTING_TIME,        /* text: where a log's times are (a column) */
  QW_SETTING_AVERAGE,     /* seconds: the window of the means */
  QW_SETTING_WATER_SPEED, /* text: the boat's motion through the water (a log, or the GPS) */
  QW_SETTING_ANEMOMETER,  /* text: which of several sonic anemometers is answered */
  QW_SETTINGS
} qw_setting_id;

/* One row of the settings table. Text settings have NaN for their default and bounds. A
 * default of NaN for a number means "follows another setting", as its help says (the
 * damping gap and the clock jump follow the max age). Bounds are included. */
typedef struct qw_setting_info {
  const char* name; /* the setting's own name: Python's keyword, the plugin's option */
  double default_value;
  double low, high;
  const char* unit; /* "s", "degrees", "" for text */
  const char* help;
  int numeric; /* 1 for a number, 0 for text */
} qw_setting_info;

/* The table, QW_SETTINGS rows; NULL for an id out of range. */
QUELVARWIND_API const qw_setting_info* qw_setting(int id);

/* The settings as one struct. */
typedef struct qw_settings {
  double damping;      /* seconds, 0: none */
  double damping_gap;  /* seconds; NaN: the max age */
  double max_age;      /* seconds */
  double clock_jump;   /* seconds; NaN: the max age */
  double variation;    /* degrees east; NaN: none but the log's own */
  double average;      /* seconds; 0: no windows (the column reader's written log) */
  int water_from_ground; /* 1: the course and speed over ground taken as the motion through
                            the water (a boat without a log wheel) */
  const char* anemometer; /* NULL or "": each anemometer answered as its own */
} qw_settings;

/* The defaults, from the table. */
QUELVARWIND_API qw_settings qw_settings_default(void);

/* 1 when `value` is within setting `id`'s range; 0 otherwise (and for NaN, text settings). */
QUELVARWIND_API int qw_setting_holds(int id, double value);

/* ---- Calibration --------------------------------------------------------------------- */

typedef struct qw_calibration qw_calibration;

/* A calibration file's text (TOML, `length` bytes; empty: every step off). NULL when it is
 * not one, with "LINE: KEY: what is wrong" written to `error` (at most `error_size` bytes,
 * NUL included; `error` may be NULL). */
QUELVARWIND_API qw_calibration* qw_calibration_new(const char* text, size_t length, char* error,
                                                   size_t error_size);
QUELVARWIND_API void qw_calibration_free(qw_calibration* calibration);
/* Whether any step is on; whether the anemometer's height is given (the speeds at 10 m). */
QUELVARWIND_API int qw_calibration_any(const qw_calibration* calibration);
QUELVARWIND_API int qw_calibration_has_height(const qw_calibration* calibration);
/* The correction chain's settings for speeds in a unit of `knots` knots; they point into
 * `calibration`, valid while it lives and until this is called again on it. */
QUELVARWIND_API qw_corrections qw_calibration_corrections(const qw_calibration* calibration,
                                                          double knots);
/* The winds of one reading through the chain, the heel read as the file says (its
 * [heel] invert); speeds in knots. */
QUELVARWIND_API qw_corrected qw_calibration_solve(const qw_calibration* calibration,
                                                  const qw_reading* reading);
/* 1 when the calibration's quality sections ([quality], [sensor.NAME], [uncertainty]) read;
 * 0 with "LINE: KEY: what is wrong" in `error`, as qw_calibration_new writes it. */
QUELVARWIND_API int qw_calibration_quality(const qw_calibration* calibration, char* error,
                                           size_t error_size);

/* `n` readings through the chain as qw_calibration_solve takes them: `in` the columns
 * heading, variation, boat speed, course, speed over ground, apparent angle, apparent speed
 * and heel; `out` the water wind's angle, direction and speed, then the ground wind's. */
QUELVARWIND_API void qw_calibration_solve_n(const qw_calibration* calibration, size_t n,
                                            const double* const* in, double* const* out);

/* What a calibration file's key holds. */
typedef enum qw_calibration_shape {
  QW_SHAPE_NUMBER,     /* a number */
  QW_SHAPE_FLAG,       /* true or false */
  QW_SHAPE_INCREASING, /* an array of numbers, each greater than the one before */
  QW_SHAPE_PAIRS,      /* [compass heading, number] pairs, the headings increasing */
  QW_SHAPE_ROWS,       /* the upwash table: a row for each speed, a value for each angle */
  QW_SHAPE_CORRELATIONS /* [input, input, r] triples: two sensors' errors' correlation */
} qw_calibration_shape;

/* A calibration file's key: section, name, shape, the range of its numbers (bounds
 * included; for pairs the second number's), unit ("" for a factor, a flag or k), help. */
typedef struct qw_calibration_key {
  const char* section;
  const char* name;
  int shape;
  double low, high;
  const char* unit;
  const char* help;
} qw_calibration_key;

/* The keys in the order the reader, the forms and the docs list them; NULL past the end. */
QUELVARWIND_API const qw_calibration_key* qw_calibration_key_at(size_t n);
/* The sections in that order, and how a form titles each; NULL past the end. */
QUELVARWIND_API const char* qw_calibration_section_name(size_t n);
QUELVARWIND_API const char* qw_calibration_section_title(size_t n);

/* A calibration found (`found`, a calibration file's text as the library writes it) with
 * the keys of the one in force (`current`, a calibration file's text) that it does not set,
 * each under its section: a height, the heel, the leeway, a deviation table are kept when
 * the found one takes its place. The found text as it is where either is not TOML. Written
 * to `out` (at most `out_size` bytes, NUL included; `out` may be NULL); the text's whole
 * length, as snprintf counts it. */
QUELVARWIND_API size_t qw_calibration_merge(const char* found, size_t found_length,
                                            const char* current, size_t current_length,
                                            char* out, size_t out_size);

/* The correction chain's settings and one reading as one array of doubles, the layout of
 * the shared table of cases: angle_offset, speed_factor, compass_offset, boat_speed_factor,
 * heel_correction (0 or 1), leeway_k, leeway_max, leeway_min_speed, height; four deviation
 * headings and their four deviations (none where the first deviation is NaN); three upwash
 * speeds, four angles and twelve values (none where the first value is NaN); then the
 * reading as qw_reading lays it out. Through the chain, its results into `results`: the
 * water wind's angle, direction and speed, the ground wind's direction and speed, the
 * corrected apparent angle and speed, the leeway, the water wind's speed at 10 m. */
enum { QW_CORRECTION_FIELDS = 45, QW_CORRECTED_RESULTS = 9 };
QUELVARWIND_API void qw_solve_flat(const double* values, double* results);

/* ---- Causes and inputs --------------------------------------------------------------- */

/* Why a wind (or its direction) is missing. A set of causes is a bit mask: 1u << code. */
typedef enum qw_cause {
  QW_CAUSE_TIME_MISSING,
  QW_CAUSE_TIME_UNREADABLE,
  QW_CAUSE_ANGLE_MISSING,
  QW_CAUSE_ANGLE_UNREADABLE,
  QW_CAUSE_SPEED_MISSING,
  QW_CAUSE_SPEED_UNREADABLE,
  QW_CAUSE_UNKNOWN_UNIT,
  QW_CAUSE_WATER_SPEED_NOT_SEEN,
  QW_CAUSE_WATER_SPEED_STALE,
  QW_CAUSE_WATER_SPEED_UNREADABLE,
  QW_CAUSE_HEADING_NOT_SEEN,
  QW_CAUSE_HEADING_STALE,
  QW_CAUSE_HEADING_UNREADABLE,
  QW_CAUSE_VARIATION_UNKNOWN,
  QW_CAUSE_COURSE_NOT_SEEN,
  QW_CAUSE_COURSE_STALE,
  QW_CAUSE_COURSE_UNREADABLE,
  QW_CAUSE_GROUND_SPEED_NOT_SEEN,
  QW_CAUSE_GROUND_SPEED_STALE,
  QW_CAUSE_GROUND_SPEED_UNREADABLE,
  QW_CAUSE_SPEED_OUT_OF_RANGE,
  QW_CAUSE_ANGLE_OUT_OF_RANGE,
  QW_CAUSE_WATER_SPEED_OUT_OF_RANGE,
  QW_CAUSE_HEADING_OUT_OF_RANGE,
  QW_CAUSE_COURSE_OUT_OF_RANGE,
  QW_CAUSE_GROUND_SPEED_OUT_OF_RANGE,
  QW_CAUSE_HEEL_OUT_OF_RANGE,
  QW_CAUSES
} qw_cause;

/* A cause in plain words ("stale heading"), the one table every face words them from;
 * NULL for a code out of range. */
QUELVARWIND_API const char* qw_cause_words(int cause);

/* The inputs a reading holds besides the apparent wind. */
typedef enum qw_input {
  QW_INPUT_HEADING,              /* true, from a heading sensor */
  QW_INPUT_MAGNETIC_HEADING,     /* from a compass, its deviation applied */
  QW_INPUT_LOG_HEADING,          /* true, as the log sentence (VHW) gives it */
  QW_INPUT_LOG_MAGNETIC_HEADING, /* magnetic, the same */
  QW_INPUT_VARIATION,            /* degrees east */
  QW_INPUT_WATER_SPEED,
  QW_INPUT_COURSE,               /* over ground, true */
  QW_INPUT_GROUND_SPEED,
  QW_INPUT_HEEL,                 /* degrees, positive to starboard */
  QW_INPUT_PITCH,                /* degrees, positive bow up */
  QW_INPUT_LATITUDE,             /* degrees north */
  QW_INPUT_LONGITUDE,            /* degrees east */
  QW_INPUTS
} qw_input;

/* An input's name as tables call it ("magnetic_heading"); NULL out of range. */
QUELVARWIND_API const char* qw_input_name(int input);

/* ---- Answers ------------------------------------------------------------------------- */

/* One reading and its answer. Speeds are in the reader's unit (see each reader). */
typedef struct qw_answer {
  double time;          /* seconds: since 1970 where time_is_utc, else the log's own; NaN */
  int time_is_utc;
  unsigned long line;   /* of the log (with merged logs, of the merged stream) */
  size_t log;           /* with merged logs, which one the reading's line came from */
  size_t sensor;        /* which anemometer (0: the only one, or the bus's) */
  double input[QW_INPUTS]; /* the reading's inputs where fresh, else NaN */
  qw_wind water, ground;   /* as worked out */
  qw_wind damped_water, damped_ground; /* as damped (the same bits without damping) */
  double magnetic_direction; /* magnetic heading only: the water wind's direction, magnetic */
  double heading;            /* true, as chosen */
  double magnetic_heading, variation, water_speed, course, ground_speed; /* as used */
  double apparent_angle, apparent_speed;   /* off the bow, as read */
  double corrected_angle, corrected_speed; /* with a calibration: the apparent wind corrected */
  double leeway, water_10m, ground_10m;    /* with a calibration (10 m: with a height) */
  unsigned water_causes, ground_causes, direction_causes; /* bit masks of qw_cause */
  /* With quality asked for (readers of NMEA): the reading's flag letter ('\0' none), the
   * tests it failed (bit masks of qw_quality_test_name's), its QC code, and the sigmas of
   * the water wind's direction and speed and the ground wind's. */
  char flag;
  unsigned failed;
  double qc;
  double sigma[4];
  /* Readers of columns: the row's fields (unquoted, up to the header's width and any that
   * are not empty beyond it), valid until the next qw_reader_take, feed or finish. */
  size_t fields;
  const char* const* field;
  const size_t* field_size;
} qw_answer;

/* The name of quality test `n` ("range", "spike", ...); NULL past the end. */
QUELVARWIND_API const char* qw_quality_test_name(size_t n);
/* The tests of a mask of them (qw_answer's failed) by name, joined by '+' ("range+spike");
 * "" for none. */
QUELVARWIND_API const char* qw_quality_failed_names(unsigned failed);

/* The answers as the columns of a table, named once for every face's tables: the column's
 * name ("true_dir"), and which tables have it (a mask of QW_TABLE_*). */
typedef enum qw_tables {
  QW_TABLE_NMEA = 1,    /* a log of NMEA 0183 read into a table */
  QW_TABLE_COLUMNS = 2, /* the results of a log of columns */
  QW_TABLE_QUALITY = 4  /* with quality flags */
} qw_tables;
typedef struct qw_answer_column {
  const char* name;
  int tables;
} qw_answer_column;
/* Column `n`; NULL past the end. */
QUELVARWIND_API const qw_answer_column* qw_answer_column_at(size_t n);
/* An answer's value in column `n` (NaN past the end). */
QUELVARWIND_API double qw_answer_value(const qw_answer* answer, size_t n);

/* ---- Readers ------------------------------------------------------------------------- */

typedef struct qw_reader qw_reader;

/* Which winds an NMEA reader answers, for its counts and for the MWD it writes. */
typedef enum qw_answers { QW_ANSWER_WATER, QW_ANSWER_GROUND, QW_ANSWER_BOTH } qw_answers;

typedef struct qw_nmea_options {
  const char* talker; /* of the sentences written; NULL: "II" */
  int replace;        /* drop the input's own true winds (MWV T, MWD, VWT); write VWT */
  int answers;        /* qw_answers */
  int live_input;     /* lines come with arrival times (qw_reader_feed_at) */
  int write;          /* 1: the lines passed on and the sentences written, as output */
  int quality;        /* 1: flags and sigmas per reading (from the calibration's sections) */
  double speed_unit;  /* metres per second in one unit of the answers' speeds; 0: knots */
  const char* heading_source, *course_source, *speed_source; /* NULL or "": any */
} qw_nmea_options;

QUELVARWIND_API qw_nmea_options qw_nmea_options_default(void);

/* What each column of a log holds, as the column options name them. */
typedef enum qw_role {
  QW_ROLE_HEADING, QW_ROLE_SPEED, QW_ROLE_COURSE, QW_ROLE_SOG, QW_ROLE_WIND_ANGLE,
  QW_ROLE_WIND_DIR, QW_ROLE_WIND_SPEED, QW_ROLE_TIME, QW_ROLE_HEEL, QW_ROLE_PITCH,
  QW_ROLE_LAT, QW_ROLE_LON, QW_ROLE_CLOCK, QW_ROLES
} qw_role;

/* A role's name ("wind_angle"); NULL out of range. */
QUELVARWIND_API const char* qw_role_name(int role);

typedef struct qw_column_options {
  const char* column[QW_ROLES]; /* a header name or a 1-based number; NULL or "": none */
  double boat_unit, wind_unit;  /* metres per second in one unit; 0: knots */
  int wind_unit_given;          /* else the wind's unit is the boat's */
  char delimiter;               /* '\t', ',', ';' or ' '; 0: found from the header */
  int decimal_comma;
  int decimals;                 /* of what is written; -1: directions 1, speeds 2 */
  const char* time_format;      /* NULL or "": any form */
  const char* time_zone;        /* an offset (+02:00) or a zone's name; NULL or "": UTC */
  const char* zone_file;        /* the zone's TZif bytes, where time_zone names one */
  size_t zone_file_size;
  int write;                    /* 1: the log with its results as output */
} qw_column_options;

QUELVARWIND_API qw_column_options qw_column_options_default(void);

/* A reader of an NMEA 0183 stream; of a log of columns (answers' speeds in the wind's
 * unit); of `logs` stamped NMEA logs merged by their per-line stamps (`names` for the
 * notes). `calibration` may be NULL (no steps); it is copied. NULL on a setting refused,
 * with why in `error` as qw_calibration_new writes it. */
QUELVARWIND_API qw_reader* qw_reader_nmea(const qw_settings* settings,
                                          const qw_calibration* calibration,
                                          const qw_nmea_options* options, char* error,
                                          size_t error_size);
QUELVARWIND_API qw_reader* qw_reader_columns(const qw_settings* settings,
                                             const qw_calibration* calibration,
                                             const qw_column_options* options, char* error,
                                             size_t error_size);
QUELVARWIND_API qw_reader* qw_reader_merged(const qw_settings* settings,
                                            const qw_calibration* calibration,
                                            const qw_nmea_options* options,
                                            const char* const* names, size_t logs, char* error,
                                            size_t error_size);
QUELVARWIND_API void qw_reader_free(qw_reader* reader);

/* Bytes of the log, in pieces of any size. qw_reader_feed_at: of a live input, arrived at
 * `arrival` seconds on a steady clock. */
QUELVARWIND_API void qw_reader_feed(qw_reader* reader, const char* bytes, size_t size);
QUELVARWIND_API void qw_reader_feed_at(qw_reader* reader, const char* bytes, size_t size,
                                       double arrival);
/* Merged logs: the log whose next bytes are wanted (-1: none), a piece of it, its end. */
QUELVARWIND_API long qw_reader_wanted(const qw_reader* reader);
QUELVARWIND_API void qw_reader_feed_log(qw_reader* reader, size_t log, const char* bytes,
                                        size_t size);
QUELVARWIND_API void qw_reader_end_log(qw_reader* reader, size_t log);

/* Up to `max` answers, in order, as they are ready (with quality, a few readings late);
 * how many were written. */
QUELVARWIND_API size_t qw_reader_take(qw_reader* reader, qw_answer* out, size_t max);
/* The output since it was last taken (with `write`): its bytes, valid until the next call
 * on the reader. */
QUELVARWIND_API const char* qw_reader_output(qw_reader* reader, size_t* size);
/* What is wrong with a line, as found ("column AWS is not a number: ..."): 1 and the next
 * one (`text` valid until the next call on the reader), 0 when there is none. */
QUELVARWIND_API int qw_reader_problem(qw_reader* reader, unsigned long* line, const char** text);

/* The end of the input: what is held is answered. 0 when the input could not be read at
 * all (no log of the columns asked for; a merged log without stamps), with why in `error`.
 * `setting_names`: QW_SETTINGS names the face gives the settings in its notes (NULL, or a
 * NULL entry: the setting's own name). */
QUELVARWIND_API int qw_reader_finish(qw_reader* reader, const char* const* setting_names,
                                     char* error, size_t error_size);

/* After finish: what the end says, one note each (NULL past the end). */
QUELVARWIND_API const char* qw_reader_note(const qw_reader* reader, size_t n);

/* Readings counted by what their answers lacked. */
typedef struct qw_counts {
  unsigned long readings;
  unsigned long without_water, without_ground, without_direction;
  unsigned long water_by[QW_CAUSES], ground_by[QW_CAUSES], direction_by[QW_CAUSES];
} qw_counts;
QUELVARWIND_API qw_counts qw_reader_counts(const qw_reader* reader);

/* What the log said of itself: dated (its times on the UTC timeline; an untimed-day
 * reading's time plus qw_reader_date_shift is on it too), the anemometers by number (NULL
 * past the end), the header's names (columns; NULL past the end, none without a header),
 * the delimiter found. */
QUELVARWIND_API int qw_reader_dated(const qw_reader* reader);
QUELVARWIND_API double qw_reader_date_shift(const qw_reader* reader);
QUELVARWIND_API const char* qw_reader_sensor(const qw_reader* reader, size_t n);
QUELVARWIND_API const char* qw_reader_header(const qw_reader* reader, size_t n);
QUELVARWIND_API char qw_reader_delimiter(const qw_reader* reader);
/* Columns: a field's text as a number the way the log writes them; 0 when it is not one. */
QUELVARWIND_API int qw_reader_number(const qw_reader* reader, const char* text, size_t size,
                                     double* value);

/* One true wind over the water as NMEA 0183 sentences, each with its checksum and CR LF,
 * with the two-letter `talker`: MWV T (off the bow, 0 to 360), MWD (the direction it blows
 * from, true and magnetic where known; knots and m/s) and VWT (0 to 180 off the bow with L
 * or R; knots, m/s, km/h), each where asked (bits 1, 2, 4 of `which`), the speeds with
 * `decimals` decimals. `angle` and the directions in degrees (NaN: none, as in a calm),
 * `speed` in m/s; nothing where it is NaN. Written to `out` as qw_calibration_merge writes;
 * the text's whole length. */
QUELVARWIND_API size_t qw_nmea_true_wind(const char* talker, int which, double angle,
                                         double direction, double magnetic_direction,
                                         double speed, int decimals, char* out,
                                         size_t out_size);

/* ---- Settings and logs as text, read one way by every face ---------------------------- */

/* A variation: "-1.3", "1.3E" or "1.3W", within its range; 1 with its degrees east. */
QUELVARWIND_API int qw_read_variation(const char* text, size_t size, double* degrees);
/* What a face says of a variation refused, after the text quoted. */
QUELVARWIND_API const char* qw_variation_words(void);
/* Whether a time zone is a fixed offset ("+02:00", "Z"); whether a name could be one of the
 * zone database's (safe to look up as a path under it). */
QUELVARWIND_API int qw_is_time_offset(const char* text, size_t size);
QUELVARWIND_API int qw_is_zone_name(const char* text, size_t size);
/* How many of a log's first bytes tell NMEA 0183 from columns, and which it is. */
QUELVARWIND_API size_t qw_log_kind_head(void);
QUELVARWIND_API int qw_looks_like_nmea(const char* head, size_t size);
/* Text from a log or a command line as a message shows it: in double quotes, with control
 * characters, bytes outside printable ASCII, '"' and '\' escaped, and cut with "..." after
 * 40 characters; into `out`, which holds QW_QUOTED_CAPACITY bytes (NUL included); its
 * length. */
#define QW_QUOTED_CAPACITY 168
QUELVARWIND_API size_t qw_quote(const char* text, size_t size, char* out);

/* ---- Calibrating --------------------------------------------------------------------- */

/* What the estimates rest on: the seconds of steady sailing either side of a manoeuvre, the
 * degrees its true wind angle must turn by, the least boat speed (knots) the leeway is
 * fitted at. */
typedef struct qw_calibrate_limits {
  double window, turn, leeway_least_speed;
} qw_calibrate_limits;
QUELVARWIND_API qw_calibrate_limits qw_calibrate_limits_get(void);

/* The manoeuvres in a true wind angle sampled at `seconds` (`n` of each), with `steady`
 * seconds of steadiness either side: up to `n` times into `at` and kinds into `tack` (1 a
 * tack, 0 a gybe; mark roundings left out); how many. */
QUELVARWIND_API size_t qw_manoeuvres(size_t n, const double* seconds, const double* angle,
                                     double steady, double* at, int* tack);

/* Which heading a calibration rests on, from `n` readings' true and magnetic headings (NaN
 * where a reading has none): 1 when no reading has a true one and some have a magnetic one,
 * which are then taken (a tack's jump needs no variation; the directions found are
 * magnetic); else 0, with how many readings had a magnetic heading only into `left_out`
 * (they are left out; a variation would make them true), 0 where there were none or no true
 * ones either. `left_out` may be NULL. */
QUELVARWIND_API int qw_calibrate_heading(size_t n, const double* heading, const double* magnetic,
                                         size_t* left_out);

typedef struct qw_found qw_found;
/* A calibration estimated from a log: `in` the columns time (seconds: since 1970 where
 * `dated`, else since midnight), heading, boat speed, apparent angle, apparent speed,
 * course, speed over ground and heel, `n` of each; the speeds in a unit of
 * `knots_per_unit` knots; `magnetic` headings. NULL with why in `error` when nothing could
 * be estimated. */
QUELVARWIND_API qw_found* qw_calibrate(size_t n, const double* const* in, unsigned long long seed,
                                       int dated, double knots_per_unit, int magnetic,
                                       char* error, size_t error_size);
QUELVARWIND_API void qw_found_free(qw_found* found);
/* What was found as JSON (an object: the estimates as [value, sd, rests on] or null, the
 * upwash rows, the current, the manoeuvres, what was left out, the notes, the jumps), NaN
 * written as NaN, or as null with `nulls`; and as a calibration file's sections, `source`
 * named in its comments. Both valid while `found` lives and until asked again. */
QUELVARWIND_API const char* qw_found_json(qw_found* found, int nulls);
QUELVARWIND_API const char* qw_found_toml(qw_found* found, const char* source);

/* ---- A log's fields as a table -------------------------------------------------------- */

/* The fields of a column reader's answers kept as columns: a column's numbers (read as the
 * log writes them; NaN where empty) for as long as every field of it that is not empty is
 * one, and every field's text. Rows short of a column are empty in it. */
typedef struct qw_fields qw_fields;
QUELVARWIND_API qw_fields* qw_fields_new(void);
QUELVARWIND_API void qw_fields_free(qw_fields* fields);
QUELVARWIND_API void qw_fields_add(qw_fields* fields, const qw_reader* reader,
                                   const qw_answer* answer);
QUELVARWIND_API size_t qw_fields_columns(const qw_fields* fields);
QUELVARWIND_API size_t qw_fields_rows(const qw_fields* fields);
/* Column `column`'s numbers, a row each; NULL where it holds text. */
QUELVARWIND_API const double* qw_fields_numbers(const qw_fields* fields, size_t column);
/* A field's text, valid while `fields` lives and nothing is added. */
QUELVARWIND_API const char* qw_fields_text(const qw_fields* fields, size_t column, size_t row,
                                           size_t* size);

/* ---- Answers as a table --------------------------------------------------------------- */

/* A reader's answers kept as the columns of the tables asked for (a mask of QW_TABLE_*), a
 * row each, as a binding hands them on whole (a DataFrame); with a column reader, its rows'
 * fields too. */
typedef struct qw_table qw_table;
QUELVARWIND_API qw_table* qw_table_new(int tables);
QUELVARWIND_API void qw_table_free(qw_table* table);
/* How many bytes the log has, where that is known: room made for its rows at once, judged
 * by its first. */
QUELVARWIND_API void qw_table_expect(qw_table* table, size_t bytes);
/* The answers the reader has ready, taken into the table; how many. */
QUELVARWIND_API size_t qw_table_take(qw_table* table, qw_reader* reader);
/* After qw_reader_finish: the last answers taken, and the times on one timeline (times of
 * day read before the log's first date put on that date). */
QUELVARWIND_API void qw_table_finish(qw_table* table, qw_reader* reader);
QUELVARWIND_API size_t qw_table_rows(const qw_table* table);
/* The table's column `n`: its name, and its values (a row each); NULL past the end. */
QUELVARWIND_API const char* qw_table_column(const qw_table* table, size_t n,
                                            const double** values);
/* Whether every time the table has is on the UTC timeline. */
QUELVARWIND_API int qw_table_utc(const qw_table* table);
/* With quality: each row's flag letter ('\0' none) and the tests it failed (a mask). */
QUELVARWIND_API const char* qw_table_flags(const qw_table* table);
QUELVARWIND_API const unsigned* qw_table_failed(const qw_table* table);
/* With a column reader: the rows' fields as columns. */
QUELVARWIND_API const qw_fields* qw_table_fields(const qw_table* table);
/* A column reader's rows written into `table` as they are read, each field copied once, in
 * place of answers to take (qw_reader_take then has none; qw_table_take and finish still
 * do their part). The table must live while the reader reads. Other readers: nothing. */
QUELVARWIND_API void qw_table_attach(qw_table* table, qw_reader* reader);

/* ---- The live reader ----------------------------------------------------------------- */

typedef struct qw_live qw_live;

/* Values in a unit of `metres_per_second` m/s (Signal K's: 1); both winds or one. */
QUELVARWIND_API qw_live* qw_live_new(const qw_settings* settings,
                                     const qw_calibration* calibration,
                                     double metres_per_second, int water, int ground);
QUELVARWIND_API void qw_live_free(qw_live* live);
/* An input's value as it arrived (seconds on the reader's clock); NaN makes it unknown. */
QUELVARWIND_API void qw_live_set(qw_live* live, int input, double value, double arrival);
/* A part of the apparent wind (0: its angle off the bow, 1: its speed) with the source and
 * stamp naming its reading; 1 with `answer` once both parts of one reading are in. */
QUELVARWIND_API int qw_live_apparent(qw_live* live, int part, double value, double arrival,
                                     double source, double stamp, qw_answer* answer);

/* The current an answer of the live reader shows: the boat's motion over the ground less its
 * motion through the water (along the heading and the leeway, at the corrected log speed),
 * as the direction it flows to (degrees true) into `set` and its speed (the values' unit)
 * into `drift`; NaN without a fresh heading, log, course and speed over ground, or with the
 * GPS standing in for the log (water_from_ground). */
QUELVARWIND_API void qw_live_current(const qw_live* live, const qw_answer* answer, double* set,
                                     double* drift);

/* Keep the readings of the last `seconds` for a calibration as the boat sails (0: keep
 * none), dated by their stamps (milliseconds since 1970; a reading without one is not
 * kept); a stamp earlier than the last kept one (a clock set back) starts afresh. */
QUELVARWIND_API void qw_live_keep(qw_live* live, double seconds);

/* The readings kept, as the columns qw_calibrate takes them (time in seconds since 1970,
 * the heading as the sensors read it: a true one where fresh, else the magnetic one and the
 * variation; the log's speed, the apparent angle and speed, the course and speed over
 * ground, the heel where fresh; speeds in knots, no damping): how many, and `columns` (8
 * pointers) set to them, valid until the next call on `live`. */
QUELVARWIND_API size_t qw_live_kept(qw_live* live, const double** columns);

/* The standard deviations of a live answer's true winds (qw_wind_sigma_n's, from the
 * sensors' sigmas of the live reader's calibration, its [uncertainty] section, else the
 * defaults): the water wind's FROM direction (degrees) and speed, then the ground wind's,
 * into `sigma` (4 doubles); the reading's own as read (the apparent wind before any
 * correction), beside a damped wind too; NaN where that wind (or its direction) is NaN.
 * Speeds in the values' unit. A calibration whose quality sections do not read gives the
 * defaults: qw_calibration_quality says so. */
QUELVARWIND_API void qw_live_sigma(const qw_live* live, const qw_answer* answer, double* sigma);

#ifdef __cplusplus
}
#endif

#endif
