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

// Output collected in a buffer and handed to the sink in large pieces.
class CsvWriter {
 public:
  explicit CsvWriter(Sink& out) : out_(out) { buffer_.reserve(kFlushAt + 512); }

  void Text(std::string_view text) { buffer_.append(text.data(), text.size()); }
  void Number(float value, int decimals) {
    char digits[kMaxFixedLength];
    buffer_.append(digits, FormatFixed(value, decimals, digits));
  }
  // An angle off the bow, kept in (-180, 180] as printed: a value just above -180 that
  // rounds to -180.0 is the same angle as 180.0.
  void Angle(float value, int decimals) {
    char digits[kMaxFixedLength];
    std::string_view text(digits, FormatFixed(value, decimals, digits));
    if (text.substr(0, 4) == "-180" && text.find_first_not_of("0.", 4) == std::string_view::npos) {
      text.remove_prefix(1);
    }
    buffer_.append(text.data(), text.size());
  }
  void EndRow() {
    buffer_.push_back('\n');
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // Hands what is buffered to the sink; false once the sink has failed.
  bool Flush() {
    if (!buffer_.empty()) out_.Write(buffer_);
    buffer_.clear();
    return !out_.Failed();
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  Sink& out_;
  std::string buffer_;
};

// At most this many fields are kept; the rest of a line's fields are only counted.
constexpr std::size_t kKeptFields = 5;

// Calls visit(field) for each field of a line, separated by commas or white space.
// Returns false on an empty field between two commas or at either end of a comma.
template <typename Visit>
bool ForEachField(std::string_view line, Visit visit) {
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < line.size() && IsBlank(line[i])) ++i;
  };
  skipBlanks();
  while (i < line.size()) {
    const std::size_t start = i;
    while (i < line.size() && line[i] != ',' && !IsBlank(line[i])) ++i;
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

bool IsLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = IsLetter(text[i]) ? static_cast<char>(text[i] | 0x20) : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// A name, as a header holds: it starts with a letter or '_' and is not a number word.
bool IsName(std::string_view field) noexcept {
  if (field.empty() || !(IsLetter(field[0]) || field[0] == '_')) return false;
  return !EqualsIgnoringCase(field, "nan") && !EqualsIgnoringCase(field, "inf") &&
         !EqualsIgnoringCase(field, "infinity");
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

std::string Quote(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string quoted = "\"";
  std::size_t shown = 0;
  for (const char c : text) {
    if (shown == kQuotedLength) {
      quoted += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xf];
    } else {
      quoted += c;
    }
    ++shown;
  }
  quoted += '"';
  return quoted;
}

int ConvertCsv(Source& in, const char* name, Sink& out, Sink& errors, const CsvOptions& options) {
  CsvWriter csv(out);
  csv.Text("ship_dir,ship_speed,wind_dir,wind_speed,true_dir,true_speed,true_angle");
  csv.EndRow();

  Fields fields;
  std::string pending;  // the start of a line whose end has not been read yet
  std::vector<char> chunk(1 << 16);
  unsigned long lineNumber = 0;
  bool sawFirstRow = false;
  bool malformed = false;
  bool tooLong = false;  // skipping the rest of a line past kMaxLineLength
  bool notText = false;

  auto message = [&](const std::string& text) {
    csv.Flush();  // keep good rows and messages in order when both go to one terminal
    errors.Write(text);
    errors.Flush();
  };
  auto reject = [&](const std::string& what) {
    message(std::string(name) + ":" + std::to_string(lineNumber) + ": " + what + "\n");
    malformed = true;
  };

  auto handleLine = [&](std::string_view line) {
    ++lineNumber;
    if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);  // BOM
    if (line.find('\0') != std::string_view::npos) {
      // UTF-16 and other binary input has NUL bytes from its first line on.
      if (lineNumber == 1) {
        notText = true;
        return;
      }
      return reject("contains a NUL byte");
    }
    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') return;

    const bool firstRow = !sawFirstRow;
    sawFirstRow = true;
    if (firstRow && IsHeader(line)) return;
    SplitFields(line, fields);
    if (!fields.complete) return reject("empty value between separators");
    if (fields.count != 4) {
      return reject("expected 4 values, found " + std::to_string(fields.count));
    }
    float values[4];
    for (std::size_t f = 0; f < 4; ++f) {
      if (!ReadStrict(fields.kept[f], values[f])) {
        return reject("value " + std::to_string(f + 1) + " is not a number: " +
                      Quote(fields.kept[f]));
      }
    }

    const float shipDirection = values[0], shipSpeed = values[1], windSpeed = values[3];
    const float windDirection =
        options.relative ? CompassFromRelative(shipDirection, values[2]) : values[2];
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
    csv.Angle(AngleOffBow(w.directionDegrees, shipDirection), 1);
    csv.EndRow();
  };

  // Takes bytes that continue the current line, holding at most kMaxLineLength of it.
  auto extend = [&](std::string_view bytes) {
    if (tooLong) return;
    if (pending.size() + bytes.size() > kMaxLineLength) {
      tooLong = true;
      pending.clear();
      pending.shrink_to_fit();
      return;
    }
    pending.append(bytes.data(), bytes.size());
  };
  // Ends the current line with its last bytes, rest.
  auto endLine = [&](std::string_view rest) {
    if (!pending.empty() || rest.size() > kMaxLineLength) extend(rest);
    if (tooLong) {
      ++lineNumber;
      tooLong = false;
      reject("line too long");
    } else if (pending.empty()) {
      handleLine(rest);  // the whole line is in this piece of input: no copy
    } else {
      handleLine(pending);
      pending.clear();
    }
  };

  auto stopped = [&] { return notText || out.Failed(); };
  std::ptrdiff_t got = 0;
  while (!stopped() && (got = in.Read(chunk.data(), chunk.size())) > 0) {
    std::string_view data(chunk.data(), static_cast<std::size_t>(got));
    bool endedLine = false;
    std::size_t newline;
    while (!stopped() && (newline = data.find('\n')) != std::string_view::npos) {
      endLine(data.substr(0, newline));
      data.remove_prefix(newline + 1);
      endedLine = true;
    }
    extend(data);
    if (options.live && endedLine) {
      csv.Flush();
      out.Flush();
    }
  }
  if (!stopped()) {
    if (got < 0) {
      message("windspeed: cannot read " + std::string(name) + ": " + in.Reason() + "\n");
      return kFailure;
    }
    if (tooLong || !pending.empty()) endLine({});
  }
  if (notText) {
    message(std::string(name) + ": not a text file\n");
    return kFailure;
  }
  if (!csv.Flush() || !out.Flush()) return kFailure;
  return malformed ? kMalformedRows : kSuccess;
}

}  // namespace qws::tool
