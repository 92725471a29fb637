#include "nmea.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "lines.h"
#include "logs/line_framer.h"
#include "logs/log_merge.h"
#include "pipeline/windows.h"
#include "stream/nmea_sentence.h"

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

// The table of window means, a row per window and anemometer, from the engine's readings.
class WindowTable {
 public:
  WindowTable(const NmeaOptions& options, const qw::NmeaEngine& engine, Output& out)
      : options_(options), engine_(engine), out_(out) {
    columns_.sensor = true;
    columns_.heading = columns_.course = columns_.waterSpeed = columns_.groundSpeed = true;
    columns_.position = true;
    columns_.tenMetreFactor = options.engine.solve.calibration.TenMetreFactor();
  }
  // Engine options for a table: nothing written, a reading answered by either wind.
  static qw::NmeaEngineOptions Engine(qw::NmeaEngineOptions engine) {
    engine.write = false;
    engine.answers = qw::Answers::kBoth;
    return engine;
  }
  // The header, and the engine's readings from here on into the windows.
  void Start(qw::NmeaEngine& engine) {
    out_.Text(qw::WindowHeader(columns_));
    out_.Char('\n');
    engine.OnReading([this](const qw::Reading& r, const qw::Answer& a) { Add(r, a); });
  }
  void Add(const qw::Reading& r, const qw::Answer& a) {
    if (!r.time.Fresh()) {
      ++untimed_;
      return;
    }
    while (windows_.size() <= r.sensor) windows_.emplace_back(options_.average);
    Sensor& sensor = windows_[r.sensor];
    const double k = qw::kMetresPerSecondPerKnot / options_.unit;  // 1 for knots
    auto inUnit = [k](qw_wind w) {
      w.speed *= k;
      return w;
    };
    auto fresh = [&](qw::Input i, double scale) {
      const qw::InputValue& v = r[i];
      return v.Fresh() ? v.value * scale : qw::ShipState::kNone;
    };
    qw::ShipState ship;
    ship.heading = a.heading;
    ship.course = fresh(qw::Input::kCourse, 1.0);
    ship.waterSpeed = fresh(qw::Input::kWaterSpeed, k);
    ship.groundSpeed = fresh(qw::Input::kGroundSpeed, k);
    ship.latitude = fresh(qw::Input::kLatitude, 1.0);
    ship.longitude = fresh(qw::Input::kLongitude, 1.0);
    ship.apparentAngle = a.apparentAngle;
    ship.apparentSpeed = a.apparentSpeed * k;
    qw::WindowMeans ended;
    const bool dated = sensor.dated;
    switch (sensor.windows.Add(r.time.value, inUnit(a.dampedWater), inUnit(a.dampedGround), ship,
                               ended)) {
      case qw::Windows::Added::kEnded: Row(ended, dated, r.sensor); break;
      case qw::Windows::Added::kOlder: ++older_; break;
      case qw::Windows::Added::kIn:
      case qw::Windows::Added::kNone: break;
    }
    sensor.dated = r.timeIsUtc;
  }
  void Finish() {
    for (std::size_t i = 0; i < windows_.size(); ++i) {
      qw::WindowMeans last;
      if (windows_[i].windows.Finish(last)) Row(last, windows_[i].dated, i);
    }
  }
  void Notes(Messages& messages) const {
    if (untimed_ > 0) {
      messages.Say(std::to_string(untimed_) + " apparent-wind reading" + (untimed_ == 1 ? "" : "s") +
                   " without a time (the log's or a per-line stamp) left out of the means");
    }
    if (older_ > 0) {
      messages.Say(std::to_string(older_) + " reading" + (older_ == 1 ? "" : "s") +
                   " timed before the window already begun left out of the means");
    }
  }

 private:
  struct Sensor {
    explicit Sensor(double seconds) : windows(seconds) {}
    qw::Windows windows;
    bool dated = false;
  };
  void Row(const qw::WindowMeans& m, bool dated, std::size_t sensor) {
    out_.Text(qw::WindowRow(columns_, m, dated, engine_.Sensors()[sensor]));
    out_.Char('\n');
  }

