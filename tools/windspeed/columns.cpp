#include "columns.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "fields.h"
#include "decimal/fixed.h"
#include "numeric/units.h"
#include "quelvarwind.h"
#include "report/report.h"
#include "stream/log_time.h"

namespace qws::tool {
namespace {

enum Role { kHeading, kSpeed, kCourse, kSog, kWindAngle, kWindDir, kWindSpeed, kTime, kRoles };

constexpr const char* kOptionNames[kRoles] = {"--heading",    "--speed",    "--course",
                                              "--sog",        "--wind-angle", "--wind-dir",
                                              "--wind-speed", "--time"};
// For each role, the option that names its column (a header name or a number; empty when
// not given).
constexpr Column ColumnOptions::*kColumnOptions[kRoles] = {
    &ColumnOptions::heading,   &ColumnOptions::speed,   &ColumnOptions::course,
    &ColumnOptions::sog,       &ColumnOptions::windAngle, &ColumnOptions::windDir,
    &ColumnOptions::windSpeed, &ColumnOptions::time};

constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

// Splits a line into its raw fields (quotes and all), RFC 4180 style: a field that starts
// with a quote runs to its closing quote, with doubled quotes inside, and may hold the
// delimiter. With ' ', runs of blanks separate. With dropTrailing, a delimiter that ends
// the line is not a column (as exports write them), else it ends an empty last field.
// Returns the length of the line without a dropped delimiter.
std::size_t Split(std::string_view line, char delimiter, bool dropTrailing,
                  std::vector<std::string_view>& fields) {
  fields.clear();
  const std::size_t n = line.size();
  std::size_t i = 0;
  const bool blanks = delimiter == ' ';
  if (blanks) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) return 0;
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
    while (i < n && !(blanks ? IsBlank(line[i]) : line[i] == delimiter)) ++i;
    fields.push_back(line.substr(start, i - start));
    if (i == n) return n;
    const std::size_t end = i;  // the delimiter after this field
    if (blanks) {
      while (i < n && IsBlank(line[i])) ++i;
      if (i == n) return end;
    } else {
      ++i;
      if (i == n) {  // a delimiter ends the line
        if (dropTrailing) return end;
        fields.emplace_back();
        return n;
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

// A field's value: blanks around it dropped, and a quoted field unquoted. False when text
// follows the closing quote ("90"x): not a value.
bool Value(std::string_view raw, std::string& scratch, std::string_view& value) {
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

// Whether a record ends inside a quoted field (RFC 4180: its line break is part of the
// field, and the record goes on on the next line).
bool EndsInQuotes(std::string_view record, char delimiter) {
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

// The first of tab, comma and semicolon that the line holds; else blanks, as in a log of
// columns lined up with spaces; else a comma (a single column).
char FindDelimiter(std::string_view line, bool decimalComma) {
  for (const char candidate : {'\t', ',', ';'}) {
    if (candidate == ',' && decimalComma) continue;
    if (line.find(candidate) != std::string_view::npos) return candidate;
  }
  return line.find(' ') != std::string_view::npos ? ' ' : ',';
}

// How many records the width of a log without a header is judged on, and how much of it
// is held for that.
constexpr std::size_t kProbeRecords = 50;
constexpr std::size_t kProbeBytes = std::size_t{1} << 18;

class ColumnRows : public LineHandler {
 public:
  ColumnRows(Output& out, const ColumnOptions& options) : out_(out), options_(options) {
    for (int r = 0; r < kRoles; ++r) {
      const Column& column = options.*kColumnOptions[r];
      used_[r] = !column.empty();
      index_[r] = kNoColumn;
      if (used_[r] && column.ByNumber()) {
        index_[r] = column.number - 1;
      } else if (used_[r]) {
        needsHeader_ = true;
      }
    }
    wantTrue_ = used_[kSpeed];
    wantGround_ = used_[kCourse];
    delimiter_ = options.delimiter;
    factor_ = options.boatUnit == options.windUnit ? 1.0 : options.boatUnit / options.windUnit;
    const bool given = options.decimals >= 0;
    decimals_[static_cast<int>(Quantity::kAngle)] = given ? options.decimals : kDirectionDecimals;
    decimals_[static_cast<int>(Quantity::kDirection)] = given ? options.decimals : kDirectionDecimals;
    decimals_[static_cast<int>(Quantity::kSpeed)] = given ? options.decimals : kSpeedDecimals;
    // A gap of five time constants (what was held then weighs under 1 %) starts afresh.
    qw_damper_init(&waterDamper_, options.damping, 5.0 * options.damping);
    qw_damper_init(&groundDamper_, options.damping, 5.0 * options.damping);
  }

  // The end of the input: a record left open by a quote, the rows held to judge the width
  // by, the last window's row.
  void Finish(LineContext& lines) {
    lines_ = &lines;
    if (!record_.empty() || inRecord_) {
      lines.Reject(recordLine_, "a quoted field is not closed");
      GiveUpRecord();
    }
    if (phase_ == Phase::kProbing) Replay();
    if (options_.average > 0) EndWindow();
  }
  bool FoundHeader() const { return !needsHeader_ || phase_ != Phase::kHeader; }

  // What the end of the run says: no rows at all (unless something was said already), and
  // how many rows went without each set of results asked for because a field they need
  // was empty (a field that was not a number was said on its line).
  std::vector<std::string> Notes(bool saidAnything) const {
    if (rows_ == 0) {
      if (saidAnything) return {};
      return {"no rows: nothing to compute"};
    }
    std::vector<std::string> notes;
    static constexpr const char* kSets[kResultSets] = {"the true wind", "the ground wind"};
    for (int set = 0; set < kResultSets; ++set) {
      if (missed_[set] == 0) continue;
      std::string note = std::to_string(missed_[set]) + " of " + std::to_string(rows_) +
                         (rows_ == 1 ? " row" : " rows") + " without " + kSets[set] + ":";
      const char* separator = " ";
      for (int r = 0; r < kRoles; ++r) {
        if (missedBy_[set][r] == 0) continue;
        note += separator;
        note += "column " + ColumnName(r) + " empty in " + std::to_string(missedBy_[set][r]);
        separator = ", ";
      }
      notes.push_back(note);
    }
    return notes;
  }
  bool CountedSeconds() const { return countedSeconds_; }

  std::string MissingNames() const {
    std::string names;
    for (int r = 0; r < kRoles; ++r) {
      if (used_[r] && !(options_.*kColumnOptions[r]).ByNumber()) {
        names += (names.empty() ? "" : ", ") + (options_.*kColumnOptions[r]).text;
      }
    }
    return names;
  }

  void Line(std::string_view line, LineContext& lines) override {
    lines_ = &lines;
    if (inRecord_) {
      // A quoted field's line break: the record goes on, held whole up to the limit.
      if (record_.size() + recordEnding_.size() + line.size() > kMaxLineLength) {
        lines.Reject(recordLine_, "record too long (over " + std::to_string(kMaxLineLength) +
                     " bytes; a quoted field not closed?)");
        GiveUpRecord();
        Emit(line);
        out_.EndRow(lines.Ending());
        return;
      }
      record_ += recordEnding_;
      record_.append(line.data(), line.size());
      recordEnding_.assign(lines.Ending());
      if (EndsInQuotes(record_, DelimiterFor(record_))) return;
      inRecord_ = false;
      const std::string record = std::move(record_);
      record_.clear();
      line_ = recordLine_;
      return Record(record, recordEnding_);
    }
    line_ = lines.Number();
    if (!IsCommentOrBlank(line) && EndsInQuotes(line, DelimiterFor(line))) {
      inRecord_ = true;
      recordLine_ = line_;
      record_.assign(line.data(), line.size());
      recordEnding_.assign(lines.Ending());
      return;
    }
    Record(line, lines.Ending());
  }

 private:
  enum class Phase { kHeader, kProbing, kRows };
  enum ResultSet { kTrueWind, kGroundWind, kResultSets };

  // A row without one set of its results: unless a field it needs was said not to be a
  // number or a time, counted by the first of its fields that was empty (kRoles in the
  // list: a role not needed).
  void Missed(ResultSet set, const bool* have, const bool* said, std::initializer_list<Role> needs) {
    Role empty = kRoles;
    for (const Role r : needs) {
      if (r == kRoles || !used_[r] || have[r]) continue;
      if (said[r]) return;
      if (empty == kRoles) empty = r;
    }
    if (empty == kRoles) return;
    ++missed_[set];
    ++missedBy_[set][empty];
  }

  // A record that never closed its quote goes out as read, without results.
  void GiveUpRecord() {
    inRecord_ = false;
    Emit(record_);
    out_.EndRow(recordEnding_);
    record_.clear();
  }

  char DelimiterFor(std::string_view line) const {
    return delimiter_ != 0 ? delimiter_ : FindDelimiter(line, options_.decimalComma);
  }

  // A line's first character after its blanks; NUL for a blank line.
  static char FirstNonBlank(std::string_view line) {
    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    return first == line.size() ? '\0' : line[first];
  }
  static bool IsComment(std::string_view line) { return FirstNonBlank(line) == '#'; }
  static bool IsCommentOrBlank(std::string_view line) {
    const char first = FirstNonBlank(line);
    return first == '\0' || first == '#';
  }

  // Text out, after the input's byte order mark before the first of it.
  void Emit(std::string_view text) {
    if (!wroteAny_ && lines_->ByteOrderMark()) out_.Text("\xEF\xBB\xBF");
    wroteAny_ = true;
    out_.Text(text);
  }

  void Record(std::string_view record, std::string_view ending) {
    if (IsCommentOrBlank(record)) {  // copied, not a row, and never a header
      if (options_.average > 0) return;  // only the windows' rows are written
      if (phase_ == Phase::kProbing) return Hold(record, ending);
      if (phase_ == Phase::kHeader && needsHeader_ && !IsComment(record)) return;  // preamble
      Emit(record);
      out_.EndRow(ending);
      return;
    }
    switch (phase_) {
      case Phase::kHeader: return Start(record, ending);
      case Phase::kProbing: return Hold(record, ending);
      case Phase::kRows: return Row(record, ending);
    }
  }

  // The number of a row's fields that are columns: trailing empty fields beyond the
  // header's width are not.
  std::size_t Width(std::size_t width) const {
    std::size_t n = fields_.size();
    std::string_view value;
    while (n > width && Value(fields_[n - 1], scratch_, value) && value.empty()) --n;
    return n;
  }

  // Where the text of the first n fields ends in the line.
  std::size_t EndOf(std::string_view line, std::size_t n) const {
    if (n == 0) return 0;
    const std::string_view last = fields_[n - 1];
    return static_cast<std::size_t>(last.data() - line.data()) + last.size();
  }

  // The first record that is not a comment: the header, the preamble before it, or (numbered
  // columns only) the first row, after which the width is judged on the first rows.
  void Start(std::string_view line, std::string_view ending) {
    const char delimiter = DelimiterFor(line);
    Split(line, delimiter, false, fields_);
    header_.clear();
    std::string_view value;
    for (const std::string_view raw : fields_) {
      Value(raw, scratch_, value);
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
    headerEnding_.assign(ending);
    if (options_.average > 0) return AverageHeader(ending);
    Emit(line.substr(0, EndOf(line, width_)));
    out_.Text(ResultNames(false));
    out_.EndRow(ending);
  }

  // With numbered columns: a first row whose needed fields are none of them numbers (or
  // times) is a header, whatever its other names look like.
  bool IsHeaderRow() {
    bool any = false;
    for (int r = 0; r < kRoles; ++r) {
      if (!used_[r] || index_[r] >= header_.size()) continue;
      const std::string& field = header_[index_[r]];
      double v;
      if (field.empty() || IsNumberWord(field)) return false;
      if (r == kTime ? qw::TimeColumn().Read(field, v) : ReadNumber(field, v)) return false;
      any = true;
    }
    return any;
  }

  // A row held while the width of a log without a header is judged.
  void Hold(std::string_view record, std::string_view ending) {
    held_.push_back(std::string(record));
    heldEndings_.push_back(std::string(ending));
    heldLines_.push_back(line_);
    heldBytes_ += record.size();
    // On a live stream rows go out as they come: the first row decides.
    if (held_.size() >= kProbeRecords || heldBytes_ >= kProbeBytes || options_.live) Replay();
  }

  // The widest of the rows held decides; then they go out in order.
  void Replay() {
    width_ = 0;
    for (const std::string& record : held_) {
      if (IsCommentOrBlank(record)) continue;
      Split(record, delimiter_, false, fields_);
      width_ = std::max(width_, Width(0));
    }
    phase_ = Phase::kRows;
    if (options_.average > 0) AverageHeader("\n");
    for (std::size_t i = 0; i < held_.size(); ++i) {
      line_ = heldLines_[i];
      Record(held_[i], heldEndings_[i]);
    }
    held_.clear();
    heldEndings_.clear();
    heldLines_.clear();
  }

  // Finds every named column in the header; false unless all are there.
  bool Resolve() {
    std::size_t found[kRoles];
    for (int r = 0; r < kRoles; ++r) {
      found[r] = index_[r];
      const Column& column = options_.*kColumnOptions[r];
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

  std::string ColumnName(int role) const {
    const std::size_t index = index_[role];
    if (index < header_.size()) return Escape(header_[index]);
    return std::to_string(index + 1);
  }

  // A number as the log writes it: with a decimal comma when asked.
  bool ReadNumber(std::string_view text, double& v) {
    if (!options_.decimalComma) return ReadWholeNumber(text, v);
    if (text.find('.') != std::string_view::npos) return false;
    number_.assign(text.data(), text.size());
    std::replace(number_.begin(), number_.end(), ',', '.');
    return ReadWholeNumber(number_, v);
  }

  void Row(std::string_view line, std::string_view ending) {
    LineContext& lines = *lines_;
    Split(line, delimiter_, false, fields_);
    const std::size_t n = Width(width_);
    if (n > width_) {
      lines.Reject(line_, "the row has " + std::to_string(n) + " fields, more than the " +
                   std::to_string(width_) + (header_.empty() ? " of the first rows" : " of the header") +
                   ": its results are not under their names");
    }
    double v[kRoles] = {};
    bool have[kRoles] = {};
    bool said[kRoles] = {};  // the field was said not to be a number or a time
    std::string_view value;
    for (int r = 0; r < kRoles; ++r) {
      if (!used_[r]) continue;
      if (index_[r] >= n) continue;  // a short row: padded with empty fields
      if (!Value(fields_[index_[r]], scratch_, value)) {
        lines.Reject(line_, "column " + ColumnName(r) + " is not a number: " + Quote(fields_[index_[r]]));
        said[r] = true;
        continue;
      }
      if (value.empty()) continue;  // a sensor that dropped out
      if (r == kTime) {
        if (times_.Read(value, v[r])) {
          have[r] = true;
        } else {
          lines.Reject(line_, "column " + ColumnName(r) + " is not a time: " + Quote(value));
          said[r] = true;
        }
      } else if (ReadNumber(value, v[r])) {
        have[r] = true;
      } else {
        lines.Reject(line_, "column " + ColumnName(r) + " is not a number: " + Quote(value));
        said[r] = true;
      }
    }
    ++rows_;

    const bool wind = (have[kWindAngle] || have[kWindDir]) && have[kWindSpeed];
    qw_wind w{NAN, NAN, NAN}, g{NAN, NAN, NAN};
    if (wantTrue_ && wind && have[kHeading] && have[kSpeed]) {
      const double angle = used_[kWindAngle] ? v[kWindAngle] : v[kWindDir] - v[kHeading];
      w = qw_true_wind(v[kHeading], v[kSpeed] * factor_, angle, v[kWindSpeed]);
    }
    // With the wind's FROM direction the anemometer's heading does not matter.
    const bool heading = have[kHeading] || used_[kWindDir];
    if (wantGround_ && wind && heading && have[kCourse] && have[kSog]) {
      const double h = have[kHeading] ? v[kHeading] : v[kCourse];
      const double angle = used_[kWindAngle] ? v[kWindAngle] : v[kWindDir] - h;
      g = qw_ground_wind(h, v[kCourse], v[kSog] * factor_, angle, v[kWindSpeed]);
    }
    // Damped and averaged by the row's time: without one (an empty time field, or one
    // that is not a time) the row has no place in time and no results.
    double time = v[kTime];
    if (used_[kTime] && !have[kTime]) w = g = qw_wind{NAN, NAN, NAN};
    if (wantTrue_ && std::isnan(w.speed)) {
      Missed(kTrueWind, have, said, {kHeading, kSpeed, kWindAngle, kWindDir, kWindSpeed, kTime});
    }
    if (wantGround_ && std::isnan(g.speed)) {
      // A wind angle needs the heading to be a direction; a FROM direction does not.
      Missed(kGroundWind, have, said,
             {used_[kWindAngle] ? kHeading : kRoles, kCourse, kSog, kWindAngle, kWindDir, kWindSpeed, kTime});
    }
    if (used_[kTime] && !have[kTime]) {
      // no place in time: neither damped nor averaged
    } else if (!used_[kTime]) {
      countedSeconds_ = options_.damping > 0;
      time = rowsCounted_++;
    }
    if (options_.damping > 0) {
      if (!std::isnan(w.speed)) w = qw_damp(&waterDamper_, time, w);
      if (!std::isnan(g.speed)) g = qw_damp(&groundDamper_, time, g);
    }
    if (options_.average > 0) return Average(time, w, g);

    Emit(line.substr(0, EndOf(line, n)));
    row_.clear();
    if (n < width_ && delimiter_ != ' ') row_.append(width_ - n, delimiter_);
    if (wantTrue_) {
      if (!std::isnan(w.speed)) {
        Field(w.angle, Quantity::kAngle);
        Field(w.direction, Quantity::kDirection);
        Field(w.speed, Quantity::kSpeed);
      } else {
        row_.append(3, delimiter_);
      }
    }
    if (wantGround_) {
      if (!std::isnan(g.speed)) {
        Field(g.direction, Quantity::kDirection);
        Field(g.speed, Quantity::kSpeed);
      } else {
        row_.append(2, delimiter_);
      }
    }
    out_.Text(row_);
    out_.EndRow(ending);
  }

  // The names of the result columns, each after a delimiter: the results of a row, or with
  // windows the means named as those, and each set's vector speed and direction's deviation.
  std::string ResultNames(bool windows) const {
    std::string names;
    auto add = [&](const char* name) {
      names += delimiter_;
      names += name;
    };
    if (wantTrue_) {
      for (const char* n : {"true_angle", "true_dir", "true_speed"}) add(n);
      if (windows) {
        for (const char* n : {"true_vector_speed", "true_dir_sd"}) add(n);
      }
    }
    if (wantGround_) {
      for (const char* n : {"ground_dir", "ground_speed"}) add(n);
      if (windows) {
        for (const char* n : {"ground_vector_speed", "ground_dir_sd"}) add(n);
      }
    }
    return names;
  }

  void AverageHeader(std::string_view ending) {
    std::string names = "window_start";
    names += delimiter_;
    names += "count";
    names += ResultNames(true);
    headerEnding_.assign(ending.empty() ? std::string_view("\n") : ending);
    Emit(names);
    out_.EndRow(headerEnding_);
  }

  // A row's results into its window; a row of a new window ends the last one.
  void Average(double time, const qw_wind& w, const qw_wind& g) {
    if (std::isnan(w.speed) && std::isnan(g.speed)) return;  // nothing to count
    // Windows aligned to multiples of their length since midnight UTC.
    const double day = std::floor(time / qw::kSecondsPerDay) * qw::kSecondsPerDay;
    const double start = day + std::floor((time - day) / options_.average) * options_.average;
    if (!(start == windowStart_)) {
      EndWindow();
      windowStart_ = start;
    }
    ++windowCount_;
    if (!std::isnan(w.speed)) {
      trueAngle_.push_back(w.angle);
      trueDir_.push_back(w.direction);
      trueSpeed_.push_back(w.speed);
    }
    if (!std::isnan(g.speed)) {
      groundDir_.push_back(g.direction);
      groundSpeed_.push_back(g.speed);
    }
  }

  void EndWindow() {
    if (windowCount_ == 0) return;
    const double day = std::floor(windowStart_ / qw::kSecondsPerDay) * qw::kSecondsPerDay;
    row_ = times_.Dated() ? qw::FormatIsoUtc(windowStart_) : qw::FormatClockTime(windowStart_ - day);
    row_ += delimiter_;
    row_ += std::to_string(windowCount_);
    auto mean = [&](const std::vector<double>& dir, const std::vector<double>& speed) {
      const qw_mean m = qw_mean_wind(dir.data(), speed.data(), dir.size());
      Field(m.direction, Quantity::kDirection);
      Field(m.speed, Quantity::kSpeed);
      Field(m.vector_speed, Quantity::kSpeed);
      Field(m.direction_sd, Quantity::kDirection);
    };
    if (wantTrue_) {
      // The angle off the bow: its vector mean, weighted by speed, as the directions are.
      const qw_mean a = qw_mean_wind(trueAngle_.data(), trueSpeed_.data(), trueAngle_.size());
      Field(a.direction > 180.0 ? a.direction - 360.0 : a.direction, Quantity::kAngle);
      mean(trueDir_, trueSpeed_);
    }
    if (wantGround_) mean(groundDir_, groundSpeed_);
    Emit(row_);
    out_.EndRow(headerEnding_);
    windowCount_ = 0;
    for (auto* v : {&trueAngle_, &trueDir_, &trueSpeed_, &groundDir_, &groundSpeed_}) v->clear();
  }

  void Field(double value, Quantity kind) {
    row_ += delimiter_;
    const std::size_t at = row_.size();
    AppendFixed(row_, value, decimals_[static_cast<int>(kind)], kind);
    if (options_.decimalComma) std::replace(row_.begin() + static_cast<std::ptrdiff_t>(at), row_.end(), '.', ',');
  }

  Output& out_;
  const ColumnOptions& options_;
  LineContext* lines_ = nullptr;
  bool used_[kRoles];
  std::size_t index_[kRoles];
  bool needsHeader_ = false;
  Phase phase_ = Phase::kHeader;
  bool wantTrue_ = false, wantGround_ = false;
  char delimiter_ = 0;
  std::size_t width_ = 0;  // the header's fields (or the widest first rows')
  double factor_ = 1.0;
  int decimals_[3];
  std::vector<std::string_view> fields_;
  std::vector<std::string> header_;
  mutable std::string scratch_;
  std::string row_, number_;
  bool wroteAny_ = false;
  std::string headerEnding_ = "\n";
  // A record whose quoted field runs over lines, and the rows held to judge the width by.
  bool inRecord_ = false;
  std::string record_, recordEnding_;
  std::vector<std::string> held_, heldEndings_;
  std::vector<unsigned long> heldLines_;
  unsigned long line_ = 0, recordLine_ = 0;  // the line the record being handled began on
  std::size_t heldBytes_ = 0;
  // Rows, and those without each set of results by the empty field that caused it.
  unsigned long rows_ = 0;
  unsigned long missed_[kResultSets] = {};
  unsigned long missedBy_[kResultSets][kRoles] = {};
  // Time, damping and windows.
  qw::TimeColumn times_;
  qw_damper waterDamper_{}, groundDamper_{};
  double rowsCounted_ = 0;
  bool countedSeconds_ = false;
  double windowStart_ = NAN;
  unsigned long windowCount_ = 0;
  std::vector<double> trueAngle_, trueDir_, trueSpeed_, groundDir_, groundSpeed_;
};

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

bool AnyColumn(const ColumnOptions& options) {
  for (const auto column : kColumnOptions) {
    if (!(options.*column).empty()) return true;
  }
  return false;
}

std::string CheckColumns(const ColumnOptions& o) {
  if (o.decimalComma && o.delimiter == ',') return "--decimal-comma needs a delimiter other than a comma";
  for (int r = 0; r < kRoles; ++r) {
    const Column& column = o.*kColumnOptions[r];
    if (column.ByNumber() && column.number == 0) {
      return std::string(kOptionNames[r]) + ": columns are numbered from 1";
    }
  }
  if (!o.windAngle.empty() && !o.windDir.empty()) return "give --wind-angle or --wind-dir, not both";
  std::vector<std::string> missing;
  auto need = [&](bool given, const char* what) {
    if (!given) missing.emplace_back(what);
  };
  const bool wantTrue = !o.speed.empty();
  const bool wantGround = !o.course.empty() || !o.sog.empty();
  if (!wantTrue && !wantGround) {
    missing.emplace_back("--speed (the true wind over the water) or --course and --sog (the wind over the ground)");
  }
  if (wantTrue) need(!o.heading.empty(), "--heading (for the true wind)");
  if (wantGround) {
    need(!o.course.empty(), "--course");
    need(!o.sog.empty(), "--sog");
    if (!o.windAngle.empty()) need(!o.heading.empty(), "--heading (for a wind angle over the ground)");
  }
  need(!o.windAngle.empty() || !o.windDir.empty(), "--wind-angle or --wind-dir");
  need(!o.windSpeed.empty(), "--wind-speed");
  if (o.average > 0 && o.time.empty()) need(false, "--time (for --average)");
  if (missing.empty()) return "";
  std::string message = "missing ";
  for (std::size_t i = 0; i < missing.size(); ++i) message += (i ? ", " : "") + missing[i];
  return message;
}

bool ReadUnit(std::string_view text, double& metresPerSecond) {
  for (const qw::SpeedUnit& unit : qw::kSpeedUnits) {
    if (EqualsIgnoringCase(text, unit.name)) {
      metresPerSecond = unit.metresPerSecond;
      return true;
    }
  }
  return false;
}

bool ReadDelimiter(std::string_view text, char& delimiter) {
  if (text == "tab" || text == "\t") {
    delimiter = '\t';
  } else if (text == "comma" || text == ",") {
    delimiter = ',';
  } else if (text == "semicolon" || text == ";") {
    delimiter = ';';
  } else if (text == "space" || text == " ") {
    delimiter = ' ';
  } else {
    return false;
  }
  return true;
}

int ConvertColumns(Source& in, const char* name, Sink& out, Sink& errors,
                   const ColumnOptions& options) {
  Output output(out);
  LineContext lines(name, output, errors);
  ColumnRows rows(output, options);
  ReadOptions read;
  read.live = options.live;
  int status = ReadLines(in, lines, rows, read);
  if (status != kFailure && !rows.FoundHeader()) {
    lines.Say("no line names all the columns " + rows.MissingNames());
    return kFailure;
  }
  if (status != kFailure) {
    rows.Finish(lines);
    if (lines.Malformed()) status = kMalformedRows;
    if (!output.Flush() || !out.Flush()) status = kFailure;
  }
  if (status != kFailure) {
    for (const std::string& note : rows.Notes(lines.Malformed())) lines.Say(note);
  }
  if (status != kFailure && rows.CountedSeconds()) {
    lines.Say("no --time column: for --damping each row was taken as one second after the last");
  }
  return status;
}

}  // namespace qws::tool
