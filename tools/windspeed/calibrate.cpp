#include "calibrate.h"

#include <cmath>
#include <memory>
#include <string>

#include "calibrate/calibrate.h"
#include "columns/column_converter.h"
#include "framed.h"
#include "lines.h"
#include "options.h"
#include "quelvarwind_arrays.h"
#include "quelvarwind_pipeline.h"
#include "stream/nmea_engine.h"

namespace qws::tool {
namespace {

const std::size_t kHead = qw_log_kind_head();  // bytes read ahead to see what a log is

// A source whose first bytes were read ahead: those, then the rest.
class HeadFirst final : public Source {
 public:
  HeadFirst(Source& in, std::string head) : in_(in), head_(std::move(head)) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    if (at_ < head_.size()) {
      const std::size_t n = std::min(size, head_.size() - at_);
      head_.copy(buffer, n, at_);
      at_ += n;
      return static_cast<std::ptrdiff_t>(n);
    }
    return in_.Read(buffer, size);
  }
  std::string Reason() const override { return in_.Reason(); }

 private:
  Source& in_;
  std::string head_;
  std::size_t at_ = 0;
};

// What one log adds to the calibration's readings: a reading with a time, as the engine or
// the column reader answered it (the values as read, before any damping).
class Collect {
 public:
  explicit Collect(qw::CalibrationLog& log) : log_(log) {}
  void Add(const qw::Reading& r, const qw::Answer& a) {
    if (!r.time.Fresh()) {
      ++untimed_;
      return;
    }
    const qw::InputValue& heel = r[qw::Input::kHeel];
    log_.Add(r.time.value, a.heading, a.waterSpeed, a.apparentAngle, a.apparentSpeed, a.course,
             a.groundSpeed, heel.Fresh() ? heel.value : qw::kNoValue);
    magnetic_.push_back(a.magneticHeading);
    dated_.push_back(r.timeIsUtc);
  }
  // With no true heading in any log, the magnetic ones; with true ones, how many readings
  // had a magnetic heading only (they are left out). The library decides which.
  unsigned long Headings() {
    std::size_t only = 0;
    if (qw_calibrate_heading(log_.size(), log_.heading.data(), magnetic_.data(), &only)) {
      log_.heading = magnetic_;
      log_.magnetic = true;
    }
    return static_cast<unsigned long>(only);
  }
  // Times of day read before the log's first date, put on its timeline; a log of times of
  // day moved by whole days after the one before, so that their stretches do not mix.
  void Finish(bool dated, double dateShift, double days) {
    for (std::size_t i = from0_; i < log_.size(); ++i) {
      if (dated && !dated_[i - from0_]) log_.time[i] += dateShift;
      if (!dated) log_.time[i] += days * 86400.0;
    }
  }
  void Start() {
    from0_ = log_.size();
    dated_.clear();
  }
  std::size_t From() const { return from0_; }
  unsigned long Untimed() const { return untimed_; }

 private:
  qw::CalibrationLog& log_;
  std::vector<bool> dated_;
  std::vector<double> magnetic_;  // each reading's magnetic heading, where one was fresh
  std::size_t from0_ = 0;
  unsigned long untimed_ = 0;
};

class NmeaLines final : public FramedPumped, public qw::FramedLines {
 public:
  explicit NmeaLines(qw::NmeaEngine& engine) : engine_(engine) {}
  qw::FramedLines& Lines() override { return *this; }
  void Fed(bool) override {}
  bool Stopped() const override { return false; }
  void Line(std::string_view text, std::string_view ending) override {
    scratch_.clear();
    engine_.Line(text, ending, qw::kNoValue, scratch_);
  }
  void LongLinePiece(std::string_view) override {}
  void LongLineEnd(std::string_view) override { engine_.LongLine(); }
  void EndOfLog() { engine_.Finish(scratch_); }  // the lines held before the first time

 private:
  qw::NmeaEngine& engine_;
  std::string scratch_;
};

class ColumnLines final : public FramedPumped, public qw::LineProblems {
 public:
  ColumnLines(const qw::ColumnOptions& options, Messages& messages)
      : converter_(options, scratch_, *this), messages_(messages) {}
  qw::FramedLines& Lines() override { return converter_.Lines(); }
  void Fed(bool) override { scratch_.clear(); }
  bool Stopped() const override { return converter_.NotText(); }
  void Problem(unsigned long line, const std::string& what) override { messages_.Line(line, what); }
  qw::ColumnConverter& converter() { return converter_; }

 private:
  std::string scratch_;
  qw::ColumnConverter converter_;
  Messages& messages_;
};

}  // namespace

