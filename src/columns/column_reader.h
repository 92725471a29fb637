// Logs of any layout, read with no I/O of their own: lines in (as the line framer cuts them),
// and out, in order, what each is: a line to copy as read (a comment, a blank line), the
// header, and rows, each with the Reading its fields make. Named or numbered columns, any
// delimiter, a preamble before the header, RFC 4180 quotes that may hold line breaks,
// trailing delimiters that are not columns, units, a decimal comma, and times.
#ifndef QUELVARWINDSPEED_SRC_COLUMNS_COLUMN_READER_H
#define QUELVARWINDSPEED_SRC_COLUMNS_COLUMN_READER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/units.h"
#include "pipeline/reading.h"
#include "pipeline/calibration.h"
#include "pipeline/settings.h"
#include "logs/log_time.h"
#include "logs/text_lines.h"

namespace qw {
namespace quality {
struct Settings;
}

// A column as an option names it, read once into what it is: a header name, or a number
// from 1 (digits only).
struct Column {
  Column() = default;
  Column(std::string_view given);
  Column(const char* given) : Column(std::string_view(given)) {}
  Column(const std::string& given) : Column(std::string_view(given)) {}

  bool empty() const { return text.empty(); }  // not given
  bool ByNumber() const { return number != kNotANumber; }
  bool operator==(const Column& other) const { return text == other.text; }

  static constexpr std::size_t kNotANumber = static_cast<std::size_t>(-1);
  std::string text;                  // as given: the name, or the number's digits
  std::size_t number = kNotANumber;  // the number (0 is refused by CheckColumns)
};

// The delimiters a log's columns may be split by, each with its name (--delimiter's, and
// Python's delimiter=), in the order a line is searched for them when none is given: the
// first of tab, comma and semicolon it holds; else blanks, as in a log of columns lined up
// with spaces; else a comma (a single column).
struct Delimiter {
  char delimiter;
  std::string_view name;
};
inline constexpr Delimiter kDelimiters[] = {{'\t', "tab"}, {',', "comma"}, {';', "semicolon"},
                                            {' ', "space"}};

// What each column holds, as the options name them.
enum Role {
  kHeading, kSpeed, kCourse, kSog, kWindAngle, kWindDir, kWindSpeed, kTime, kHeel, kPitch,
  kLat, kLon, kClock, kRoles
};
// Each role's name, as the faces name the column options (Python's keywords).
constexpr const char* kRoleNames[kRoles] = {
    "heading", "speed", "course", "sog", "wind_angle", "wind_dir", "wind_speed", "time",
    "heel", "pitch", "lat", "lon", "clock"};

struct ColumnOptions {
  // Each a header name or a 1-based column number; empty when not given.
  Column heading;    // degrees true, where the boat heads
  Column speed;      // speed through the water
  Column course;     // course over ground, degrees true
  Column sog;        // speed over ground
  Column windAngle;  // the apparent wind's angle off the bow, clockwise
  Column windDir;    // or its FROM direction, degrees true
  Column windSpeed;  // the apparent wind's speed
  Column time;       // ISO 8601 date-times, Unix seconds or times of day
  Column heel;       // degrees, positive with the starboard rail down (for a calibration)
  Column pitch;      // degrees, positive bow up
  Column lat, lon;   // the position, decimal degrees north and east (for the windows)
  Column clock;      // with time: the time of day, in a column of its own beside the date
  std::string timeFormat;  // the times' form (ReadFormattedTime's fields); empty: any form
  TimeZone timeZone;       // of the times written without a zone (UTC unless given)
  double damping = DefaultOf(Setting::kDamping);  // seconds: the results' time constant (0: none)
  double dampingGap = kDefaultMaxAge;  // seconds between rows after which damping starts afresh
  double average = DefaultOf(Setting::kAverage);  // seconds: a row per window of it instead (0: none)
  double boatUnit = kMetresPerSecondPerKnot;  // metres per second in one unit of the boat's speeds
  double windUnit = kMetresPerSecondPerKnot;  // and of the wind's; computed speeds are in this one
  bool windUnitGiven = false;  // else the wind's unit is the boat's
  int decimals = -1;        // for every computed value; -1: directions 1, speeds 2
  char delimiter = 0;       // '\t', ',', ';' or ' '; 0: found from the header line
  bool decimalComma = false;  // numbers read and written with a decimal comma
  bool live = false;        // write out after every piece of input that ended a line
  bool liveInput = false;   // a pipe or a terminal: what has arrived is all there is for now
  Calibration calibration;  // the boat's correction chain (all off unless read from a file)
  // With average: the quality tests and their limits (nullptr: none); the anemometer is
  // named by its wind speed column (the header's name, or the number) for [sensor.NAME].
  const quality::Settings* quality = nullptr;
  // With quality: each reading with a wind and its flags appended here as --reading-flags
  // writes them (the header first), for the caller to write and empty (nullptr: nowhere).
  std::string* readingFlags = nullptr;

