#include "readings.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "report/decimal.h"
#include "wind/true_wind.h"

namespace qws::tool {
namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Output collected in a buffer and written in large pieces.
class CsvWriter {
 public:
  explicit CsvWriter(std::FILE* out) : out_(out) { buffer_.reserve(kFlushAt + 512); }
  ~CsvWriter() { Flush(); }

  void Text(std::string_view text) { buffer_.append(text.data(), text.size()); }
  void Number(float value, int decimals) {
    char digits[kMaxFixedLength];
    buffer_.append(digits, FormatFixed(value, decimals, digits));
  }
  void EndRow() {
    buffer_.push_back('\n');
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  std::FILE* out_;
  std::string buffer_;
};

// Splits a line into fields separated by commas or white space. Returns false on an empty
// field between two commas or at either end of a comma.
bool SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < line.size() && IsBlank(line[i])) ++i;
  };
  skipBlanks();
  while (i < line.size()) {
    const std::size_t start = i;
    while (i < line.size() && line[i] != ',' && !IsBlank(line[i])) ++i;
    if (i == start) return false;  // a comma where a value should be
    fields.push_back(line.substr(start, i - start));
    skipBlanks();
    if (i < line.size() && line[i] == ',') {
      ++i;
      skipBlanks();
      if (i == line.size()) return false;  // a trailing comma
    }
  }
  return true;
}

// The true wind's angle off the bow, in (-180, 180], negative to port.
float AngleOffBow(float trueDirection, float shipDirection) noexcept {
  double angle = std::fmod(static_cast<double>(trueDirection) - static_cast<double>(shipDirection), 360.0);
  if (angle > 180.0) angle -= 360.0;
  if (angle <= -180.0) angle += 360.0;
  return static_cast<float>(angle);
}

}  // namespace

bool ReadStrict(std::string_view text, float& value) noexcept {
  if (text.empty() || IsBlank(text.front()) || text.front() == '\n') return false;
  const ParsedNumber n = ParseDecimal(text.data(), text.data() + text.size());
  if (n.length != text.size()) return false;
  value = static_cast<float>(n.value);
  return true;
}

float CompassFromRelative(float shipDirection, float relativeAngle) noexcept {
  float direction = std::fmod(shipDirection + relativeAngle, 360.0f);
  if (direction < 0.0f) direction += 360.0f;
  if (direction >= 360.0f) direction -= 360.0f;  // a tiny negative remainder rounds up to 360
  return direction;
}

int ConvertCsv(std::FILE* in, const char* name, std::FILE* out, std::FILE* errors,
               bool relative) {
  CsvWriter csv(out);
  csv.Text("ship_dir,ship_speed,wind_dir,wind_speed,true_dir,true_speed,true_angle");
  csv.EndRow();

  std::vector<std::string_view> fields;
  std::string pending;  // a line split across two reads
  std::vector<char> chunk(1 << 16);
  unsigned long lineNumber = 0;
  bool sawFirstRow = false;
  bool malformed = false;

  auto reject = [&](const std::string& what) {
    csv.Flush();  // keep good rows and messages in order when both go to one terminal
    std::fprintf(errors, "%s:%lu: %s\n", name, lineNumber, what.c_str());
    malformed = true;
  };

  auto handleLine = [&](std::string_view line) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') return;

    const bool split = SplitFields(line, fields);
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::size_t numbers = 0;
    std::size_t badField = 0;
    for (std::size_t f = 0; f < fields.size(); ++f) {
      float v;
      if (ReadStrict(fields[f], v)) {
        if (f < 4) values[f] = v;
        ++numbers;
      } else if (badField == 0) {
        badField = f + 1;
      }
    }
    const bool firstRow = !sawFirstRow;
    sawFirstRow = true;
    if (firstRow && split && numbers == 0) return;  // a header
    if (!split) return reject("empty value between separators");
    if (fields.size() != 4) {
      return reject("expected 4 values, found " + std::to_string(fields.size()));
    }
    if (badField != 0) {
      return reject("value " + std::to_string(badField) + " is not a number: \"" +
                    std::string(fields[badField - 1]) + "\"");
    }

    const float shipDirection = values[0], shipSpeed = values[1], windSpeed = values[3];
    const float windDirection = relative ? CompassFromRelative(shipDirection, values[2]) : values[2];
    const TrueWind w = ComputeTrueWind(shipDirection, shipSpeed, windDirection, windSpeed);
    csv.Number(shipDirection, 1);
    csv.Text(",");
    csv.Number(shipSpeed, 2);
    csv.Text(",");
    csv.Number(windDirection, 1);
    csv.Text(",");
    csv.Number(windSpeed, 2);
    csv.Text(",");
    csv.Number(w.directionDegrees, 1);
    csv.Text(",");
    csv.Number(w.speedKnots, 2);
    csv.Text(",");
    csv.Number(AngleOffBow(w.directionDegrees, shipDirection), 1);
    csv.EndRow();
  };

  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) {
    std::string_view data(chunk.data(), got);
    std::size_t newline;
    while ((newline = data.find('\n')) != std::string_view::npos) {
      if (pending.empty()) {
        handleLine(data.substr(0, newline));
      } else {
        pending.append(data.data(), newline);
        handleLine(pending);
        pending.clear();
      }
      data.remove_prefix(newline + 1);
    }
    pending.append(data.data(), data.size());
  }
  if (std::ferror(in)) {
    csv.Flush();
    std::fprintf(errors, "%s: read error\n", name);
    return 2;
  }
  if (!pending.empty()) handleLine(pending);
  return malformed ? 1 : 0;
}

}  // namespace qws::tool