int Calibrate(const std::vector<const char*>& paths, Sink& out, Sink& errors,
              const CalibrateOptions& options) {
  Output output(out);
  qw::CalibrationLog log;
  Collect collect(log);
  std::vector<std::pair<std::string, std::string>> notes;  // whose, what
  bool anyDated = false, anyUndated = false;
  double days = 0;  // logs of times of day so far
  for (const char* path : paths) {
    FileSource file;
    const bool standardInput = std::string_view(path) == "-";
    const char* name = standardInput ? "<stdin>" : path;
    Messages messages(name, output, errors);
    if (!file.Open(path)) {
      messages.Say("cannot open: " + file.Reason());
      return kFailure;
    }
    std::string head;
    std::vector<char> chunk(kHead);
    while (head.size() < kHead) {
      const std::ptrdiff_t got = file.Read(chunk.data(), kHead - head.size());
      if (got < 0) {
        messages.Say("cannot read: " + file.Reason());
        return kFailure;
      }
      if (got == 0) break;
      head.append(chunk.data(), static_cast<std::size_t>(got));
    }
    const bool nmea = qw_looks_like_nmea(head.data(), head.size()) != 0;
    HeadFirst in(file, std::move(head));
    collect.Start();
    bool dated = false;
    if (nmea) {
      qw::NmeaEngineOptions o = options.engine;
      o.write = false;
      o.answers = qw::Answers::kBoth;
      o.liveInput = false;
      o.solve.damping = 0;
      qw::NmeaEngine engine(o);
      engine.OnReading([&](const qw::Reading& r, const qw::Answer& a) { collect.Add(r, a); });
      NmeaLines lines(engine);
      if (!Pump(in, lines)) {
        messages.Say("cannot read: " + in.Reason());
        return kFailure;
      }
      lines.EndOfLog();
      dated = engine.Dated();
      collect.Finish(dated, engine.DateShift(), days);
      for (const std::string& note : engine.Notes(CommandSettingNames())) {
        notes.emplace_back(name, note);
      }
    } else {
      if (!options.columnsGiven) {
        messages.Say("not an NMEA 0183 log; for a CSV log give its columns (" +
                     Name(qw::kHeading) + ", " + Name(qw::kSpeed) + ", " + Name(qw::kWindAngle) +
                     ", " + Name(qw::kWindSpeed) + ", " + Name(qw::kTime) + ", ...)");
        return kFailure;
      }
      qw::ColumnOptions o = options.columns;
      o.damping = 0;
      o.average = 0;
      ColumnLines lines(o, messages);
      qw::ColumnConverter& converter = lines.converter();
      converter.OnRow([&](const qw::ColumnRow& row, const qw::Answer& a) { collect.Add(row.reading, a); },
                      false);
      if (!Pump(in, lines)) {
        messages.Say("cannot read: " + in.Reason());
        return kFailure;
      }
      if (const std::string why = converter.Unreadable(); !why.empty()) {
        messages.Say(why);
        return kFailure;
      }
      converter.Finish();
      dated = converter.reader().Dated();
      // The column mode answers in the wind's unit; the engine in knots.
      double knot = 0;  // m/s: the first unit is the knot
      qw_speed_unit(0, &knot);
      log.knotsPerUnit = o.windUnit / knot;
      collect.Finish(dated, 0, days);
      for (const std::string& note : converter.Notes(CommandSettingNames())) {
        notes.emplace_back(name, note);
      }
    }
    if (log.size() > collect.From()) {
      (dated ? anyDated : anyUndated) = true;
      if (!dated) ++days;
    }
  }
  Messages messages("windspeed", output, errors);
  if (anyDated && anyUndated) {
    messages.Say("the logs mix dated times with times of day: they cannot be put on one "
                 "timeline");
    return kFailure;
  }
  log.dated = anyDated;
  if (const unsigned long only = collect.Headings(); only > 0) {
    notes.emplace_back("windspeed", std::to_string(only) + " reading" + (only == 1 ? "" : "s") +
                                        " with a magnetic heading only, beside true ones elsewhere, "
                                        "left out (give --variation to use them)");
  }
  if (collect.Untimed() > 0) {
    notes.emplace_back("windspeed", std::to_string(collect.Untimed()) + " apparent-wind reading" +
                                        (collect.Untimed() == 1 ? "" : "s") +
                                        " without a time (the log's or a per-line stamp) left out");
  }
  qw::CalibrationFound found;
  std::string why;
  const std::string first = std::string_view(paths[0]) == "-" ? "<stdin>" : paths[0];
  const std::string source = paths.size() == 1 ? first : std::to_string(paths.size()) + " logs";
  if (!qw::Calibrate(log, 0, found, why)) {
    for (const auto& [whose, note] : notes) errors.Write(whose + ": " + note + "\n");
    messages.Say(source + ": " + why);
    return kFailure;
  }
  output.Text(found.Toml(source));
  if (!output.Flush() || !out.Flush()) return kFailure;
  for (const auto& [whose, note] : notes) errors.Write(whose + ": " + note + "\n");
  for (const std::string& note : found.notes) messages.Say(note);
  errors.Flush();
  return kSuccess;
}

}  // namespace qws::tool
