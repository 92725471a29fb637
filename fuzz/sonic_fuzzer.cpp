// Fuzzes the sonic anemometers' lines through the NMEA engine, as --anemometer reads them. The
// first byte picks the anemometer asked for (none, a logger's name, a node letter, a name of
// bytes that are not printable) and whether the bus's heading and water speed come first;
// the rest is the log, in which each 0x01 byte is read as a whole sonic message's framing
// (STX, ETX) in turn, so that messages come often. Checks that hold on every input:
// - a sonic reading answered is the anemometer asked for, and its direction and speed are
//   within the instrument's range (0 to 360 degrees, 0 to 75 m/s): never a value beyond it;
// - a reading's sensor is one of those named, and at most 65 names are held;
// - every note is one line of printable text (names and statuses from the log quoted).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "logs/line_framer.h"
#include "numeric/units.h"
#include "stream/nmea_engine.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "check failed: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

struct Fed : qw::FramedLines {
  qw::NmeaEngine* engine = nullptr;
  std::string out;
  void Line(std::string_view text, std::string_view ending) override {
    out.clear();
    engine->Line(text, ending, std::numeric_limits<double>::quiet_NaN(), out);
  }
  void LongLinePiece(std::string_view) override {}
  void LongLineEnd(std::string_view) override { engine->LongLine(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kAsked[] = {"", "PORT", "A", "\x1b[2J"};
  qw::NmeaEngineOptions options;
  options.anemometer = kAsked[data[0] & 0x03];
  options.solve.damping = (data[0] & 0x04) != 0 ? 2.0 : 0.0;
  std::string log = (data[0] & 0x08) != 0 ? "$HEHDT,90.0,T*2F\r\n$VWVHW,,T,,M,5.0,N,,K*4D\r\n" : "";
  bool stx = true;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0x01) {
      log += stx ? '\x02' : '\x03';
      stx = !stx;
    } else {
      log += static_cast<char>(data[i]);
    }
  }
  qw::NmeaEngine engine(options);
  const double fastest = qw::ConvertSpeed(75.0, qw::kMetrePerSecond, qw::kKnot);
  std::size_t readings = 0;
  engine.OnReading([&](const qw::Reading& r, const qw::Answer& a) {
    ++readings;
    if (r.sensor == 0) return;  // the bus's MWV or VWR
    if (r.sensor >= engine.Sensors().size()) Fail("a reading of no anemometer held", "");
    if (!options.anemometer.empty() && engine.Sensors()[r.sensor] != options.anemometer) {
      Fail("a reading of another anemometer than the one asked for", engine.Sensors()[r.sensor]);
    }
    if (r.angle.Fresh() && !(r.angle.value >= 0 && r.angle.value <= 360)) {
      Fail("a sonic direction beyond 0 to 360 used", std::to_string(r.angle.value));
    }
    if (r.speed.Fresh() && !(r.speed.value >= 0 && r.speed.value <= fastest * (1 + 1e-12))) {
      Fail("a sonic speed beyond the instrument's range used", std::to_string(r.speed.value));
    }
    if (!std::isnan(a.water.speed) && !std::isfinite(a.water.speed)) Fail("an infinite wind", "");
  });
  Fed fed;
  fed.engine = &engine;
  qw::LineFramer framer(fed, 256);
  framer.Feed(log);
  framer.Finish();
  engine.Finish(fed.out);
  if (engine.Sensors().size() > 65) Fail("more anemometer names held than the bound", "");
  const qw::SettingNames names = {"d", "g", "a", "j", "v", "t", "w", "s", "n"};
  for (const std::string& note : engine.Notes(names)) {
    if (note.empty()) Fail("an empty note", note);
    for (const char c : note) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7f) Fail("a note with a byte that is not printable", note);
    }
  }
  return 0;
}
