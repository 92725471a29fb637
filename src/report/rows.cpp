// The legacy numbers as 8-bit text (include/quelvarwindspeed_rows.h): the report, a value read
// strictly, and the four-column table's rows.
#include "quelvarwindspeed_rows.h"

#include <cstring>
#include <string>
#include <string_view>

#include "decimal/decimal.h"
#include "legacy/true_wind.h"
#include "logs/fields.h"
#include "numeric/angles.h"
#include "report/report.h"

namespace qws {
namespace {

using qw::IsName;
using qw::IsWhiteSpace;
using qw::Quote;

static_assert(QWS_ROW_CAPACITY >= 7 * kMaxFixedLength + 6, "a row holds seven numbers");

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

bool ReadStrict(std::string_view text, float& value) noexcept {
  double wide;
  if (!ReadWholeNumber(text, wide)) return false;
  value = static_cast<float>(wide);
  return true;
}

int Bad(const std::string& what, char* why, std::size_t whySize) {
  if (why != nullptr && whySize > 0) {
    const std::size_t n = what.size() < whySize - 1 ? what.size() : whySize - 1;
    std::memcpy(why, what.data(), n);
    why[n] = '\0';
  }
  return QWS_LINE_BAD;
}

// Writes the row's text into a buffer of QWS_ROW_CAPACITY bytes.
class RowWriter {
 public:
  explicit RowWriter(char* out) : out_(out) {}
  void Number(float value, int decimals) { size_ += FormatFixed(value, decimals, out_ + size_); }
  void Comma() { out_[size_++] = ','; }
  // An angle off the bow, kept in (-180, 180] as printed: a value just above -180 that
  // rounds to -180.0 is the same angle as 180.0.
  void Angle(float value, int decimals) {
    char digits[kMaxFixedLength];
    std::string_view text(digits, FormatFixed(value, decimals, digits));
    if (text.substr(0, 4) == "-180" && text.find_first_not_of("0.", 4) == std::string_view::npos) {
      text.remove_prefix(1);
    }
    std::memcpy(out_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  std::size_t size() const { return size_; }

 private:
  char* out_;
  std::size_t size_ = 0;
};

}  // namespace
}  // namespace qws

extern "C" {

size_t qws_report_text(float ship_direction, float ship_speed, float wind_direction,
                       float wind_speed, char* out) {
  WindSpeedChar report[qws::kResultCapacity];
  const std::size_t length =
      qws::WriteReport(ship_direction, ship_speed, wind_direction, wind_speed, report);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>(report[i]);  // ASCII
  return length;
}

int qws_read_value(const char* text, size_t size, float* value) {
  return qws::ReadStrict(std::string_view(text, size), *value) ? 1 : 0;
}

float qws_compass_from_relative(float ship_direction, float relative_angle) {
  return qws::CompassDegrees(ship_direction + relative_angle);
}

const char* qws_rows_header(void) {
  return "ship_dir,ship_speed,wind_dir,wind_speed,true_dir,true_speed,true_angle";
}

int qws_rows_read(const char* text, size_t size, int first, float values[4], char* why,
                  size_t why_size) {
  using namespace qws;
  const std::string_view line(text, size);
  std::size_t start = 0;
  while (start < line.size() && qw::IsWhiteSpace(line[start])) ++start;
  if (start == line.size() || line[start] == '#') return QWS_LINE_SKIPPED;
  if (first && IsHeader(line)) return QWS_LINE_HEADER;
  Fields fields;
  SplitFields(line, fields);
  if (!fields.complete) return Bad("empty value between separators", why, why_size);
  if (fields.count != 4) {
    return Bad("expected 4 values, found " + std::to_string(fields.count), why, why_size);
  }
  for (std::size_t f = 0; f < 4; ++f) {
    if (!ReadStrict(fields.kept[f], values[f])) {
      return Bad("value " + std::to_string(f + 1) + " is not a number: " + Quote(fields.kept[f]),
                 why, why_size);
    }
  }
  return QWS_LINE_ROW;
}

size_t qws_rows_write(const float values[4], int relative, char* out) {
  using namespace qws;
  const float shipDirection = values[0], shipSpeed = values[1], windSpeed = values[3];
  const float windDirection =
      relative ? qws_compass_from_relative(shipDirection, values[2]) : values[2];
  const TrueWind w = ComputeTrueWind(shipDirection, shipSpeed, windDirection, windSpeed);
  RowWriter row(out);
  row.Number(shipDirection, kDirectionDecimals);
  row.Comma();
  row.Number(shipSpeed, kSpeedDecimals);
  row.Comma();
  row.Number(windDirection, kDirectionDecimals);
  row.Comma();
  row.Number(windSpeed, kSpeedDecimals);
  row.Comma();
  row.Number(w.directionDegrees, kDirectionDecimals);
  row.Comma();
  row.Number(w.speedKnots, kSpeedDecimals);
  row.Comma();
  row.Angle(AngleOffBow(w.directionDegrees, shipDirection), kDirectionDecimals);
  return row.size();
}

}  // extern "C"
