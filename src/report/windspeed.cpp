#include "quelvarwindspeed.h"
#include "report/decimal.h"
#include "report/report.h"
#include "wind/true_wind.h"

namespace qws {
namespace {

// Appends ASCII text and formatted numbers to a UTF-16 buffer.
class ReportWriter {
 public:
  explicit ReportWriter(WindSpeedChar* out) noexcept : out_(out) {}

  template <std::size_t N>
  ReportWriter& Text(const char (&text)[N]) noexcept {
    return Ascii(text, N - 1);
  }

  ReportWriter& Number(float value, int decimals) noexcept {
    char digits[kMaxFixedLength];
    return Ascii(digits, FormatFixed(value, decimals, digits));
  }

  std::size_t size() const noexcept { return size_; }

 private:
  ReportWriter& Ascii(const char* text, std::size_t length) noexcept {
    for (std::size_t i = 0; i < length; ++i) {
      out_[size_ + i] = static_cast<WindSpeedChar>(static_cast<unsigned char>(text[i]));
    }
    size_ += length;
    return *this;
  }

  WindSpeedChar* out_;
  std::size_t size_ = 0;
};

}  // namespace

float ReadArgument(const WindSpeedChar* text) noexcept {
  if (text == nullptr) return 0.0f;
  const WindSpeedChar* end = text;
  while (*end != 0) ++end;
  return static_cast<float>(ParseDecimal(text, end).value);
}

std::size_t WriteReport(float shipDirection, float shipSpeed, float windDirection,
                        float windSpeed, WindSpeedChar* out) noexcept {
  const TrueWind trueWind = ComputeTrueWind(shipDirection, shipSpeed, windDirection, windSpeed);
  ReportWriter report(out);
  report.Text("Ship Direction: ").Number(shipDirection, 1).Text(" degrees\r\n");
  report.Text("Ship Speed: ").Number(shipSpeed, 2).Text(" knots\r\n");
  report.Text("Wind Direction: ").Number(windDirection, 1).Text(" degrees\r\n");
  report.Text("Wind Speed: ").Number(windSpeed, 2).Text(" knots\r\n");
  report.Text("\r\n");
  report.Text("True wind direction:  ").Number(trueWind.directionDegrees, 1).Text(" degrees\r\n");
  report.Text("True wind speed: ").Number(trueWind.speedKnots, 2).Text(" knots\r\n");
  return report.size();
}

}  // namespace qws

extern "C" QUELVARWINDSPEED_API const WindSpeedChar* QUELVARWINDSPEED_CALL WindSpeed(
    const WindSpeedChar* shipDirection, const WindSpeedChar* shipSpeed,
    const WindSpeedChar* windDirection, const WindSpeedChar* windSpeed) {
  // One buffer per thread, trivially destructible, so it costs nothing at thread exit and
  // never keeps the library loaded.
  thread_local WindSpeedChar result[qws::kResultCapacity];
  const float values[4] = {qws::ReadArgument(shipDirection), qws::ReadArgument(shipSpeed),
                           qws::ReadArgument(windDirection), qws::ReadArgument(windSpeed)};
  const std::size_t length = qws::WriteReport(values[0], values[1], values[2], values[3], result);
  result[length] = 0;
  return result;
}
