#include "nmea.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "framed.h"
#include "lines.h"
#include "logs/line_framer.h"
#include "logs/log_kind.h"
#include "logs/log_merge.h"
#include "logs/log_time.h"
#include "decimal/fixed.h"
#include "pipeline/windows.h"
#include "quality/quality.h"
#include "quality/reading_quality.h"
#include "stream/nmea_sentence.h"

namespace qws::tool {
namespace {

// A steady clock never steps back when the system time is set; its epoch is arbitrary, so only
// differences between its values mean anything.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// What the engine writes, handed to the sink in pieces of bounded size; a line too long to
// be a sentence passed on as it comes, unread.
class NmeaFeed final : public FramedPumped, public qw::FramedLines {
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
  bool Stopped() const override { return notText_ || out_.sink().Failed(); }
  // Whether the first line said the log is not text (UTF-16, binary data): nothing more is
  // read. A live stream is spared the test, its first line being whatever was on the wire
  // when it was joined.
  bool NotText() const { return notText_; }

  void Line(std::string_view text, std::string_view ending) override {
    if (first_) {
      first_ = false;
      notText_ = !liveInput_ && qw::FirstLineIsNotText(text);
    }
    if (notText_) return;
    engine_.Line(text, ending, arrival_, out_.Buffer());
    out_.FlushIfLarge();
  }
  void LongLinePiece(std::string_view bytes) override {
    if (notText_) return;
    first_ = false;
    out_.Flush();
    out_.sink().Write(bytes);
  }
  void LongLineEnd(std::string_view ending) override {
    if (notText_) return;
    engine_.LongLine();
    out_.Text(ending);
  }