  const Column& operator[](Role r) const;
};

// Any column option given.
bool AnyColumn(const ColumnOptions& options);
// The settings of Solve the options make.
SolveSettings SolveSettingsOf(const ColumnOptions& options);

// A row as the reader found it.
struct ColumnRow {
  std::string_view record;  // as read, quotes and all (its lines joined by their line ends)
  std::string_view kept;    // the part of it that stays: without trailing empty fields
  std::size_t missing = 0;  // fields short of the header's width, to pad with
  std::string_view ending;  // how its last line ended
  const std::vector<std::string_view>* fields = nullptr;  // raw fields, up to the width
  Reading reading;
};

// A raw field's value (quotes and all, as ColumnRow::fields holds it): the blanks around it
// dropped, a quoted field unquoted (into `scratch` when it must be). False when text follows
// the closing quote ("90"x): not a value.
bool FieldValue(std::string_view raw, std::string& scratch, std::string_view& value);

// Splits a record into its raw fields (quotes and all), as the reader splits rows.
void SplitFields(std::string_view record, char delimiter, std::vector<std::string_view>& fields);

// Where the reader's findings go, in the order of the input.
class ColumnHandler {
 public:
  virtual ~ColumnHandler() = default;
  // A line that is not a row, to copy as read: a comment or blank line (a preamble before
  // the header is not copied), or a record given up.
  virtual void Copy(std::string_view text, std::string_view ending) = 0;
  // The header: the part of its line that stays, and its end; or, for a log without one,
  // nothing (`header` false) once the width has been judged on its first rows.
  virtual void Header(std::string_view kept, std::string_view ending, bool header) = 0;
  virtual void Row(const ColumnRow& row) = 0;
  // Something wrong with a line ("column AWS is not a number: ..."), and the line.
  virtual void Problem(unsigned long line, const std::string& what) = 0;
};

class ColumnReader final : public TextLineHandler {
 public:
  ColumnReader(const ColumnOptions& options, ColumnHandler& handler);

  // The lines of the input, as the framer cuts them.
  FramedLines& Lines() { return lines_; }
  void TextLine(std::string_view text, std::string_view ending, unsigned long number) override;
  void LineProblem(unsigned long number, const std::string& what) override {
    handler_.Problem(number, what);
  }
  // Nothing more has arrived for now: a live input's rows held to judge the width by go
  // out on what has arrived.
  void Idle();
  // The end of the input: a record left open by a quote, the rows held back.
  void Finish();

  // The input's first line has a NUL byte (UTF-16, say): it is not text, and nothing more
  // is read.
  bool NotText() const { return lines_.NotText(); }
  bool ByteOrderMark() const { return lines_.ByteOrderMark(); }
  bool FoundHeader() const;
  bool Dated() const { return times_.Dated(); }  // times with dates, or times of day
  unsigned long Rows() const { return rows_; }
  // The names of the columns no line named, for the message.
  std::string MissingNames() const;
  // The header's name of a role's column, or its number.
  std::string ColumnName(Role role) const;
  char Delimiter() const { return delimiter_; }
  // The header's fields, unquoted; none for a log without a header.
  const std::vector<std::string>& HeaderNames() const { return header_; }
  // The width of a row: the header's fields, or the widest of the first rows.
  std::size_t Width() const { return width_; }
  // A number as the log writes it (with a decimal comma when asked).
  bool ReadNumber(std::string_view text, double& v) const;

 private:
  enum class Phase { kHeader, kProbing, kRows };
  void Record(std::string_view record, std::string_view ending);
  void Start(std::string_view line, std::string_view ending);
  bool IsHeaderRow();
  void Hold(std::string_view record, std::string_view ending);
  void Replay();
  bool Resolve();
  void GiveUpRecord();
  void Row(std::string_view line, std::string_view ending);
  std::size_t Width(std::size_t width) const;
  std::size_t EndOf(std::string_view line, std::size_t n) const;
  char DelimiterFor(std::string_view line) const;

  const ColumnOptions& options_;
  ColumnHandler& handler_;
  TextLines lines_{*this};
  bool used_[kRoles];
  std::size_t index_[kRoles];
  bool needsHeader_ = false;
  Phase phase_ = Phase::kHeader;
  char delimiter_ = 0;
  std::size_t width_ = 0;  // the header's fields (or the widest first rows')
  double factor_ = 1.0;    // the boat's speeds in the wind's unit
  std::vector<std::string_view> fields_;
  std::vector<std::string> header_;
  mutable std::string scratch_;
  mutable std::string number_;
  std::string joined_, clockScratch_;  // a date and a time of day from two columns
  unsigned long line_ = 0;  // the line the record being read began on
  // A record whose quoted field runs over lines, and the rows held to judge the width by.
  bool inRecord_ = false;
  std::string record_, recordEnding_;
  unsigned long recordLine_ = 0;
  std::vector<std::string> held_, heldEndings_;
  std::vector<unsigned long> heldLines_;
  std::size_t heldBytes_ = 0;
  unsigned long rows_ = 0;
  TimeColumn times_;
  double lastTime_ = -1e300;  // of the last row with a time
};

}  // namespace qw

#endif
