// Writes the agreement table: 4000 input quadruples from a fixed seed, each with the values
// the native build prints for it. Made once and committed as reports.tsv:
//   make_agreement_table > tests/agreement/reports.tsv
// The generator uses its own random numbers (splitmix64), so it makes the same inputs
// with any compiler and library.
#include <cstdint>
#include <cstdio>
#include <string>

#include "quelvarwindspeed.h"

namespace {

std::uint64_t g_state = 0x5157534E4F524D31u;  // fixed seed

std::uint64_t Next() {
  std::uint64_t z = (g_state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }

// A decimal text with the given whole part and a fraction of `digits` digits.
std::string Decimal(unsigned whole, unsigned digits) {
  std::string text = std::to_string(whole);
  if (digits > 0) {
    text += '.';
    for (unsigned i = 0; i < digits; ++i) text += static_cast<char>('0' + Below(10));
  }
  return text;
}

std::string Direction() {
  switch (Below(10)) {
    case 0: {  // the cardinal and quarter points, 0 and 360 among them
      static const char* const kPoints[] = {"0", "45", "90", "135", "180", "225", "270", "315", "360"};
      return kPoints[Below(9)];
    }
    case 1:
      return Decimal(Below(360), 3);
    case 2:
      return "-" + Decimal(Below(360), 1);  // outside 0..360: used as given
    case 3:
      return Decimal(360 + Below(360), 1);
    default:
      return Decimal(Below(360), 1);  // the common case: a compass reading
  }
}

std::string Speed() {
  switch (Below(12)) {
    case 0:
      return "0";
    case 1:
      return Decimal(Below(3), 2);  // light airs, slow drift
    case 2:
      return Decimal(Below(100), 3);
    case 3:
      return std::to_string(Below(40));
    default:
      return Decimal(Below(40), 1 + Below(2));
  }
}

std::string Utf8(const WindSpeedChar* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

// The value after "prefix" on its line of the report.
std::string ValueAfter(const std::string& report, const std::string& prefix) {
  const std::size_t start = report.find(prefix) + prefix.size();
  return report.substr(start, report.find(' ', start) - start);
}

}  // namespace

int main() {
  std::printf("# ship_dir\tship_speed\twind_dir\twind_speed -> the six values the report prints\n");
  for (int row = 0; row < 4000; ++row) {
    std::string in[4] = {Direction(), Speed(), Direction(), Speed()};
    if (row % 10 == 0) in[2] = in[0];                      // dead ahead
    // Within a degree of dead astern: the whole degrees of the ship's direction plus 180
    // (exactly astern when the ship's direction is whole).
    if (row % 10 == 1) in[2] = std::to_string((std::stoi(in[0]) + 180) % 360);
    std::basic_string<WindSpeedChar> wide[4];
    for (int i = 0; i < 4; ++i) wide[i].assign(in[i].begin(), in[i].end());
    const std::string report =
        Utf8(WindSpeed(wide[0].c_str(), wide[1].c_str(), wide[2].c_str(), wide[3].c_str()));
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", in[0].c_str(), in[1].c_str(),
                in[2].c_str(), in[3].c_str(), ValueAfter(report, "Ship Direction: ").c_str(),
                ValueAfter(report, "Ship Speed: ").c_str(),
                ValueAfter(report, "Wind Direction: ").c_str(),
                ValueAfter(report, "Wind Speed: ").c_str(),
                ValueAfter(report, "True wind direction:  ").c_str(),
                ValueAfter(report, "True wind speed: ").c_str());
  }
  return 0;
}
