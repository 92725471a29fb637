// Fuzzes the calibration file's reader. Checks that hold on every input:
// - a refusal is one line that says where ("LINE: KEY: what", or what is wrong with the
//   file as a whole), in printable ASCII whatever the file holds;
// - what is read is in range, and its upwash table has the shape the text gives it, checked
//   apart from the reader with toml++ itself: a row for each speed, a value for each angle
//   in each row, each value in its cell;
// - the chain it makes gives finite winds for a plain reading, and its upwash alone keeps
//   the apparent wind on its side of the bow and the stern at every angle.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pipeline/calibration.h"
#include "quelvarwind.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "check failed: %s\n%s\n", what, text.c_str());
  std::abort();
}

void Refusal(const std::string& why, const std::string& text) {
  if (why.empty() || why.find('\n') != std::string::npos) Fail("a refusal not one line", why);
  for (const char c : why) {
    if (c < 0x20 || c > 0x7e) Fail("a refusal that shows the file's bytes raw", why + "\n" + text);
  }
  const bool lined = why[0] >= '1' && why[0] <= '9' && why.find(": ") != std::string::npos;
  if (!lined && why.rfind("larger than", 0) != 0) Fail("a refusal without its line", why);
}

// The [upwash] table as toml++ reads the text, against what the reader made of it.
void Shape(std::string_view text, const qw::Calibration& c) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) Fail("a calibration read from text toml++ refuses", std::string(text));
  const toml::table& file = parsed.table();
  const toml::array* rows = file.at_path("upwash.table").as_array();
  if (rows == nullptr) {
    if (!c.upwash.empty()) Fail("an upwash table the text does not have", std::string(text));
    return;
  }
  const std::size_t speeds = c.upwashSpeeds.size(), angles = c.upwashAngles.size();
  if (rows->size() != speeds || c.upwash.size() != speeds * angles) {
    Fail("an upwash table with a row count other than its speeds'", std::string(text));
  }
  for (std::size_t i = 0; i < speeds; ++i) {
    const toml::array* row = rows->get(i)->as_array();
    if (row == nullptr || row->size() != angles) {
      Fail("an upwash row with a length other than the angles'", std::string(text));
    }
    for (std::size_t j = 0; j < angles; ++j) {
      const std::optional<double> v = row->get(j)->value<double>();
      if (!v || *v != c.upwash[i * angles + j]) {
        Fail("an upwash value read into another cell", std::string(text));
      }
    }
  }
  for (std::size_t k = 1; k < speeds; ++k) {
    if (!(c.upwashSpeeds[k] > c.upwashSpeeds[k - 1])) Fail("speeds not increasing", std::string(text));
  }
  for (std::size_t k = 1; k < angles; ++k) {
    if (!(c.upwashAngles[k] > c.upwashAngles[k - 1])) Fail("angles not increasing", std::string(text));
  }
}

// The upwash alone, at every angle and a few speeds: the wind stays on its side.
void Sides(const qw::Calibration& read, const std::string& text) {
  if (read.upwash.empty()) return;
  qw::Calibration c;
  c.upwashSpeeds = read.upwashSpeeds;
  c.upwashAngles = read.upwashAngles;
  c.upwash = read.upwash;
  const qw_corrections k = c.Corrections(1.0);
  for (const double aws : {0.5, 7.0, 15.0, 40.0}) {
    for (int step = -1440; step <= 1440; ++step) {
      const double awa = step / 8.0;
      const qw_reading r{0, 0, 3, 0, 3, awa, aws, 0, 0};
      const double after = qw_solve_corrected(&k, &r).apparent_angle;
      const bool ok = awa == 0 ? after == 0
                      : std::fabs(awa) == 180 ? std::fabs(after) <= 180
                      : awa > 0 ? after >= 0 && after <= 180
                                : after <= 0 && after >= -180;
      if (!ok) {
        char at[64];
        std::snprintf(at, sizeof at, "%g at %g kn became %g\n", awa, aws, after);
        Fail("the upwash turned the wind across the bow or the stern", at + text);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qw::Calibration c;
  std::string why;
  if (!qw::ReadCalibration(text, c, why)) {
    Refusal(why, text);
    return 0;
  }
  if (!why.empty()) Fail("a calibration read with a message", why);
  if (!(c.angleOffset >= -45 && c.angleOffset <= 45) || !(c.speedFactor >= 0.5 && c.speedFactor <= 2) ||
      !(c.compassOffset >= -45 && c.compassOffset <= 45) || c.deviation.size() != c.deviationAt.size() ||
      !(c.height == 0 || (c.height >= 0.5 && c.height <= 100))) {
    Fail("a calibration read out of range", text);
  }
  Shape(text, c);
  Sides(c, text);
  const qw_corrections k = c.Corrections(1.0);
  const qw_reading r{90, 0, 6, 95, 6.5, -40, 14, 10, 0};
  const qw_corrected w = qw_solve_corrected(&k, &r);
  if (!std::isfinite(w.water.speed) || !std::isfinite(w.ground.speed) ||
      !std::isfinite(w.apparent_angle)) {
    Fail("a calibration that gives no wind for a plain reading", text);
  }
  return 0;
}
