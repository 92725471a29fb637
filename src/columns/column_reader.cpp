#include "columns/column_reader.h"

#include <algorithm>
#include <cmath>

#include "logs/fields.h"

namespace qw {
namespace {

constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

// For each role, the option that names its column.
constexpr Column ColumnOptions::*kColumnOptions[kRoles] = {
    &ColumnOptions::heading,   &ColumnOptions::speed,     &ColumnOptions::course,
    &ColumnOptions::sog,       &ColumnOptions::windAngle, &ColumnOptions::windDir,
    &ColumnOptions::windSpeed, &ColumnOptions::time,      &ColumnOptions::heel,
    &ColumnOptions::pitch,     &ColumnOptions::lat,       &ColumnOptions::lon,
    &ColumnOptions::clock};

// How many records the width of a log without a header is judged on, and how much of it
// is held for that.
constexpr std::size_t kProbeRecords = 50;
constexpr std::size_t kProbeBytes = std::size_t{1} << 18;

// Splits a line into its raw fields (quotes and all), RFC 4180 style: a field that starts
// with a quote runs to its closing quote, with doubled quotes inside, and may hold the
// delimiter. With ' ', runs of blanks separate. A delimiter that ends the line ends an
// empty last field.
void Split(std::string_view line, char delimiter, std::vector<std::string_view>& fields) {
  fields.clear();
  const std::size_t n = line.size();
  std::size_t i = 0;
  const bool blanks = delimiter == ' ';
  if (blanks) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) return;
  }
  while (true) {
    const std::size_t start = i;
    if (i < n && line[i] == '"') {
      for (++i; i < n; ++i) {
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            ++i;
          } else {
            ++i;
            break;
          }
        }
      }
    }
    if (blanks) {
      while (i < n && !IsBlank(line[i])) ++i;
    } else {
      i = std::min(line.find(delimiter, i), n);
    }
    fields.push_back(line.substr(start, i - start));
    if (i == n) return;
    if (blanks) {
      while (i < n && IsBlank(line[i])) ++i;
      if (i == n) return;
    } else {
      ++i;
      if (i == n) {  // a delimiter ends the line: an empty last field
        fields.emplace_back();
        return;
      }
    }
  }
}

// Text without the blanks around it.
std::string_view WithoutBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

void SplitFields(std::string_view record, char delimiter, std::vector<std::string_view>& fields) {
  Split(record, delimiter, fields);
}

bool FieldValue(std::string_view raw, std::string& scratch, std::string_view& value) {
  raw = WithoutBlanks(raw);
  value = raw;
  if (raw.empty() || raw.front() != '"') return true;
  scratch.clear();
  std::size_t i = 1;
  for (; i < raw.size(); ++i) {
    if (raw[i] == '"') {
      if (i + 1 < raw.size() && raw[i + 1] == '"') {
        scratch += '"';
        ++i;
      } else {
        break;
      }
    } else {
      scratch += raw[i];
    }
  }
  if (i + 1 < raw.size()) return false;  // text after the closing quote
  value = WithoutBlanks(scratch);
  return true;
}

namespace {

// Whether a record ends inside a quoted field (RFC 4180: its line break is part of the
// field, and the record goes on on the next line).
bool EndsInQuotes(std::string_view record, char delimiter) {
  if (record.find('"') == std::string_view::npos) return false;
  bool quoted = false, fieldStart = true;  // a quote opens a field only at its start
  for (std::size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < record.size() && record[i + 1] == '"') {
          ++i;
        } else {
          quoted = false;
        }
      }
      continue;
    }
    if (c == '"' && fieldStart) {
      quoted = true;
      fieldStart = false;
      continue;
    }
    fieldStart = delimiter == ' ' ? IsBlank(c) : c == delimiter;
  }
  return quoted;
}

// The first delimiter of kDelimiters that the line holds (a comma never, with a decimal
// comma); else a comma (a single column).
char FindDelimiter(std::string_view line, bool decimalComma) {
  for (const Delimiter& candidate : kDelimiters) {
    if (candidate.delimiter == ',' && decimalComma) continue;
    if (line.find(candidate.delimiter) != std::string_view::npos) return candidate.delimiter;
  }
  return ',';
}

// A line's first character after its blanks; NUL for a blank line.
char FirstNonBlank(std::string_view line) {
  std::size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  return first == line.size() ? '\0' : line[first];
}
bool IsComment(std::string_view line) { return FirstNonBlank(line) == '#'; }
bool IsCommentOrBlank(std::string_view line) {
  const char first = FirstNonBlank(line);
  return first == '\0' || first == '#';
}

}  // namespace