 private:
  qw::NmeaEngine& engine_;
  Output& out_;
  bool live_, liveInput_;
  Clock clock_;
  double arrival_ = std::numeric_limits<double>::quiet_NaN();
  bool first_ = true, notText_ = false;
};

// The table of window means, a row per window and anemometer, from the engine's readings.
// With quality flags, each anemometer's readings go through its tests (decided a few
// readings late), a flagged one is counted in its window and left out of the means, a
// minute without readings between two with some is written with counts 0, and the rows
// wait until every anemometer has passed their window, so that the two anemometers' means
// can be compared and the rows come in the order of their windows.
class WindowTable {
 public:
  WindowTable(const NmeaOptions& options, const qw::NmeaEngine& engine, Output& out)
      : options_(options), engine_(engine), out_(out) {
    columns_.sensor = true;
    columns_.heading = columns_.course = columns_.waterSpeed = columns_.groundSpeed = true;
    columns_.position = true;
    columns_.tenMetreFactor = options.engine.solve.calibration.TenMetreFactor();
    if (options_.decimals >= 0) {
      columns_.angleDecimals = columns_.directionDecimals = columns_.speedDecimals = options_.decimals;
    }
    if (options_.quality != nullptr) {
      columns_.quality = columns_.sigmas = columns_.speedStats = true;
      columns_.sourceNames = &engine_.Sources();
      for (std::size_t t = 0; t < qw::quality::kTests; ++t) {
        if (static_cast<qw::quality::Test>(t) != qw::quality::Test::kAgreement) {
          columns_.causeNames.emplace_back(qw::quality::kNames[t]);
        }
      }
    }
  }
  // Engine options for a table: nothing written, a reading answered by either wind.
  static qw::NmeaEngineOptions Engine(qw::NmeaEngineOptions engine, bool quality) {
    engine.write = false;
    engine.answers = qw::Answers::kBoth;
    engine.rangeTested = quality;
    return engine;
  }
  // The header, and the engine's readings from here on into the windows.
  void Start(qw::NmeaEngine& engine) {
    out_.Text(qw::WindowHeader(columns_));
    out_.Char('\n');
    if (options_.netcdf != nullptr) options_.netcdf->Start(columns_);
    if (options_.units != nullptr) {
      std::string_view name = "kn";
      for (const qw::SpeedUnit& unit : qw::kSpeedUnits) {
        if (unit.metresPerSecond == options_.unit) name = unit.name;
      }
      options_.units->Write(qw::WindowUnits(columns_, name));
    }
    if (options_.readingFlags != nullptr) {
      flagRows_ = qw::ReadingFlagsHeader();
    }
    engine.OnReading([this](const qw::Reading& r, const qw::Answer& a) { Add(r, a); });
    if (options_.quality != nullptr) {
      engine.OnReportedWind([this](const qw::NmeaEngine::ReportedWind& w) { Reported(w); });
    }
  }
  // A true wind the log reports itself, into its window's sums (m/s; unit vectors).
  void Reported(const qw::NmeaEngine::ReportedWind& w) {
    ++reportedSeen_;
    ReportedSum& sum = reported_[reportedWindows_.WindowOf(w.time)];
    sum.speed += w.knots * qw::kMetresPerSecondPerKnot;
    ++sum.count;
    if (!std::isnan(w.direction)) {
      sum.x += std::sin(w.direction * kRadiansPerDegree);
      sum.y += std::cos(w.direction * kRadiansPerDegree);
      ++sum.directed;
    }
  }
  void Add(const qw::Reading& r, const qw::Answer& a) {
    if (!r.time.Fresh()) {
      ++untimed_;
      return;
    }
    while (windows_.size() <= r.sensor) {
      windows_.emplace_back(options_.average);
      if (options_.quality != nullptr) {
        const std::string& name = engine_.Sensors()[windows_.size() - 1];
        windows_.back().checks = std::make_unique<qw::quality::SensorChecks>(
            options_.quality->For(name), options_.quality->navigationMaxAge);
      }
    }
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
    Held h;
    h.time = r.time.value;
    h.dated = r.timeIsUtc;
    h.water = inUnit(a.dampedWater);
    h.ground = inUnit(a.dampedGround);
    h.ship.heading = a.heading;
    h.ship.course = fresh(qw::Input::kCourse, 1.0);
    h.ship.waterSpeed = fresh(qw::Input::kWaterSpeed, k);
    h.ship.groundSpeed = fresh(qw::Input::kGroundSpeed, k);
    h.ship.latitude = fresh(qw::Input::kLatitude, 1.0);
    h.ship.longitude = fresh(qw::Input::kLongitude, 1.0);
    h.ship.apparentAngle = a.apparentAngle;
    h.ship.apparentSpeed = a.apparentSpeed * k;
    {
      const qw::InputValue& heading = r[qw::Input::kHeading].Fresh()           ? r[qw::Input::kHeading]
                                      : r[qw::Input::kMagneticHeading].Fresh() ? r[qw::Input::kMagneticHeading]
                                                                               : r[qw::Input::kLogHeading];
      const qw::InputValue& speed = r[qw::Input::kGroundSpeed].Fresh() ? r[qw::Input::kGroundSpeed]
                                                                      : r[qw::Input::kWaterSpeed];
      h.ship.sources[0] = heading.Fresh() ? heading.source : -1;
      h.ship.sources[1] = r[qw::Input::kCourse].Fresh() ? r[qw::Input::kCourse].source : -1;
      h.ship.sources[2] = speed.Fresh() ? speed.source : -1;
    }
    now_ = std::max(now_, h.time);
    if (sensor.checks == nullptr) {
      Into(r.sensor, h, qw::quality::Flags{});
      return;
    }
    if (!qw::quality::HasWind(a)) return;  // no wind to test
    // The winds' standard deviations from the sensors' (m/s), in the table's unit.
    const qw::quality::ReadingSigmas sd = qw::quality::SigmasOf(*options_.quality, r, a);
    h.ship.waterDirectionSigma = sd.waterDirection;
    h.ship.waterSpeedSigma = sd.waterSpeed / options_.unit;
    h.ship.groundDirectionSigma = sd.groundDirection;
    h.ship.groundSpeedSigma = sd.groundSpeed / options_.unit;
    sensor.held.push_back(h);
    sensor.checks->Add(qw::quality::ObservationOf(r, a));
    Decided(r.sensor);
  }
  void Finish() {
    for (std::size_t i = 0; i < windows_.size(); ++i) {
      Sensor& sensor = windows_[i];
      if (sensor.checks != nullptr) {
        sensor.checks->Finish();
        Decided(i);
      }
      qw::WindowMeans last;
      if (sensor.windows.Finish(last)) Ended(i, last);
      // The windows without readings after its last, to the log's last reading's.
      if (options_.quality != nullptr && sensor.ended) {
        for (double start = sensor.windows.After(sensor.last); start <= sensor.windows.WindowOf(now_);
             start = sensor.windows.After(start)) {
          rows_[start].push_back({i, qw::Windows::Empty(start), sensor.dated});
          ++emptyWindows_;
        }
      }
    }
    Release(true);
    if (options_.readingFlags != nullptr) {
      options_.readingFlags->Write(flagRows_);
      flagRows_.clear();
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
    if (options_.quality != nullptr) {
      messages.Say(qw::quality::FlaggedNote(tested_, rejected_, flagged_, emptyWindows_));
      if (reportedSeen_ > 0) {
        messages.Say(std::to_string(reportedSeen_) + " true wind" + (reportedSeen_ == 1 ? "" : "s") +
                     " the log reports itself (MWV T, MWD, VWT) compared with ours: " +
                     std::to_string(reportedApart_) + " window" + (reportedApart_ == 1 ? "" : "s") +
                     " apart flagged E");
      }
    }
  }

 private:
  // A reading waiting for its flags.
  struct Held {
    double time = 0;
    bool dated = false;
    qw_wind water{}, ground{};
    qw::ShipState ship;
  };
  struct Sensor {
    explicit Sensor(double seconds) : windows(seconds) {}
    qw::Windows windows;
    bool dated = false;
    std::unique_ptr<qw::quality::SensorChecks> checks;
    std::deque<Held> held;
    bool ended = false;  // a window of it ended: `last` is its start
    double last = 0;
  };

  void Decided(std::size_t i) {
    Sensor& sensor = windows_[i];
    while (sensor.checks->Ready()) {
      const qw::quality::Flags flags = sensor.checks->Pop();
      const Held h = sensor.held.front();
      sensor.held.pop_front();
      ++tested_;
      if (!flags.Good()) {
        ++rejected_;
        for (std::size_t t = 0; t < qw::quality::kTests; ++t) {
          if ((flags.failed & (1u << t)) != 0) ++flagged_[t];
        }
      }
      if (options_.readingFlags != nullptr) FlagRow(i, h, flags);
      Into(i, h, flags);
    }
    if (options_.readingFlags != nullptr && flagRows_.size() >= (1u << 16)) {
      options_.readingFlags->Write(flagRows_);
      flagRows_.clear();
    }
    Release(false);
  }

  // A reading and its flags, as --reading-flags writes it.
  void FlagRow(std::size_t i, const Held& h, const qw::quality::Flags& flags) {
    qw::AppendReadingFlags(flagRows_, columns_, h.time, true, engine_.Sensors()[i], h.water,
                           h.ground, h.ship, flags.Letter(), flags.code, qw::quality::FailedNames(flags));
  }

  void Into(std::size_t i, const Held& h, const qw::quality::Flags& flags) {
    Sensor& sensor = windows_[i];
    qw::WindowMeans ended;
    const bool dated = sensor.dated;
    const qw::Windows::Added added =
        flags.Good() ? sensor.windows.Add(h.time, h.water, h.ground, h.ship, ended)
                     : sensor.windows.Reject(h.time, flags.failed, ended);
    switch (added) {
      case qw::Windows::Added::kEnded: Ended(i, ended, dated); break;
      case qw::Windows::Added::kOlder: ++older_; break;
      case qw::Windows::Added::kIn:
      case qw::Windows::Added::kNone: break;
    }
    sensor.dated = h.dated;
  }

  void Ended(std::size_t i, const qw::WindowMeans& m) { Ended(i, m, windows_[i].dated); }
  void Ended(std::size_t i, const qw::WindowMeans& m, bool dated) {
    Sensor& sensor = windows_[i];
    if (options_.quality == nullptr) {
      Row(m, dated, i);
      return;
    }
    // The windows without readings since the last one that had some.
    if (sensor.ended) {
      for (double start = sensor.windows.After(sensor.last); start < m.start;
           start = sensor.windows.After(start)) {
        qw::WindowMeans empty = qw::Windows::Empty(start);
        rows_[start].push_back({i, empty, dated});
        ++emptyWindows_;
      }
    }
    rows_[m.start].push_back({i, m, dated});
    sensor.ended = true;
    sensor.last = m.start;
  }

  // The rows of every window that no anemometer can add to any more (all, at the end),
  // flagged and written in the order of their windows, then of their anemometers.
  void Release(bool all) {
    if (options_.quality == nullptr) return;
    // The first window each anemometer may still write a row for: the one after its last
    // (a window without readings, or the next with some), else the one it is filling,
    // else that of its first reading waiting for its flags; and an anemometer not heard
    // from yet can only begin with the window of the latest reading.
    double bound = std::numeric_limits<double>::infinity();
    if (!all) {
      for (const Sensor& sensor : windows_) {
        const qw::Windows& w = sensor.windows;
        bound = std::min(bound, sensor.ended            ? w.After(sensor.last)
                                : w.Filling()           ? w.Open()
                                : !sensor.held.empty()  ? w.WindowOf(sensor.held.front().time)
                                                        : w.WindowOf(now_));
      }
      if (!windows_.empty()) bound = std::min(bound, windows_[0].windows.WindowOf(now_));
    }
    while (!rows_.empty() && rows_.begin()->first < bound) {
      auto& [start, rows] = *rows_.begin();
      (void)start;
      std::sort(rows.begin(), rows.end(),
                [](const Waiting& a, const Waiting& b) { return a.sensor < b.sensor; });
      std::vector<bool> disagree(rows.size(), false);
      const double metres = options_.unit;  // metres per second in the table's unit
      for (std::size_t x = 0; x < rows.size(); ++x) {
        for (std::size_t y = x + 1; y < rows.size(); ++y) {
          const qw_mean& a = Compared(rows[x].means);
          const qw_mean& b = Compared(rows[y].means);
          if (a.count == 0 || b.count == 0) continue;
          const qw::WindowMeans& mx = rows[x].means;
          const qw::WindowMeans& my = rows[y].means;
          if (!qw::quality::Comparable(*options_.quality, mx.count, mx.rejected) ||
              !qw::quality::Comparable(*options_.quality, my.count, my.rejected)) {
            continue;
          }
          if (qw::quality::Disagree(*options_.quality, a.speed * metres, a.direction,
                                    b.speed * metres, b.direction)) {
            disagree[x] = disagree[y] = true;
          }
        }
      }
      for (std::size_t x = 0; x < rows.size(); ++x) {
        qw::WindowMeans& m = rows[x].means;
        unsigned long byTest[qw::quality::kTests] = {};
        for (std::size_t t = 0; t < qw::quality::kTests && t < qw::WindowMeans::kCauses; ++t) {
          byTest[t] = m.rejectedBy[t];
        }
        const bool apart = ReportedApart(start, m);
        if (apart) ++reportedApart_;
        const qw::quality::MinuteFlag flag =
            qw::quality::MinuteFlagOf(m.count, m.rejected, byTest, disagree[x], m.SourceChanged(), apart);
        m.flag = flag.letter;
        m.code = flag.code;
        Row(m, rows[x].dated, rows[x].sensor);
      }
      reported_.erase(reported_.begin(), reported_.upper_bound(start));
      rows_.erase(rows_.begin());
    }
    if (all) reported_.clear();
  }
  // Whether the log's own true winds in a window are apart from the window's recomputed
  // one: the mean of their speeds and of their directions' unit vectors against our means
  // over the water and over the ground (the log's reference is not always said): apart
  // from both, or from the one there is.
  bool ReportedApart(double start, const qw::WindowMeans& m) const {
    const auto found = reported_.find(start);
    if (found == reported_.end() || found->second.count == 0 || m.count == 0) return false;
    const ReportedSum& sum = found->second;
    const double speed = sum.speed / static_cast<double>(sum.count);
    double direction = std::numeric_limits<double>::quiet_NaN();
    if (sum.directed > 0) {
      direction = std::atan2(sum.x, sum.y) / kRadiansPerDegree;
      if (direction < 0) direction += 360.0;
    }
    const double metres = options_.unit;
    bool compared = false, agrees = false;
    for (const qw_mean* ours : {&m.trueWind, &m.groundWind}) {
      if (ours->count == 0) continue;
      compared = true;
      agrees = agrees || !qw::quality::DisagreeReported(*options_.quality, ours->speed * metres,
                                                        ours->direction, speed, direction);
    }
    return compared && !agrees;
  }
  // The wind two anemometers' minutes are compared by: over the ground where there is one.
  static const qw_mean& Compared(const qw::WindowMeans& m) {
    return m.groundWind.count > 0 ? m.groundWind : m.trueWind;
  }

  void Row(const qw::WindowMeans& m, bool dated, std::size_t sensor) {
    out_.Text(qw::WindowRow(columns_, m, dated, engine_.Sensors()[sensor]));
    out_.Char('\n');
    if (options_.netcdf != nullptr) options_.netcdf->Add(m, dated, engine_.Sensors()[sensor]);
  }

  struct Waiting {
    std::size_t sensor;
    qw::WindowMeans means;
    bool dated;
  };
  const NmeaOptions& options_;
  const qw::NmeaEngine& engine_;
  Output& out_;
  qw::WindowColumns columns_;
  std::vector<Sensor> windows_;  // by anemometer
  std::map<double, std::vector<Waiting>> rows_;  // by window start, with quality flags
  double now_ = -std::numeric_limits<double>::infinity();
  unsigned long untimed_ = 0, older_ = 0;
  unsigned long tested_ = 0, rejected_ = 0, emptyWindows_ = 0;
  unsigned long flagged_[qw::quality::kTests] = {};
  std::string flagRows_;  // --reading-flags' rows not yet written
  // The log's own true winds, summed by window until their window's rows are written.
  struct ReportedSum {
    double speed = 0, x = 0, y = 0;
    unsigned long count = 0, directed = 0;
  };
  static constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
  qw::Windows reportedWindows_{options_.average};
  std::map<double, ReportedSum> reported_;
  unsigned long reportedSeen_ = 0, reportedApart_ = 0;
};

}  // namespace

int FilterNmea(Source& in, const char* name, Sink& out, Sink& errors, const NmeaOptions& options) {
  const bool table = options.average > 0;
  qw::NmeaEngine engine(table ? WindowTable::Engine(options.engine, options.quality != nullptr) : options.engine);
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
  if (feed.NotText()) {
    output.Buffer().clear();  // a table's header: nothing of the log was read
    messages.Say("not a text file");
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
  qw::NmeaEngine engine(table ? WindowTable::Engine(engineOptions, options.quality != nullptr) : engineOptions);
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
