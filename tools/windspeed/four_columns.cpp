#include "four_columns.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "decimal/decimal.h"
#include "logs/fields.h"
#include "report/report.h"
#include "numeric/angles.h"
#include "legacy/true_wind.h"

namespace qws::tool {
namespace {

using qw::IsName;
using qw::IsWhiteSpace;
using qw::Quote;
using qw::ReadWholeNumber;

// Calls visit(field) for each field of a line, separated by commas or white space.
// Returns false on an empty field between two commas or at either end of a comma.
template <typename Visit>
bool ForEachField(std::string_view line, Visit visit) {
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < line.size() && IsWhiteSpace(line[i])) ++i;
  };
  skipBlanks();
  while (i < line.size()) {
    const std::size_t start = i;
    while (i < line.size() && line[i] != ',' && !IsWhiteSpace(line[i])) ++i;
    if (i == start) return false;  // a comma where a value should be
    visit(line.substr(start, i - start));
    skipBlanks();
    if (i < line.size() && line[i] == ',') {
      ++i;
      skipBlanks();
      if (i == line.size()) return false;  // a trailing comma
    }
  }
  return true;
}

// A row's fields: the first few kept, the rest only counted, so a line of a million
// fields takes no more memory than one of five.
struct Fields {
  static constexpr std::size_t kKept = 5;
  std::string_view kept[kKept];
  std::size_t count = 0;
  bool complete = true;
};

void SplitFields(std::string_view line, Fields& fields) {
  fields.count = 0;
  fields.complete = ForEachField(line, [&](std::string_view field) {
    if (fields.count < Fields::kKept) fields.kept[fields.count] = field;
    ++fields.count;
  });
}

// A header is a first row whose fields are all names.
bool IsHeader(std::string_view line) {
  bool allNames = true;
  std::size_t count = 0;
  const bool complete = ForEachField(line, [&](std::string_view field) {
    allNames = allNames && IsName(field);
    ++count;
  });
  return complete && count > 0 && allNames;
}

// The true wind's angle off the bow, in (-180, 180], negative to port.
float AngleOffBow(float trueDirection, float shipDirection) noexcept {
  return static_cast<float>(
      OffBowDegrees(static_cast<double>(trueDirection) - static_cast<double>(shipDirection)));
}

}  // namespace

bool ReadStrict(std::string_view text, float& value) noexcept {
  double wide;
  if (!ReadWholeNumber(text, wide)) return false;
  value = static_cast<float>(wide);
  return true;
}

float CompassFromRelative(float shipDirection, float relativeAngle) noexcept {
  return CompassDegrees(shipDirection + relativeAngle);
}

namespace {

// The four-column mode: each row's four values and the true wind worked out from them by
// the legacy solver, in the legacy report's precision.
class FourColumns : public LineHandler {
 public:
  FourColumns(Output& out, bool relative) : out_(out), relative_(relative) {}

  void Line(std::string_view line, LineContext& lines) override {
    float values[4];
    if (ParseRow(line, lines, values)) {
      WriteRow(values);
      wroteRow_ = true;
    }
  }
  bool WroteRow() const { return wroteRow_; }

 private:
  // Reads a row's four values; false for a line that is not a row (blank, a comment, the
  // header) or a malformed one (reported).
  bool ParseRow(std::string_view line, LineContext& lines, float (&values)[4]) {
    std::size_t first = 0;
    while (first < line.size() && IsWhiteSpace(line[first])) ++first;
    if (first == line.size() || line[first] == '#') return false;

    const bool firstRow = !sawFirstRow_;
    sawFirstRow_ = true;
    if (firstRow && IsHeader(line)) return false;
    SplitFields(line, fields_);
    if (!fields_.complete) {
      lines.Reject("empty value between separators");
      return false;
    }
    if (fields_.count != 4) {
      lines.Reject("expected 4 values, found " + std::to_string(fields_.count));
      return false;
    }
    for (std::size_t f = 0; f < 4; ++f) {
      if (!ReadStrict(fields_.kept[f], values[f])) {
        lines.Reject("value " + std::to_string(f + 1) + " is not a number: " +
                     Quote(fields_.kept[f]));
        return false;
      }
    }
    return true;
  }

  // Writes the row as read and the true wind the legacy solver works out from it.
  void WriteRow(const float (&values)[4]) {
    const float shipDirection = values[0], shipSpeed = values[1], windSpeed = values[3];
    const float windDirection =
        relative_ ? CompassFromRelative(shipDirection, values[2]) : values[2];
    const TrueWind w = ComputeTrueWind(shipDirection, shipSpeed, windDirection, windSpeed);
    Number(shipDirection, kDirectionDecimals);
    out_.Char(',');
    Number(shipSpeed, kSpeedDecimals);
    out_.Char(',');
    Number(windDirection, kDirectionDecimals);
    out_.Char(',');
    Number(windSpeed, kSpeedDecimals);
    out_.Char(',');
    Number(w.directionDegrees, kDirectionDecimals);
    out_.Char(',');
    Number(w.speedKnots, kSpeedDecimals);
    out_.Char(',');
    Angle(AngleOffBow(w.directionDegrees, shipDirection), kDirectionDecimals);
    out_.EndRow();
  }

  void Number(float value, int decimals) {
    char digits[kMaxFixedLength];
    out_.Text(std::string_view(digits, FormatFixed(value, decimals, digits)));
  }
  // An angle off the bow, kept in (-180, 180] as printed: a value just above -180 that
  // rounds to -180.0 is the same angle as 180.0.
  void Angle(float value, int decimals) {
    char digits[kMaxFixedLength];
    std::string_view text(digits, FormatFixed(value, decimals, digits));
    if (text.substr(0, 4) == "-180" && text.find_first_not_of("0.", 4) == std::string_view::npos) {
      text.remove_prefix(1);
    }
    out_.Text(text);
  }

  Output& out_;
  bool relative_;
  bool sawFirstRow_ = false;
  bool wroteRow_ = false;
  Fields fields_;
};

}  // namespace

int ConvertCsv(Source& in, const char* name, Sink& out, Sink& errors, const CsvOptions& options) {
  Output output(out);
  output.Text("ship_dir,ship_speed,wind_dir,wind_speed,true_dir,true_speed,true_angle");
  output.EndRow();
  Messages messages(name, output, errors);
  FourColumns rows(output, options.relative);
  const int status = ReadLines(in, messages, output, rows, options.live, options.liveInput);
  if (status == kSuccess && !rows.WroteRow()) messages.Say("no rows: nothing to compute");
  return status;
}

}  // namespace qws::tool
