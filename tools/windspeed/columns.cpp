#include "columns.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fields.h"
#include "decimal/fixed.h"
#include "numeric/units.h"
#include "quelvarwind.h"
#include "report/report.h"

namespace qws::tool {
namespace {

enum Role { kHeading, kSpeed, kCourse, kSog, kWindAngle, kWindDir, kWindSpeed, kRoles };

constexpr const char* kOptionNames[kRoles] = {"--heading",    "--speed",    "--course",
                                              "--sog",        "--wind-angle", "--wind-dir",
                                              "--wind-speed"};
// For each role, the option that names its column (a header name or a number; empty when
// not given).
constexpr std::string ColumnOptions::*kColumnOptions[kRoles] = {
    &ColumnOptions::heading,   &ColumnOptions::speed,   &ColumnOptions::course,
    &ColumnOptions::sog,       &ColumnOptions::windAngle, &ColumnOptions::windDir,
    &ColumnOptions::windSpeed};

constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

// A column given by number (1-based) rather than by header name.
bool IsColumnNumber(std::string_view column) {
  if (column.empty() || column.size() > 9) return false;
  for (const char c : column) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }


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

// A field's value: blanks around it dropped, and a quoted field unquoted.
std::string_view Value(std::string_view raw, std::string& scratch) {
  while (!raw.empty() && IsBlank(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && IsBlank(raw.back())) raw.remove_suffix(1);
  if (raw.empty() || raw.front() != '"') return raw;
  scratch.clear();
  for (std::size_t i = 1; i < raw.size(); ++i) {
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
  std::string_view value = scratch;
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
  return value;
}


// The first of tab, comma and semicolon that the line holds; else blanks, as in a log of
// columns lined up with spaces; else a comma (a single column).
char FindDelimiter(std::string_view line) {
  for (const char candidate : {'\t', ',', ';'}) {
    if (line.find(candidate) != std::string_view::npos) return candidate;
  }
  return line.find(' ') != std::string_view::npos ? ' ' : ',';
}

class ColumnRows : public LineHandler {
 public:
  ColumnRows(Output& out, const ColumnOptions& options) : out_(out), options_(options) {
    for (int r = 0; r < kRoles; ++r) {
      const std::string& column = options.*kColumnOptions[r];
      used_[r] = !column.empty();
      index_[r] = kNoColumn;
      if (used_[r] && IsColumnNumber(column)) {
        index_[r] = static_cast<std::size_t>(std::stoul(column)) - 1;
      } else if (used_[r]) {
        needsHeader_ = true;
      }
    }
    wantTrue_ = used_[kSpeed];
    wantGround_ = used_[kCourse];
    delimiter_ = options.delimiter;
    factor_ = options.boatUnit == options.windUnit ? 1.0 : options.boatUnit / options.windUnit;
    const bool given = options.decimals >= 0;
    decimals_[static_cast<int>(Printed::kAngle)] = given ? options.decimals : kDirectionDecimals;
    decimals_[static_cast<int>(Printed::kDirection)] = given ? options.decimals : kDirectionDecimals;
    decimals_[static_cast<int>(Printed::kSpeed)] = given ? options.decimals : kSpeedDecimals;
  }

  bool FoundHeader() const { return !needsHeader_ || started_; }

  std::string MissingNames() const {
    std::string names;
    for (int r = 0; r < kRoles; ++r) {
      if (used_[r] && !IsColumnNumber(options_.*kColumnOptions[r])) {
        names += (names.empty() ? "" : ", ") + options_.*kColumnOptions[r];
      }
    }
    return names;
  }

  void Line(std::string_view line, Lines& lines) override {
    if (!started_) return Start(line, lines);
    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') {  // copied, not a row
      out_.Text(line);
      out_.EndRow();
      return;
    }
    Row(line, lines);
  }

 private:
  // Before the first row: the header, the preamble before it, or (numbered columns only)
  // the first row itself.
  void Start(std::string_view line, Lines& lines) {
    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size()) {
      if (!needsHeader_) {
        out_.Text(line);
        out_.EndRow();
      }
      return;
    }
    const char delimiter = delimiter_ != 0 ? delimiter_ : FindDelimiter(line);
    // An export that ends its lines with a delimiter does so from its first line on: then
    // it is not a column; otherwise it ends an empty last field.
    dropTrailing_ = line.size() > 1 && line.back() == delimiter;
    const std::size_t length = Split(line, delimiter, dropTrailing_, fields_);
    header_.clear();
    for (const std::string_view raw : fields_) header_.emplace_back(Value(raw, scratch_));
    if (needsHeader_) {
      if (!Resolve()) return;  // the preamble: not copied
    } else if (!AllNames()) {
      delimiter_ = delimiter;
      started_ = true;
      header_.clear();
      return Row(line, lines);
    }
    delimiter_ = delimiter;
    started_ = true;
    out_.Text(line.substr(0, length));
    const char* names[5];
    std::size_t count = 0;
    if (wantTrue_) {
      names[count++] = "true_angle";
      names[count++] = "true_dir";
      names[count++] = "true_speed";
    }
    if (wantGround_) {
      names[count++] = "ground_dir";
      names[count++] = "ground_speed";
    }
    for (std::size_t i = 0; i < count; ++i) {
      out_.Char(delimiter_);
      out_.Text(names[i]);
    }
    out_.EndRow();
  }

  bool AllNames() const {
    for (const std::string& field : header_) {
      if (!IsName(field)) return false;
    }
    return !header_.empty();
  }

  // Finds every named column in the header; false unless all are there.
  bool Resolve() {
    std::size_t found[kRoles];
    for (int r = 0; r < kRoles; ++r) {
      found[r] = index_[r];
      const std::string& column = options_.*kColumnOptions[r];
      if (!used_[r] || IsColumnNumber(column)) continue;
      for (std::size_t f = 0; f < header_.size() && found[r] == kNoColumn; ++f) {
        if (header_[f] == column) found[r] = f;
      }
      for (std::size_t f = 0; f < header_.size() && found[r] == kNoColumn; ++f) {
        if (EqualsIgnoringCase(header_[f], column)) found[r] = f;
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

  void Row(std::string_view line, Lines& lines) {
    const std::size_t length = Split(line, delimiter_, dropTrailing_, fields_);
    double v[kRoles] = {};
    bool have[kRoles] = {};
    for (int r = 0; r < kRoles; ++r) {
      if (!used_[r]) continue;
      if (index_[r] >= fields_.size()) {
        lines.Reject("no column " + ColumnName(r) + ": the row has " +
                     std::to_string(fields_.size()) + " fields");
        continue;
      }
      const std::string_view value = Value(fields_[index_[r]], scratch_);
      if (value.empty()) continue;  // a sensor that dropped out
      if (ReadWholeNumber(value, v[r])) {
        have[r] = true;
      } else {
        lines.Reject("column " + ColumnName(r) + " is not a number: " + Quote(value));
      }
    }

    out_.Text(line.substr(0, length));
    row_.clear();
    const bool wind = (have[kWindAngle] || have[kWindDir]) && have[kWindSpeed];
    if (wantTrue_) {
      if (wind && have[kHeading] && have[kSpeed]) {
        const double angle = used_[kWindAngle] ? v[kWindAngle] : v[kWindDir] - v[kHeading];
        const qw_wind w = qw_true_wind(v[kHeading], v[kSpeed] * factor_, angle, v[kWindSpeed]);
        Field(w.angle, Printed::kAngle);
        Field(w.direction, Printed::kDirection);
        Field(w.speed, Printed::kSpeed);
      } else {
        row_.append(3, delimiter_);
      }
    }
    if (wantGround_) {
      // With the wind's FROM direction the anemometer's heading does not matter.
      const bool heading = have[kHeading] || used_[kWindDir];
      if (wind && heading && have[kCourse] && have[kSog]) {
        const double h = have[kHeading] ? v[kHeading] : v[kCourse];
        const double angle = used_[kWindAngle] ? v[kWindAngle] : v[kWindDir] - h;
        const qw_wind g = qw_ground_wind(h, v[kCourse], v[kSog] * factor_, angle, v[kWindSpeed]);
        Field(g.direction, Printed::kDirection);
        Field(g.speed, Printed::kSpeed);
      } else {
        row_.append(2, delimiter_);
      }
    }
    out_.Text(row_);
    out_.EndRow();
  }

  void Field(double value, Printed kind) {
    row_ += delimiter_;
    AppendFixed(row_, value, decimals_[static_cast<int>(kind)], kind);
  }

  Output& out_;
  const ColumnOptions& options_;
  bool used_[kRoles];
  std::size_t index_[kRoles];
  bool needsHeader_ = false;
  bool started_ = false;
  bool wantTrue_ = false, wantGround_ = false;
  char delimiter_ = 0;
  bool dropTrailing_ = false;
  double factor_ = 1.0;
  int decimals_[3];
  std::vector<std::string_view> fields_;
  std::vector<std::string> header_;
  std::string scratch_, row_;
};

}  // namespace

bool AnyColumn(const ColumnOptions& options) {
  for (const auto column : kColumnOptions) {
    if (!(options.*column).empty()) return true;
  }
  return false;
}

std::string CheckColumns(const ColumnOptions& o) {
  for (int r = 0; r < kRoles; ++r) {
    const std::string& column = o.*kColumnOptions[r];
    if (IsColumnNumber(column) && std::stoul(column) == 0) {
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
  Lines lines(name, output, errors);
  ColumnRows rows(output, options);
  ReadOptions read;
  read.live = options.live;
  const int status = ReadLines(in, lines, rows, read);
  if (status != kFailure && !rows.FoundHeader()) {
    lines.Say("no line names all the columns " + rows.MissingNames());
    return kFailure;
  }
  return status;
}

}  // namespace qws::tool