  const NmeaOptions& options_;
  const qw::NmeaEngine& engine_;
  Output& out_;
  qw::WindowColumns columns_;
  std::vector<Sensor> windows_;  // by anemometer
  unsigned long untimed_ = 0, older_ = 0;
};

}  // namespace

int FilterNmea(Source& in, const char* name, Sink& out, Sink& errors, const NmeaOptions& options) {
  const bool table = options.average > 0;
  qw::NmeaEngine engine(table ? WindowTable::Engine(options.engine) : options.engine);
  Output output(out);
  Messages messages(name, output, errors);
  WindowTable windows(options, engine, output);
  if (table) windows.Start(engine);
  NmeaFeed feed(engine, output, options.liveOutput || options.engine.liveInput,
                options.engine.liveInput, options.clock != nullptr ? options.clock : SteadySeconds);
  if (!Pump(in, feed)) {
    output.Flush();
    out.Flush();
    messages.Say("cannot read: " + in.Reason());
    return kFailure;
  }
  engine.Finish(output.Buffer());
  if (table) windows.Finish();
  if (!output.Flush() || !out.Flush()) return kFailure;
  for (const std::string& note : engine.Notes(CommandSettingNames())) messages.Say(note);
  if (table) windows.Notes(messages);
  return kSuccess;
}

int FilterNmeaLogs(const std::vector<const char*>& paths, Sink& out, Sink& errors,
                   const NmeaOptions& options) {
  Output output(out);
  if (!EachNamedOnce(paths, output, errors)) return kFailure;
  std::vector<std::unique_ptr<FileSource>> logs;
  qw::NmeaEngineOptions engineOptions = options.engine;
  engineOptions.liveInput = false;  // read as files: merged by their stamps, not arrival
  for (const char* path : paths) {
    logs.push_back(std::make_unique<FileSource>());
    const bool standardInput = std::string_view(path) == "-";
    engineOptions.logs.emplace_back(standardInput ? "<stdin>" : path);
    if (!logs.back()->Open(path)) {
      Messages(path, output, errors).Say("cannot open: " + logs.back()->Reason());
      return kFailure;
    }
  }
  const bool table = options.average > 0;
  qw::NmeaEngine engine(table ? WindowTable::Engine(engineOptions) : engineOptions);
  WindowTable windows(options, engine, output);
  qw::LogMerge merge(logs.size(), qw::ReadLineStamp);
  std::vector<char> chunk(1 << 16);
  bool started = false;  // the table's header waits until the logs are known to merge
  const double noArrival = std::numeric_limits<double>::quiet_NaN();
  while (!output.sink().Failed()) {
    qw::LogMerge::Line line;
    if (merge.Next(line)) {
      if (table && !started) windows.Start(engine);
      started = true;
      engine.From(line.log, line.number);
      engine.Line(line.text, line.ending, noArrival, output.Buffer());
      output.FlushIfLarge();
      continue;
    }
    const std::size_t want = merge.Wanted();
    if (want == qw::LogMerge::kNone) break;
    const std::ptrdiff_t got = logs[want]->Read(chunk.data(), chunk.size());
    if (got < 0) {
      output.Flush();
      Messages(engineOptions.logs[want].c_str(), output, errors)
          .Say("cannot read: " + logs[want]->Reason());
      return kFailure;
    }
    if (got == 0) {
      merge.End(want);
    } else {
      merge.Feed(want, std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
    // Into a pipe or a terminal, what a piece of input made goes out before the next.
    output.AfterPiece(options.liveOutput);
  }
  if (merge.Unstamped() == qw::LogMerge::kNone) engine.Finish(output.Buffer());
  if (table && started) windows.Finish();
  if (!output.Flush() || !out.Flush()) return kFailure;
  if (merge.Unstamped() != qw::LogMerge::kNone) {
    Messages(engineOptions.logs[merge.Unstamped()].c_str(), output, errors)
        .Say(qw::LogMerge::UnstampedWords());
    return kFailure;
  }
  Messages messages("windspeed", output, errors);
  for (const std::string& note : merge.Notes(engineOptions.logs)) messages.Say(note);
  for (const std::string& note : engine.Notes(CommandSettingNames())) messages.Say(note);
  if (table) windows.Notes(messages);
  return kSuccess;
}

}  // namespace qws::tool
