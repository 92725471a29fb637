/*
 * Turns four text arguments into the true-wind report and hands it out through the C function
 * WindSpeed. Each argument is read to single precision, ComputeTrueWind works out the wind, and
 * ReportWriter appends labels and numbers one after another into a buffer kept for each thread.
 * The writer does not check for room: the size is proved once, when compiling, by kLongestReport,
 * so a change to the report's lines must be made there too.
 */
#include <cstring>

#include "quelvarwindspeed.h"
#include "decimal/decimal.h"
#include "report/report.h"
#include "legacy/true_wind.h"

namespace qws {
namespace {

// Fixed report text, widened to UTF-16 when the library is compiled.
template <std::size_t N>
struct Utf16Text {
  // N counts the literal's closing zero, which is left out so that texts can be joined: "Ship
  // Speed: " has N = 13 and 12 units. The cast widens one char to one unit, so the labels must
  // stay ASCII.
  constexpr explicit Utf16Text(const char (&text)[N]) : units() {
    for (std::size_t i = 0; i + 1 < N; ++i) units[i] = static_cast<WindSpeedChar>(text[i]);
  }
  WindSpeedChar units[N - 1];
};

// Writes the report straight into the result buffer.
class ReportWriter {
 public:
  explicit ReportWriter(WindSpeedChar* out) noexcept : out_(out) {}

  template <std::size_t N>
  ReportWriter& Text(const Utf16Text<N>& text) noexcept {
    // The copy is sized in bytes, but size_ counts units.
    std::memcpy(out_ + size_, text.units, sizeof text.units);
    size_ += N - 1;
    return *this;
  }

  ReportWriter& Number(float value, int decimals) noexcept {
    // FormatFixed returns the units it wrote, which moves the end to just after the number.
    size_ += FormatFixed(value, decimals, out_ + size_);
    return *this;
  }

  std::size_t size() const noexcept { return size_; }

 private:
  WindSpeedChar* out_;
  std::size_t size_ = 0;
};

constexpr Utf16Text kShipDirection("Ship Direction: ");
constexpr Utf16Text kShipSpeed("Ship Speed: ");
constexpr Utf16Text kWindDirection("Wind Direction: ");
constexpr Utf16Text kWindSpeed("Wind Speed: ");
// It follows a line that has already ended, so it shows as a blank line.
constexpr Utf16Text kEmptyLine("\r\n");
constexpr Utf16Text kTrueDirection("True wind direction:  ");  // two blanks after the colon
constexpr Utf16Text kTrueSpeed("True wind speed: ");
constexpr Utf16Text kDegrees(" degrees\r\n");
constexpr Utf16Text kKnots(" knots\r\n");

template <std::size_t N>
constexpr std::size_t Length(const Utf16Text<N>&) {
  return N - 1;
}

// The longest report: every label, unit and line end, six numbers of the longest length,
// and the terminator.
constexpr std::size_t kLongestReport =
    Length(kShipDirection) + Length(kShipSpeed) + Length(kWindDirection) + Length(kWindSpeed) +
    Length(kEmptyLine) + Length(kTrueDirection) + Length(kTrueSpeed) + 3 * Length(kDegrees) +
    3 * Length(kKnots) + 6 * kMaxFixedLength + 1;
// The factors 3 and 6 in the sum are counted by hand from WriteReport: three values in degrees,
// three in knots.
static_assert(kResultCapacity >= kLongestReport, "the result buffer holds the longest report");

}  // namespace

float ReadArgument(const WindSpeedChar* text) noexcept {
  if (text == nullptr) return 0.0f;
  return static_cast<float>(ParseDecimal(text).value);
}

std::size_t WriteReport(float shipDirection, float shipSpeed, float windDirection,
                        float windSpeed, WindSpeedChar* out) noexcept {
  const TrueWind trueWind = ComputeTrueWind(shipDirection, shipSpeed, windDirection, windSpeed);
  // The four inputs are printed from the same single-precision values the wind was worked out
  // from, so the report shows what was really used, 0 for an unreadable argument included.
  ReportWriter report(out);
  report.Text(kShipDirection).Number(shipDirection, kDirectionDecimals).Text(kDegrees);
  report.Text(kShipSpeed).Number(shipSpeed, kSpeedDecimals).Text(kKnots);
  report.Text(kWindDirection).Number(windDirection, kDirectionDecimals).Text(kDegrees);
  report.Text(kWindSpeed).Number(windSpeed, kSpeedDecimals).Text(kKnots);
  report.Text(kEmptyLine);
  report.Text(kTrueDirection).Number(trueWind.directionDegrees, kDirectionDecimals).Text(kDegrees);
  report.Text(kTrueSpeed).Number(trueWind.speedKnots, kSpeedDecimals).Text(kKnots);
  return report.size();
}

}  // namespace qws

// The text returned belongs to the library and is overwritten by the next call on the same thread,
// so a caller who wants to keep it must copy it, and must not free it.
extern "C" QUELVARWINDSPEED_API const WindSpeedChar* QUELVARWINDSPEED_CALL WindSpeed(
    const WindSpeedChar* shipDirection, const WindSpeedChar* shipSpeed,
    const WindSpeedChar* windDirection, const WindSpeedChar* windSpeed) {
  // One buffer per thread, trivially destructible, so it costs nothing at thread exit and
  // never keeps the library loaded.
  thread_local WindSpeedChar result[qws::kResultCapacity];
  // All four are read before the buffer is written, so an argument may itself point into the
  // previous result.
  const float values[4] = {qws::ReadArgument(shipDirection), qws::ReadArgument(shipSpeed),
                           qws::ReadArgument(windDirection), qws::ReadArgument(windSpeed)};
  const std::size_t length = qws::WriteReport(values[0], values[1], values[2], values[3], result);
  // WriteReport leaves the terminator out; the 1 in kLongestReport keeps room for it.
  result[length] = 0;
  return result;
}
