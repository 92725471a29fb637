#include "nmea.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "options.h"
#include "lines.h"
#include "logs/line_framer.h"

namespace qws::tool {
namespace {

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// What the engine writes, handed to the sink in pieces of bounded size; a line too long to
// be a sentence passed on as it comes, unread.
class NmeaFeed final : public Pumped, public qw::FramedLines {
 public:
  NmeaFeed(qw::NmeaEngine& engine, Output& out, bool live, bool liveInput, Clock clock)
      : engine_(engine), out_(out), live_(live), liveInput_(liveInput), clock_(clock) {}

  qw::FramedLines& Lines() override { return *this; }
  bool LiveInput() const override { return liveInput_; }
  void Arrived() override {
    if (liveInput_) arrival_ = clock_();
  }
  void Fed(bool) override {
    // Live: each answer out as soon as its line has come; a power cut loses nothing written.
    out_.AfterPiece(live_);
  }
  bool Stopped() const override { return out_.sink().Failed(); }

  void Line(std::string_view text, std::string_view ending) override {
    engine_.Line(text, ending, arrival_, out_.Buffer());
    out_.FlushIfLarge();
  }
  void LongLinePiece(std::string_view bytes) override {
    out_.Flush();
    out_.sink().Write(bytes);
  }
  void LongLineEnd(std::string_view ending) override {
    engine_.LongLine();
    out_.Text(ending);
  }

 private:
  qw::NmeaEngine& engine_;
  Output& out_;
  bool live_, liveInput_;
  Clock clock_;
  double arrival_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace

int FilterNmea(Source& in, const char* name, Sink& out, Sink& errors, const NmeaOptions& options) {
  qw::NmeaEngine engine(options.engine);
  Output output(out);
  Messages messages(name, output, errors);
  NmeaFeed feed(engine, output, options.liveOutput || options.engine.liveInput,
                options.engine.liveInput, options.clock != nullptr ? options.clock : SteadySeconds);
  if (!Pump(in, feed)) {
    output.Flush();
    out.Flush();
    messages.Say("cannot read: " + in.Reason());
    return kFailure;
  }
  if (!output.Flush() || !out.Flush()) return kFailure;
  for (const std::string& note : engine.Notes(CommandSettingNames())) messages.Say(note);
  return kSuccess;
}

}  // namespace qws::tool