Column::Column(std::string_view given) : text(given) {
  if (given.empty() || given.size() > 9) return;
  std::size_t n = 0;
  for (const char c : given) {
    if (c < '0' || c > '9') return;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  number = n;
}

const Column& ColumnOptions::operator[](Role r) const { return this->*kColumnOptions[r]; }

bool AnyColumn(const ColumnOptions& options) {
  for (int r = 0; r < kRoles; ++r) {
    if (!options[static_cast<Role>(r)].empty()) return true;
  }
  return false;
}

SolveSettings SolveSettingsOf(const ColumnOptions& options) {
  SolveSettings s;
  s.water = !options.speed.empty();
  s.ground = !options.course.empty();
  s.waterNeedsHeading = true;  // a row's true wind comes whole, or not at all
  s.damping = options.damping;
  s.dampingGap = options.dampingGap;
  s.calibration = options.calibration;
  s.knots = options.windUnit / kMetresPerSecondPerKnot;  // the readings' speeds: the wind's unit
  return s;
}

ColumnReader::ColumnReader(const ColumnOptions& options, ColumnHandler& handler)
    : options_(options), handler_(handler), times_(options.timeFormat, options.timeZone) {
  for (int r = 0; r < kRoles; ++r) {
    const Column& column = options[static_cast<Role>(r)];
    used_[r] = !column.empty();
    index_[r] = kNoColumn;
    if (used_[r] && column.ByNumber()) {
      index_[r] = column.number - 1;
    } else if (used_[r]) {
      needsHeader_ = true;
    }
  }
  delimiter_ = options.delimiter;
  factor_ = options.boatUnit == options.windUnit ? 1.0 : options.boatUnit / options.windUnit;
}

bool ColumnReader::FoundHeader() const { return !needsHeader_ || phase_ != Phase::kHeader; }

std::string ColumnReader::MissingNames() const {
  std::string names;
  for (int r = 0; r < kRoles; ++r) {
    const Column& column = options_[static_cast<Role>(r)];
    if (used_[r] && !column.ByNumber()) names += (names.empty() ? "" : ", ") + Quote(column.text);
  }
  return names;
}

std::string ColumnReader::ColumnName(Role role) const {
  const std::size_t index = index_[role];
  if (index < header_.size()) return Escape(header_[index]);
  return std::to_string(index + 1);
}

char ColumnReader::DelimiterFor(std::string_view line) const {
  return delimiter_ != 0 ? delimiter_ : FindDelimiter(line, options_.decimalComma);
}

void ColumnReader::TextLine(std::string_view text, std::string_view ending, unsigned long number) {
  if (inRecord_) {
    // A quoted field's line break: the record goes on, held whole up to the limit.
    if (record_.size() + recordEnding_.size() + text.size() > kMaxHeldLineLength) {
      handler_.Problem(recordLine_, "record too long (over " + std::to_string(kMaxHeldLineLength) +
                                        " bytes; a quoted field not closed?)");
      GiveUpRecord();
      handler_.Copy(text, ending);
      return;
    }
    record_ += recordEnding_;
    record_.append(text.data(), text.size());
    recordEnding_.assign(ending);
    if (EndsInQuotes(record_, DelimiterFor(record_))) return;
    inRecord_ = false;
    const std::string record = std::move(record_);
    record_.clear();
    line_ = recordLine_;
    return Record(record, recordEnding_);
  }
  line_ = number;
  if (!IsCommentOrBlank(text) && EndsInQuotes(text, DelimiterFor(text))) {
    inRecord_ = true;
    recordLine_ = line_;
    record_.assign(text.data(), text.size());
    recordEnding_.assign(ending);
    return;
  }
  Record(text, ending);
}

void ColumnReader::GiveUpRecord() {
  inRecord_ = false;
  handler_.Copy(record_, recordEnding_);
  record_.clear();
}

void ColumnReader::Idle() {
  if (options_.liveInput && phase_ == Phase::kProbing) Replay();
}

void ColumnReader::Finish() {
  if (NotText()) return;
  if (!record_.empty() || inRecord_) {
    handler_.Problem(recordLine_, "a quoted field is not closed");
    GiveUpRecord();
  }
  if (phase_ == Phase::kProbing) Replay();
}

void ColumnReader::Record(std::string_view record, std::string_view ending) {
  if (IsCommentOrBlank(record)) {  // copied, not a row, and never a header
    if (phase_ == Phase::kProbing) return Hold(record, ending);
    if (phase_ == Phase::kHeader && needsHeader_ && !IsComment(record)) return;  // preamble
    return handler_.Copy(record, ending);
  }
  switch (phase_) {
    case Phase::kHeader: return Start(record, ending);
    case Phase::kProbing: return Hold(record, ending);
    case Phase::kRows: return Row(record, ending);
  }
}

// The number of a row's fields that are columns: trailing empty fields beyond the
// header's width are not.
std::size_t ColumnReader::Width(std::size_t width) const {
  std::size_t n = fields_.size();
  std::string_view value;
  while (n > width && FieldValue(fields_[n - 1], scratch_, value) && value.empty()) --n;
  return n;
}

// Where the text of the first n fields ends in the line.
std::size_t ColumnReader::EndOf(std::string_view line, std::size_t n) const {
  if (n == 0) return 0;
  const std::string_view last = fields_[n - 1];
  return static_cast<std::size_t>(last.data() - line.data()) + last.size();
}

// The first record that is not a comment: the header, the preamble before it, or (numbered
// columns only) the first row, after which the width is judged on the first rows.
void ColumnReader::Start(std::string_view line, std::string_view ending) {
  const char delimiter = DelimiterFor(line);
  Split(line, delimiter, fields_);
  header_.clear();
  std::string_view value;
  for (const std::string_view raw : fields_) {
    FieldValue(raw, scratch_, value);
    header_.emplace_back(value);
  }
  if (needsHeader_) {
    if (!Resolve()) return;  // the preamble: not copied
  } else if (!IsHeaderRow()) {
    delimiter_ = delimiter;
    header_.clear();
    phase_ = Phase::kProbing;
    return Hold(line, ending);
  }
  delimiter_ = delimiter;
  phase_ = Phase::kRows;
  width_ = Width(0);
  handler_.Header(line.substr(0, EndOf(line, width_)), ending, true);
}

// With numbered columns: a first row whose needed fields are none of them numbers (or
// times) is a header, whatever its other names look like.
bool ColumnReader::IsHeaderRow() {
  bool any = false;
  for (int r = 0; r < kRoles; ++r) {
    if (!used_[r] || index_[r] >= header_.size()) continue;
    const std::string& field = header_[index_[r]];
    double v;
    if (field.empty() || IsNumberWord(field)) return false;
    if (r == kTime ? TimeColumn().Read(field, v) : ReadNumber(field, v)) return false;
    any = true;
  }
  return any;
}

// A row held while the width of a log without a header is judged.
void ColumnReader::Hold(std::string_view record, std::string_view ending) {
  held_.push_back(std::string(record));
  heldEndings_.push_back(std::string(ending));
  heldLines_.push_back(line_);
  heldBytes_ += record.size();
  if (held_.size() >= kProbeRecords || heldBytes_ >= kProbeBytes) Replay();
}

// The widest of the rows held decides; then they go out in order.
void ColumnReader::Replay() {
  width_ = 0;
  for (const std::string& record : held_) {
    if (IsCommentOrBlank(record)) continue;
    Split(record, delimiter_, fields_);
    width_ = std::max(width_, Width(0));
  }
  phase_ = Phase::kRows;
  handler_.Header({}, "\n", false);
  for (std::size_t i = 0; i < held_.size(); ++i) {
    line_ = heldLines_[i];
    Record(held_[i], heldEndings_[i]);
  }
  held_.clear();
  heldEndings_.clear();
  heldLines_.clear();
}

// Finds every named column in the header; false unless all are there.
bool ColumnReader::Resolve() {
  std::size_t found[kRoles];
  for (int r = 0; r < kRoles; ++r) {
    found[r] = index_[r];
    const Column& column = options_[static_cast<Role>(r)];
    if (!used_[r] || column.ByNumber()) continue;
    for (std::size_t f = 0; f < header_.size() && found[r] == kNoColumn; ++f) {
      if (header_[f] == column.text) found[r] = f;
    }
    for (std::size_t f = 0; f < header_.size() && found[r] == kNoColumn; ++f) {
      if (EqualsIgnoringCase(header_[f], column.text)) found[r] = f;
    }
    if (found[r] == kNoColumn) return false;
  }
  for (int r = 0; r < kRoles; ++r) index_[r] = found[r];
  return true;
}

// A number as the log writes it: with a decimal comma when asked.
bool ColumnReader::ReadNumber(std::string_view text, double& v) const {
  if (!options_.decimalComma) return ReadWholeNumber(text, v);
  if (text.find('.') != std::string_view::npos) return false;
  number_.assign(text.data(), text.size());
  std::replace(number_.begin(), number_.end(), ',', '.');
  return ReadWholeNumber(number_, v);
}

void ColumnReader::Row(std::string_view line, std::string_view ending) {
  Split(line, delimiter_, fields_);
  const std::size_t n = Width(width_);
  if (n > width_) {
    handler_.Problem(line_, "the row has " + std::to_string(n) + " fields, more than the " +
                                std::to_string(width_) +
                                (header_.empty() ? " of the first rows" : " of the header") +
                                ": its results are not under their names");
  }
  ColumnRow row;
  Reading& reading = row.reading;
  reading.line = line_;
  reading.timeRequired = used_[kTime];
  reading.fromDirection = used_[kWindDir];
  // Where each role's value goes, and the factor that brings a speed into the wind's unit.
  InputValue* const into[kRoles] = {
      &reading[Input::kHeading], &reading[Input::kWaterSpeed], &reading[Input::kCourse],
      &reading[Input::kGroundSpeed], &reading.angle, &reading.angle, &reading.speed,
      &reading.time, &reading[Input::kHeel], &reading[Input::kPitch],
      &reading[Input::kLatitude], &reading[Input::kLongitude], nullptr};
  const double factor[kRoles] = {1, factor_, 1, factor_, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::string_view value;
  for (int r = 0; r < kRoles; ++r) {
    if (!used_[r] || index_[r] >= n || into[r] == nullptr) continue;  // short rows: empty fields
    InputValue& v = *into[r];
    const std::string_view raw = fields_[index_[r]];
    auto what = [&] {
      if (r == kTime && used_[kClock]) {
        return "columns " + ColumnName(kTime) + " and " + ColumnName(kClock);
      }
      return "column " + ColumnName(static_cast<Role>(r));
    };
    if (!FieldValue(raw, scratch_, value)) {
      handler_.Problem(line_, what() + " is not a number: " + Quote(raw));
      v.age = Age::kUnreadable;
      continue;
    }
    if (value.empty()) continue;  // a sensor that dropped out
    if (r == kTime) {
      std::string_view time = value;
      if (used_[kClock]) {  // a date, and its time of day in a column of its own
        std::string_view clock;
        const std::string_view rawClock = index_[kClock] < n ? fields_[index_[kClock]] : "";
        FieldValue(rawClock, clockScratch_, clock);
        joined_.assign(value.data(), value.size());
        joined_ += ' ';
        joined_.append(clock.data(), clock.size());
        time = joined_;
      }
      if (options_.decimalComma && time.find(',') != std::string_view::npos) {
        number_.assign(time.data(), time.size());  // 10:00:00,5 and 1406851200,5 too
        std::replace(number_.begin(), number_.end(), ',', '.');
        time = number_;
      }
      if (times_.Read(time, v.value)) {
        v.age = Age::kFresh;
        reading.timeIsUtc = times_.Dated();
        // A clock of 12 hours written without AM or PM runs from 12:59 back to 01:00: a
        // step back that 12 hours would make a short step on.
        const double twelve = kSecondsPerDay / 2, on = v.value + twelve - lastTime_;
        if (v.value < lastTime_ && on >= 0 && on < 3600 &&
            options_.timeFormat.find("%p") == std::string::npos) {
          handler_.Problem(line_, what() + " went back 12 hours less " +
                                      std::to_string(static_cast<long>(on / 60)) +
                                      " minutes, to " + Quote(time) +
                                      ": a 12-hour clock without AM or PM? A time format with "
                                      "%I and %p reads one");
        }
        lastTime_ = v.value;
      } else {
        handler_.Problem(line_, what() + (times_.NeededADate()
                                               ? " holds a time of day, and the zone's offset "
                                                 "changes with the date: give the zone as an "
                                                 "offset (+02:00): "
                                               : (used_[kClock] ? " hold no time" : " is not a time") +
                                                     (options_.timeFormat.empty()
                                                          ? std::string()
                                                          : " of the form " + options_.timeFormat) +
                                                     ": ") +
                                    Quote(time));
        v.age = Age::kUnreadable;
      }
    } else if (!ReadNumber(value, v.value)) {
      handler_.Problem(line_, what() + " is not a number: " + Quote(value));
      v.age = Age::kUnreadable;
    } else if (!std::isfinite(v.value) || (r == kLat && !(std::fabs(v.value) <= kMaxLatitude)) ||
               (r == kLon && !(std::fabs(v.value) <= kMaxLongitude))) {
      handler_.Problem(line_, what() + " is out of range: " + Quote(value));
      v.age = Age::kUnreadable;
    } else {
      v.value *= factor[r];
      v.age = Age::kFresh;
    }
  }
  ++rows_;
  row.record = line;
  row.kept = line.substr(0, EndOf(line, n));
  row.missing = n < width_ && delimiter_ != ' ' ? width_ - n : 0;
  row.ending = ending;
  row.fields = &fields_;
  handler_.Row(row);
}

}  // namespace qw
