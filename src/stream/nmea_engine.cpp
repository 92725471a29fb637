#include "stream/nmea_engine.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "decimal/fixed.h"
#include "logs/fields.h"
#include "logs/log_time.h"
#include "numeric/angles.h"
#include "numeric/units.h"
#include "stream/nmea_layouts.h"

namespace qw {
namespace {

using qws::Quantity;

// Speed decimals of our sentences: those of the apparent wind's speed, within these.
constexpr int kMinSpeedDecimals = 1, kMaxSpeedDecimals = 3;
constexpr int kDirectionDecimals = 1;

// NaN stands for "not there" throughout. Comparisons with it are false, so range tests are written
// as !(v >= low) to reject it too.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fastest wind a sonic anemometer measures, m/s (the widest range such instruments
// have); a direction is 0 to 360.
constexpr double kSonicMaxSpeed = 75.0;

// A value and its E/W field, east positive.
bool EastWest(const Sentence& s, std::size_t i, double& value) {
  // "7.5" with "W" gives -7.5. With a missing or other side letter the result is false although
  // `value` may already hold the number, so callers may use it only on true.
  if (!s.Number(i, value)) return false;
  const std::string_view side = s.Field(i + 1);
  if (side == "W") {
    value = -value;
  } else if (side != "E") {
    return false;
  }
  return true;
}

// A speed field with its unit letter after it, in knots.
bool SpeedIn(const Sentence& s, std::size_t i, double& knots) {
  // The unit comes first: a number whose letter is unknown can't be turned into knots and counts
  // as no speed.
  const SpeedUnit* unit = NmeaSpeedUnit(s.Field(i + 1));
  if (unit == nullptr || !s.Number(i, knots)) return false;
  knots = ConvertSpeed(knots, *unit, kKnot);
  return true;
}

// A speed in knots written in `unit` into `field`, then the unit's letter into the next.
void Speed(SentenceWriter& w, std::size_t field, double knots, const SpeedUnit& unit, int decimals) {
  w.Number(field, ConvertSpeed(knots, kKnot, unit), decimals, Quantity::kSpeed);
  w.Char(field + 1, unit.nmea);
}

// MWV carries both winds and only its reference tells them apart. An MWV with R has to stay out of
// this test, or replace would drop the very readings to be answered.
bool IsTrueWind(const Sentence& s) {
  return s.type == "MWD" || s.type == "VWT" || (s.type == "MWV" && s.Field(mwv::kReference) == "T");
}

std::string Plural(unsigned long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void NmeaEngine::CountEach(const Causes& causes, Counts& into) {
  for (std::size_t k = 0; k < kTooLongToWrite; ++k) into[k] += causes.Has(static_cast<Cause>(k));
}

// "3 stale heading, 1 with a heading beyond a turn or not finite": each count with its
// cause's words, a value out of its range said as what the reading came with.
std::string NmeaEngine::Words(const Counts& counts) {
  std::string text;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(counts[i]) + " ";
    if (i == kTooLongToWrite) {
      text += "result too large for a sentence";
    } else if (i == kCalm) {
      text += "a calm, which has no direction";
    } else {
      const Cause cause = static_cast<Cause>(i);
      text += std::string(Causes::OutOfRange(cause) ? "with " : "") + CauseWords(cause);
    }
  }
  return text;
}

// The sentences read: type, the fields it must have, and its decoder.
struct Decoders {
  // `fields` is a minimum count, the index of the last field needed plus one. The class befriends
  // qw::Decoders, so this struct must stay outside the unnamed namespace to name the private
  // decoders.
  struct Entry {
    std::string_view type;
    std::size_t fields;
    void (NmeaEngine::*decode)(const Sentence&);
  };
  // A type without an entry is still passed on, but nothing is read from it. Each type may stand
  // here once, as Line stops at the first match.
  static constexpr Entry kTable[] = {
      {"MWV", mwv::kUnit + 1, &NmeaEngine::Mwv},   // status may be missing
      {"VWR", vwr::kSide + 1, &NmeaEngine::Vwr},
      {"HDT", hdt::kHeading + 1, &NmeaEngine::Hdt},
      {"HDG", hdg::kSensor + 1, &NmeaEngine::Hdg},
      {"HDM", hdm::kM + 1, &NmeaEngine::Hdm},
      {"VHW", vhw::kKnots + 1, &NmeaEngine::Vhw},
      {"RMC", rmc::kCourse + 1, &NmeaEngine::Rmc},
      {"VTG", vtg::kT + 1, &NmeaEngine::Vtg},
      {"GGA", gga::kTime + 1, &NmeaEngine::Gga},
      {"ZDA", zda::kTime + 1, &NmeaEngine::Zda},
      {"GLL", gll::kTime + 1, &NmeaEngine::Gll},
      {"XDR", xdr::kFields, &NmeaEngine::Xdr},
  };
};

// The clock, held values, solver and prefix are built from options_, not from the moved-from
// parameter. This works because options_ is declared before them in the class, and members are
// initialised in that order.
NmeaEngine::NmeaEngine(NmeaEngineOptions options)
    : options_(std::move(options)),
      clock_(options_.clockJump),
      held_(options_.maxAge),
      solver_(options_.solve),
      prefix_("$" + options_.talker) {
  written_.reserve(2 * kMaxSentenceLength);
}

void NmeaEngine::Line(std::string_view text, std::string_view ending, double arrival,
                      std::string& out) {
  if (holding_ && !options_.liveInput) {
    // Before the log's first time: held, to be read as of that time once it comes (as what
    // they held is), so that their readings are aged and damped on the log's timeline.
    if (!FirstTime(text)) {
      pending_.push_back(Pending{std::string(text), std::string(ending), arrival, log_, logLine_, false});
      pendingBytes_ += text.size() + ending.size();
      if (pending_.size() > kLinesBeforeFirstTime || pendingBytes_ > kBytesBeforeFirstTime) {
        Release(out);
      }
      return;
    }
    Release(out);
  }
  holding_ = false;
  Process(text, ending, arrival, out);
}

void NmeaEngine::LongLine() {
  if (holding_ && !options_.liveInput) {
    pending_.push_back(Pending{std::string(), std::string(), kNaN, log_, logLine_, true});
    return;
  }
  ++line_;
}

void NmeaEngine::Finish(std::string& out) { Release(out); }

// The lines held before the first time, read in their order: as of the time the clock now
// has, or, where none came, untimed.
void NmeaEngine::Release(std::string& out) {
  holding_ = false;
  const std::size_t log = log_;
  const unsigned long logLine = logLine_;
  while (!pending_.empty()) {
    const Pending p = std::move(pending_.front());
    pending_.pop_front();
    log_ = p.log;
    logLine_ = p.logLine;
    if (p.longLine) {
      ++line_;
    } else {
      Process(p.text, p.ending, p.arrival, out);
    }
  }
  pendingBytes_ = 0;
  log_ = log;
  logLine_ = logLine;
}

// Whether a line gives the log its first time: if so the clock takes it now.
bool NmeaEngine::FirstTime(std::string_view text) {
  LineStamp stamp;
  std::string_view rest = text;
  Parsed parsed = TakeStamp(rest, stamp);
  if (stamp.form != StampForm::kNone) {
    Clock(clock_.LineStamp(stamp.seconds));
    return true;
  }
  if (parsed != Parsed::kSentence || ParseSentence(rest, sentence_) != Parsed::kSentence) return false;
  double t;
  long days;
  bool dated;
  if (!SentenceTime(sentence_, t, days, dated)) return false;
  Clock(clock_.SentenceTime(t, dated ? &days : nullptr));
  return true;
}

// The time of day a sentence gives, and its date where it has one (RMC, ZDA); false for a
// sentence that gives no time.
bool NmeaEngine::SentenceTime(const Sentence& s, double& t, long& days, bool& dated) {
  dated = false;
  auto has = [&](std::string_view type, std::size_t fields) {
    return s.type == type && s.fields.size() >= fields;
  };
  if (has("RMC", rmc::kCourse + 1)) {
    if (s.Field(rmc::kStatus) != "A" || s.Field(rmc::kMode) == "N" ||
        !ReadTimeOfDay(s.Field(rmc::kTime), t)) {
      return false;
    }
    const std::string_view date = s.Field(rmc::kDate);  // ddmmyy
    int day, month, year;
    // Two-digit years: 1980 to 2079, as GPS receivers mean them.
    dated = date.size() == 6 && ReadDigits(date, 0, 2, day) && ReadDigits(date, 2, 2, month) &&
            ReadDigits(date, 4, 2, year) &&
            DaysSinceEpoch(year < 80 ? 2000 + year : 1900 + year, month, day, days);
    return true;
  }
  if (has("GGA", gga::kTime + 1)) return ReadTimeOfDay(s.Field(gga::kTime), t);
  if (has("GLL", gll::kTime + 1)) {
    const std::string_view status = s.Field(gll::kStatus);
    return (status.empty() || status == "A") && ReadTimeOfDay(s.Field(gll::kTime), t);
  }
  if (has("ZDA", zda::kTime + 1)) {
    if (!ReadTimeOfDay(s.Field(zda::kTime), t)) return false;
    // Day, month and year as whole numbers in their ranges before they become ints. ZDA
    // writes its year in four digits: a shorter one (a receiver's "14") is no year to guess
    // a century for, and its date is not used (the time of day is).
    auto whole = [&](std::size_t i, double low, double high, int& value) {
      double v;
      if (!s.Number(i, v) || !(v >= low && v <= high) || v != std::floor(v)) return false;
      value = static_cast<int>(v);
      return true;
    };
    const std::string_view yearText = s.Field(zda::kYear);
    int day, month, year;
    dated = yearText.size() == 4 && ReadDigits(yearText, 0, 4, year) && year >= 1 &&
            whole(zda::kDay, 1, 31, day) && whole(zda::kMonth, 1, 12, month) &&
            DaysSinceEpoch(year, month, day, days);
    return true;
  }
  return false;
}

void NmeaEngine::Process(std::string_view text, std::string_view ending, double arrival,
                         std::string& out) {
  ++line_;
  arrival_ = options_.liveInput ? arrival : kNaN;
  ending_ = ending;
  out_ = &out;
  Sentence& s = sentence_;
  std::string_view rest = text;
  Parsed parsed = TakeStamp(rest, stamp_);
  if (parsed == Parsed::kSentence) parsed = ParseSentence(rest, s);
  SonicLine sonic;
  const bool isSonic = parsed == Parsed::kNotASentence &&
                       (parsed = ParseSonic(rest, s, sonic)) != Parsed::kNotASentence;
  if (sonic.cut && sonicCut_++ == 0) firstCut_ = Here();
  if (stamp_.form != StampForm::kNone) Clock(clock_.LineStamp(stamp_.seconds));
  if (parsed == Parsed::kWrongChecksum && wrongChecksums_++ == 0) firstWrong_ = Here();
  if (stamp_.unreadable && unreadableStamps_++ == 0) firstUnreadableStamp_ = Here();
  if (parsed == Parsed::kSentence && options_.replace && IsTrueWind(s)) {
    if (s.type == "VWT") vwtSeen_ = true;
    return;
  }
  if (options_.write) {
    out.append(text.data(), text.size());
    out.append(ending.data(), ending.size());
  }
  if (parsed != Parsed::kSentence) return;
  // A last line without an end: ours come on lines of their own.
  needsBreak_ = ending.empty();
  if (needsBreak_) ending_ = "\r\n";
  if (isSonic) return Sonic(s, sonic);
  if (onReported_ && IsTrueWind(s)) return Reported(s);
  for (const Decoders::Entry& d : Decoders::kTable) {
    if (d.type == s.type) {
      if (s.fields.size() >= d.fields) (this->*d.decode)(s);
      break;
    }
  }
}

void NmeaEngine::Clock(LogClock::Change change) {
  // Every kept time moves by the same amount, so differences stay true: 100 and 160 moved by 86400
  // are still 60 s apart. Times still NaN stay NaN. This comes before the step is acted on, as
  // clock_.Now() is already on the new timeline.
  if (change.shift != 0) {
    dateShift_ += change.shift;
    held_.Shift(change.shift);
    firstReadingTime_ += change.shift;
    lastAdvanceTime_ += change.shift;
  }
  switch (change.step) {
    case LogClock::Step::kFirst:
      held_.StartClock(clock_.Now());
      break;
    // The measured rates go along with the held values, since a span across a jump would give
    // false ones. The stream's variation and the choice of heading source stay.
    case LogClock::Step::kForget:
      held_.Forget();
      firstReadingTime_ = lastAdvanceTime_ = kNaN;
      sinceAdvance_ = readingsTimed_ = advances_ = 0;
      break;
    case LogClock::Step::kAdvanced:
      // The readings since the previous advance belong to the interval that has just closed.
      // Nothing is measured until a timed reading has set firstReadingTime_, so the span and the
      // counts start together.
      if (!std::isnan(firstReadingTime_)) {
        readingsTimed_ += sinceAdvance_;
        ++advances_;
        lastAdvanceTime_ = clock_.Now();
      }
      sinceAdvance_ = 0;
      lastAdvance_ = Here();
      break;
    case LogClock::Step::kSame:
      break;
  }
}

void NmeaEngine::Store(Input input, double value) {
  // The source chosen for the heading, the course or the speeds: others' values not used.
  const int kind = input == Input::kHeading || input == Input::kMagneticHeading ||
                           input == Input::kLogHeading || input == Input::kLogMagneticHeading
                       ? 0
                   : input == Input::kCourse                                          ? 1
                   : input == Input::kGroundSpeed || input == Input::kWaterSpeed        ? 2
                                                                                       : -1;
  if (kind >= 0) {
    const std::string* chosen[3] = {&options_.headingSource, &options_.courseSource,
                                    &options_.speedSource};
    if (!chosen[kind]->empty() && !Chosen(*chosen[kind])) {
      ++notChosen_[kind];
      return;
    }
  }
  const bool timed = clock_.Known();
  held_.Store(input, value, timed ? clock_.Now() : kNaN, arrival_, timed ? QuietExtra() : 0,
              kind >= 0 ? SourceOf() : -1);
}

// Whether the sentence being read is from `source`: its talker, or its log (by the name
// given or the file's own).
bool NmeaEngine::Chosen(const std::string& source) const {
  if (sentence_.talker == source) return true;
  if (options_.logs.empty()) return false;
  const std::string& log = options_.logs[log_];
  const std::size_t slash = log.find_last_of("/\\");
  return log == source || (slash != std::string::npos && log.compare(slash + 1, std::string::npos, source) == 0);
}

// The sentence's source as an index into sources_: its talker, and its log's file name.
int NmeaEngine::SourceOf() {
  std::string name(sentence_.talker);
  if (!options_.logs.empty()) {
    const std::string& log = options_.logs[log_];
    const std::size_t slash = log.find_last_of("/\\");
    name += " in " + (slash == std::string::npos ? log : log.substr(slash + 1));
  }
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i] == name) return static_cast<int>(i);
  }
  sources_.push_back(name);
  return static_cast<int>(sources_.size() - 1);
}

// The seconds the readings since the clock last moved on have taken, by their rate, beyond
// the clock's usual step: what a clock that stands still leaves out. A clock that moves
// more often than readings come (stamps on every line of several instruments) is only
// overdue once a reading's interval has gone by without it moving.
double NmeaEngine::QuietExtra() const {
  // With readings every 0.2 s and a clock that steps by 1 s, 50 readings without an advance give
  // 50 * 0.2 - 1 = 9 s. Until rates are measured a reading counts as one second, so the first
  // gives 1 - 1 = 0.
  const Rates rates = ReadingRates(1.0);
  return std::max(0.0, static_cast<double>(sinceAdvance_) * rates.interval -
                           std::max(rates.step, rates.interval));
}

// mwvApparent_ is set before the status is looked at, so even an invalid MWV R ends the answering
// of VWR. An invalid one goes on with a NaN angle: it counts as a reading and is reported as
// unanswered.
void NmeaEngine::Mwv(const Sentence& s) {
  if (s.Field(mwv::kReference) != "R") return;
  mwvApparent_ = true;
  double angle = kNaN;
  const bool valid = (s.fields.size() <= mwv::kStatus || s.Field(mwv::kStatus) == "A") &&
                     s.Number(mwv::kAngle, angle);
  Apparent(s, valid ? angle : kNaN, mwv::kSpeed, s.Field(mwv::kUnit));
}

// A true wind the input reports, handed to the callback (a table compares it with its own).
void NmeaEngine::Reported(const Sentence& s) {
  if (!clock_.Known()) return;
  double direction = kNaN, knots = kNaN, angle = kNaN, v = 0;
  bool speed = false;
  if (s.type == "MWD") {
    if (s.Field(mwd::kT) == "T" && s.Number(mwd::kTrue, v)) direction = v;
    speed = SpeedIn(s, mwd::kKnots, knots) || SpeedIn(s, mwd::kMetres, knots);
  } else if (s.type == "VWT") {
    const std::string_view side = s.Field(vwt::kSide);
    if ((side == "R" || side == "L") && s.Number(vwt::kAngle, v)) angle = side == "L" ? -v : v;
    speed = SpeedIn(s, vwt::kKnots, knots) || SpeedIn(s, vwt::kMetres, knots) ||
            SpeedIn(s, vwt::kKilometres, knots);
  } else {  // MWV T
    if (s.fields.size() > mwv::kStatus && s.Field(mwv::kStatus) != "A") return;
    if (s.Number(mwv::kAngle, v)) angle = v;
    speed = SpeedIn(s, mwv::kSpeed, knots);
  }
  if (!std::isnan(angle)) {
    HeldInputs::When when;
    when.now = clock_.Now();
    when.arrival = arrival_;
    bool quiet = false;
    const InputValue heading = held_.Get(Input::kHeading, when, quiet);
    if (heading.Fresh()) direction = std::fmod(std::fmod(heading.value + angle, 360.0) + 360.0, 360.0);
  }
  if (!speed) return;
  onReported_(ReportedWind{clock_.Now(), direction, knots});
}

// A sonic anemometer's reading: answered where its status says it is good (00, or 60: its
// heater is on and all is well) and it is the one chosen, or none was.
void NmeaEngine::Sonic(const Sentence& s, const SonicLine& line) {
  if (!options_.anemometer.empty() && line.sensor != options_.anemometer) {
    ++otherReadings_;
    if (others_.size() < kMaxSensorNames) {
      if (othersSeen_.insert(std::string(line.sensor)).second) others_.emplace_back(line.sensor);
    } else if (othersSeen_.count(std::string(line.sensor)) == 0) {
      ++othersNotHeld_;
    }
    return;
  }
  if (!line.status.empty() && line.status != "00" && line.status != "60") {
    auto fault = std::find_if(faults_.begin(), faults_.end(),
                              [&](const auto& f) { return f.first == line.status; });
    if (fault == faults_.end()) {
      if (faults_.size() == kMaxSensorNames) {
        ++otherFaults_;
        return;
      }
      fault = faults_.insert(faults_.end(), {std::string(line.status), 0});
    }
    ++fault->second;
    return;
  }
  // Beyond what the instrument measures (999 and 99.99 are what some write for a reading
  // they could not take): counted, never used.
  double angle = kNaN;  // none in a calm too light for a direction
  s.Number(sonic::kDirection, angle);
  double speed;
  const SpeedUnit* unit = NmeaSpeedUnit(s.Field(sonic::kUnit));
  OutOfRange beyond = OutOfRange::kCount;
  if (!std::isnan(angle) && !(angle >= 0 && angle <= 360)) {
    beyond = OutOfRange::kDirection;
  } else if (unit != nullptr && s.Number(sonic::kSpeed, speed)) {
    if (speed < 0) {
      beyond = OutOfRange::kNegativeSpeed;
    } else if (ConvertSpeed(speed, *unit, kMetrePerSecond) > kSonicMaxSpeed) {
      beyond = OutOfRange::kTooFast;
    }
  }
  if (beyond != OutOfRange::kCount && !options_.rangeTested) {
    if (sonicBeyond_++ == 0) firstBeyond_ = Here();
    ++beyondBy_[static_cast<std::size_t>(beyond)];
    return;
  }
  auto known = sensorIndex_.find(std::string(line.sensor));
  if (known == sensorIndex_.end()) {
    if (sensors_.size() > kMaxSensorNames) {  // the bus's own and as many sonic ones
      ++sensorsNotHeld_;
      return;
    }
    known = sensorIndex_.emplace(std::string(line.sensor), sensors_.size()).first;
    sensors_.emplace_back(line.sensor);
    const Calibration& own = options_.solve.calibration.For(line.sensor);
    if (&own != &options_.solve.calibration) solver_.SensorCalibration(known->second, line.sensor, own);
  }
  sensor_ = known->second;
  Apparent(s, angle, sonic::kSpeed, s.Field(sonic::kUnit));
  sensor_ = 0;
}

void NmeaEngine::Vwr(const Sentence& s) {
  if (mwvApparent_) return;  // the same reading comes as MWV too
  double angle;
  const std::string_view side = s.Field(vwr::kSide);
  if (!s.Number(vwr::kAngle, angle) || (side != "L" && side != "R")) return;
  // Angles to port are negative: 30 with "L" becomes -30.
  if (side == "L") angle = -angle;
  double speed;
  // The first speed field that can be read is used, and Apparent converts it by the letter after
  // it. With none readable there is no reading at all, not an unanswered one.
  for (const std::size_t field : {vwr::kKnots, vwr::kMetres, vwr::kKilometres}) {
    if (s.Number(field, speed)) return Apparent(s, angle, field, s.Field(field + 1));
  }
}

// The first HDT, HDG or HDM: from now on the heading is theirs, and VHW's is forgotten.
void NmeaEngine::HeadingSentence() {
  // The decoders call this before checking their value, so an HDT with an empty heading also shuts
  // off VHW's. Clearing happens once; later calls change nothing.
  if (!headingSentences_) {
    held_.Clear(Input::kLogHeading);
    held_.Clear(Input::kLogMagneticHeading);
  }
  headingSentences_ = true;
}

// The stream's own variation, which takes the place of the option's.
void NmeaEngine::TakeVariation(const Sentence& s, std::size_t field) {
  // An empty or malformed field leaves the earlier variation in force. West is negative: "3.5,W"
  // gives -3.5.
  double variation;
  if (EastWest(s, field, variation)) variation_ = variation;
}

// Transducers in groups of four fields (type, value, unit, name): the heel (roll) and the
// pitch (trim) are angles, type A in degrees, by the names buses give them.
void NmeaEngine::Xdr(const Sentence& s) {
  // The bound needs a whole group, so a cut-off group at the end is ignored. One sentence can
  // carry both heel and pitch, and an unusable group doesn't stop those after it.
  for (std::size_t at = 0; at + xdr::kFields <= s.fields.size(); at += xdr::kFields) {
    if (s.Field(at + xdr::kType) != "A" || s.Field(at + xdr::kUnit) != "D") continue;
    const std::string_view name = s.Field(at + xdr::kName);
    double v;
    if (!s.Number(at + xdr::kValue, v)) continue;
    if (name == "ROLL" || name == "HEEL") {
      Store(Input::kHeel, v);
    } else if (name == "PTCH" || name == "PITCH" || name == "TRIM") {
      Store(Input::kPitch, v);
    }
  }
}

void NmeaEngine::Hdt(const Sentence& s) {
  HeadingSentence();
  double v;
  if (s.Number(hdt::kHeading, v) && s.Field(hdt::kT) == "T") Store(Input::kHeading, v);
}

void NmeaEngine::Hdg(const Sentence& s) {
  HeadingSentence();
  // Taken before the heading is checked, so the variation is kept even where the sensor heading is
  // empty.
  TakeVariation(s, hdg::kVariation);
  double v;
  if (!s.Number(hdg::kSensor, v)) return;
  double deviation = 0;  // none given: the sensor heading is the magnetic heading
  // A deviation that is present but unreadable drops the heading, as a magnetic heading without it
  // would be off by an unknown amount. A sensor heading of 100 with "2,W" stores 98; the sum is
  // not wrapped here, so 359 with "2,E" stores 361.
  if (!s.Field(hdg::kDeviation).empty() && !EastWest(s, hdg::kDeviation, deviation)) return;
  Store(Input::kMagneticHeading, v + deviation);
}

void NmeaEngine::Hdm(const Sentence& s) {
  HeadingSentence();
  double v;
  if (s.Number(hdm::kHeading, v) && s.Field(hdm::kM) == "M") Store(Input::kMagneticHeading, v);
}

void NmeaEngine::Vhw(const Sentence& s) {
  double v;
  // The true heading is preferred, and the magnetic one is stored only when the true one can't be
  // used. The speed below is read whichever source gives the heading.
  if (!headingSentences_) {
    if (s.Number(vhw::kTrue, v) && s.Field(vhw::kT) == "T") {
      Store(Input::kLogHeading, v);
    } else if (s.Number(vhw::kMagnetic, v) && s.Field(vhw::kM) == "M") {
      Store(Input::kLogMagneticHeading, v);
    }
  }
  if (SpeedIn(s, vhw::kKnots, v) || SpeedIn(s, vhw::kKilometres, v)) Store(Input::kWaterSpeed, v);
}

// A position fix's "ddmm.mmm,N" or "dddmm.mmm,E" from `field` on, as degrees north or east.
void NmeaEngine::Position(const Sentence& s, std::size_t latitude) {
  auto degrees = [&](std::size_t field, int degreeDigits, std::string_view plus,
                     std::string_view minus, double limit, double& value) {
    const std::string_view text = s.Field(field), side = s.Field(field + 1);
    double v;
    if (text.size() < static_cast<std::size_t>(degreeDigits) + 2 || !s.Number(field, v) ||
        !(v >= 0) || (side != plus && side != minus)) {
      return false;
    }
    const double whole = std::floor(v / 100.0), minutes = v - whole * 100.0;
    if (!(minutes < 60.0)) return false;
    value = whole + minutes / 60.0;
    if (!(value <= limit)) return false;
    if (side == minus) value = -value;
    return true;
  };
  double lat, lon;
  if (degrees(latitude, 2, "N", "S", kMaxLatitude, lat) &&
      degrees(latitude + 2, 3, "E", "W", kMaxLongitude, lon)) {
    Store(Input::kLatitude, lat);
    Store(Input::kLongitude, lon);
  }
}

void NmeaEngine::Rmc(const Sentence& s) {
  if (s.Field(rmc::kStatus) != "A" || s.Field(rmc::kMode) == "N") return;
  TakeTime(s);
  Position(s, rmc::kLat);
  double v;
  if (s.Number(rmc::kSpeed, v)) Store(Input::kGroundSpeed, v);
  if (s.Number(rmc::kCourse, v)) Store(Input::kCourse, v);
  TakeVariation(s, rmc::kVariation);
}

void NmeaEngine::Vtg(const Sentence& s) {
  if (s.Field(vtg::kMode) == "N") return;  // mode: not valid
  double v;
  if (s.Number(vtg::kTrue, v) && s.Field(vtg::kT) == "T") Store(Input::kCourse, v);
  // The kilometre field is tried only when the knots can't be read.
  if (SpeedIn(s, vtg::kKnots, v) || SpeedIn(s, vtg::kKilometres, v)) Store(Input::kGroundSpeed, v);
}

void NmeaEngine::Gga(const Sentence& s) {
  TakeTime(s);
  if (s.Field(gga::kQuality) != "0") Position(s, gga::kLat);  // 0: no fix
}

void NmeaEngine::Zda(const Sentence& s) {
  const std::string_view year = s.Field(zda::kYear);
  double t;
  if (!year.empty() && year.size() != 4 && ReadTimeOfDay(s.Field(zda::kTime), t) &&
      shortYears_++ == 0) {
    firstShortYear_ = Here();
  }
  TakeTime(s);
}

void NmeaEngine::Gll(const Sentence& s) {
  const std::string_view status = s.Field(gll::kStatus);
  TakeTime(s);
  if ((status.empty() || status == "A") && s.Field(gll::kMode) != "N") Position(s, gll::kLat);
}

void NmeaEngine::TakeTime(const Sentence& s) {
  double t;
  long days;
  bool dated;
  if (SentenceTime(s, t, days, dated)) Clock(clock_.SentenceTime(t, dated ? &days : nullptr));
}

NmeaEngine::Rates NmeaEngine::ReadingRates(double unknown) const {
  // 20 readings and 4 advances over 4 s give an interval of 0.2 s and a step of 1 s. Before any
  // advance the span is NaN, the test fails and `unknown` is returned. A positive readingsTimed_
  // means at least one advance, so neither division is by zero.
  const double span = lastAdvanceTime_ - firstReadingTime_;
  if (!(readingsTimed_ > 0 && span > 0)) return {unknown, unknown};
  return {span / static_cast<double>(readingsTimed_), span / static_cast<double>(advances_)};
}

void NmeaEngine::Apparent(const Sentence& s, double angle, std::size_t speedField,
                          std::string_view unitLetter) {
  ++readings_;
  Reading r;
  r.line = Here().line;
  r.sensor = sensor_;
  r.arrival = arrival_;
  // A clock that stands still while readings come: the time they took, by their rate.
  HeldInputs::When when;
  when.arrival = arrival_;
  if (clock_.Known()) {
    when.now = clock_.Now();
    r.time.value = clock_.Now();
    r.time.age = Age::kFresh;
    r.timeIsUtc = clock_.HasDate();
    if (std::isnan(firstReadingTime_)) firstReadingTime_ = clock_.Now();
    ++sinceAdvance_;
    when.extra = QuietExtra();
  } else if (!options_.liveInput) {
    untimedReadings_ = true;
    ++readingsUntimed_;
  }

  const SpeedUnit* unit = NmeaSpeedUnit(unitLetter);
  double speed;
  if (!std::isnan(angle)) {
    r.angle.value = angle;
    r.angle.age = Age::kFresh;
  }
  r.unknownUnit = unit == nullptr;
  if (unit != nullptr && s.Number(speedField, speed)) {
    r.speed.value = ConvertSpeed(speed, *unit, kKnot);
    r.speed.age = Age::kFresh;
  }
  bool quiet = false;
  for (std::size_t i = 0; i < kInputs; ++i) {
    r.inputs[i] = held_.Get(static_cast<Input>(i), when, quiet);
  }
  // The variation is the stream's from when it gives one: it does not age.
  if (!std::isnan(variation_)) r[Input::kVariation] = InputValue{variation_, Age::kFresh};
  // Damped on one timeline: a date that comes after times of day renames the instants
  // (DateShift), which the damper must not take for a gap.
  const double time = r.time.value;
  r.time.value = time - dateShift_;
  const Answer a = solver_.Solve(r);
  r.time.value = time;
  bool tooLong = false;
  const bool wrote = options_.write && WriteAnswer(s, speedField, a, tooLong);
  Count(a, r, wrote, tooLong);
  if (!std::isnan(a.water.speed)) ++waterWinds_;
  // Counted where the clock standing still cost a wind that was asked for.
  const bool apparent = r.angle.Fresh() && r.speed.Fresh();
  const bool missed = (options_.answers != Answers::kGround && std::isnan(a.water.speed)) ||
                      (options_.answers != Answers::kWater && std::isnan(a.ground.speed));
  if (quiet && apparent && missed && quietStale_++ == 0) quietFrom_ = lastAdvance_;
  if (onReading_) onReading_(r, a);
}

// The winds in sentences: MWV T (over the water, off the bow), MWD (its direction and
// speed, over the water or the ground), and VWT where the bus had it. False when nothing
// was written.
bool NmeaEngine::WriteAnswer(const Sentence& s, std::size_t speedField, const Answer& a,
                             bool& tooLong) {
  const SpeedUnit* unit = NmeaSpeedUnit(s.Field(speedField + 1));
  if (unit == nullptr) return false;
  const int decimals = std::clamp(s.Decimals(speedField), kMinSpeedDecimals, kMaxSpeedDecimals);
  bool wrote = false;
  auto emit = [&]() {
    if (written_.size() + 3 > kMaxSentenceLength) {
      tooLong = true;  // speeds beyond any wind, from readings far out of range
    } else {
      Write(written_);
      wrote = true;
    }
  };
  const qw_wind& water = a.dampedWater;
  if (!std::isnan(a.water.speed)) {
    // Over the water, off the bow: the heading does not enter.
    SentenceWriter w(written_, prefix_, "MWV");
    w.Number(mwv::kAngle, qws::CompassDegrees(water.angle), kDirectionDecimals, Quantity::kDirection);
    w.Char(mwv::kReference, 'T');
    Speed(w, mwv::kSpeed, water.speed, *unit, decimals);
    w.Char(mwv::kStatus, 'A');
    emit();
  }
  const bool ground = options_.answers == Answers::kGround;
  const qw_wind* mwd = ground ? (std::isnan(a.ground.speed) ? nullptr : &a.dampedGround)
                              : (std::isnan(a.water.speed) ? nullptr : &water);
  if (mwd != nullptr) {
    double trueDir = mwd->direction, magneticDir = kNaN;
    if (!std::isnan(trueDir)) {
      if (!std::isnan(a.variation)) magneticDir = trueDir - a.variation;
    } else if (!ground) {
      magneticDir = a.magneticDirection;
    }
    // With the anemometer's height, MWD gives the wind as weather reports do, at 10 m (MWV
    // stays the anemometer's, for the instruments that trim by it).
    const double tenMetres = ground ? a.ground10m : a.water10m;
    const double speed = std::isnan(tenMetres) ? mwd->speed : tenMetres;
    SentenceWriter w(written_, prefix_, "MWD");
    w.Number(mwd::kTrue, qws::CompassDegrees(trueDir), kDirectionDecimals, Quantity::kDirection);
    w.Char(mwd::kT, 'T');
    w.Number(mwd::kMagnetic, qws::CompassDegrees(magneticDir), kDirectionDecimals, Quantity::kDirection);
    w.Char(mwd::kM, 'M');
    Speed(w, mwd::kKnots, speed, kKnot, decimals);
    Speed(w, mwd::kMetres, speed, kMetrePerSecond, decimals);
    emit();
    if (std::isnan(trueDir) && std::isnan(magneticDir)) {
      ++withoutDirection_;
      if ((ground ? a.ground.speed : a.water.speed) == 0.0) {
        ++directionBy_[kCalm];
      } else {
        CountEach(a.directionCauses, directionBy_);
      }
    }
  }
  if (options_.replace && vwtSeen_ && !std::isnan(a.water.speed)) {
    const double angle = water.angle;
    SentenceWriter w(written_, prefix_, "VWT");
    w.Number(vwt::kAngle, std::fabs(angle), kDirectionDecimals, Quantity::kSpeed);  // 0 to 180, a side
    w.Char(vwt::kSide, angle < 0 ? 'L' : 'R');
    Speed(w, vwt::kKnots, water.speed, kKnot, decimals);
    Speed(w, vwt::kMetres, water.speed, kMetrePerSecond, decimals);
    Speed(w, vwt::kKilometres, water.speed, kKilometrePerHour, decimals);
    emit();
  }
  return wrote;
}

// What a wind lacked: over the ground (and the water wind worked out the same way without a
// log wheel), or through the water.
void NmeaEngine::CountCauses(const Answer& a, bool overGround, Counts& into) const {
  CountEach(overGround ? a.groundCauses : a.waterCauses, into);
}

// A reading that got none of the winds asked for, counted by what it lacked; asked for both
// (a table), one that got one of them, by what the other lacked.
void NmeaEngine::Count(const Answer& a, const Reading&, bool wrote, bool tooLong) {
  const bool water = !std::isnan(a.water.speed), ground = !std::isnan(a.ground.speed);
  const bool answered = options_.write ? wrote
                        : options_.answers == Answers::kBoth ? water || ground
                        : options_.answers == Answers::kGround ? ground
                                                               : water;
  if (answered) {
    if (options_.answers == Answers::kBoth && !options_.write && water != ground) {
      ++(water ? withoutGround_ : withoutWater_);
      CountCauses(a, water, water ? groundBy_ : waterBy_);
    } else if (options_.write && options_.answers == Answers::kGround && water && !ground) {
      // MWV written over the water, and no MWD over the ground: what the ground wind lacked.
      ++withoutGround_;
      CountCauses(a, true, groundBy_);
    }
    return;
  }
  ++unanswered_;
  if (tooLong) {
    ++unansweredBy_[kTooLongToWrite];
    return;
  }
  // What the reading itself lacked (the apparent wind, its unit), or a value out of its
  // range: the first such cause of the water wind's, else the ground's.
  for (const Causes* c : {&a.waterCauses, &a.groundCauses}) {
    for (int k = 0; k < static_cast<int>(Cause::kCount); ++k) {
      const Cause cause = static_cast<Cause>(k);
      if (!c->Has(cause) || !(Causes::OutOfRange(cause) || Causes::OfTheReading(cause))) continue;
      ++unansweredBy_[static_cast<std::size_t>(k)];
      return;
    }
  }
  if (options_.solve.waterFromGround) return CountCauses(a, options_.answers == Answers::kGround, unansweredBy_);
  CountCauses(a, false, unansweredBy_);
  if (options_.answers != Answers::kWater) CountCauses(a, true, unansweredBy_);
}

void NmeaEngine::Write(const std::string& sentence) {
  std::string& out = *out_;
  // Only the first sentence after an unended last line needs the break; those after it follow a
  // line that already has its end.
  if (needsBreak_) {
    out += "\r\n";
    needsBreak_ = false;
  }
  // The block is rebuilt with the time alone, so it needs a checksum of its own, over the text
  // between the backslashes and before the "*".
  if (stamp_.form == StampForm::kTagBlock) {
    const std::string block = "c:" + std::string(stamp_.text);
    out += '\\';
    out += block;
    out += '*';
    out += Checksum(block);
    out += '\\';
  } else if (stamp_.form == StampForm::kIsoPrefix) {
    out.append(stamp_.text.data(), stamp_.text.size());
    out += ' ';
  }
  out += sentence;
  out += '*';
  // The checksum leaves out the leading "$", as NMEA 0183 requires, and is made from the sentence
  // without any stamp before it.
  out += Checksum(std::string_view(sentence).substr(1));
  out.append(ending_.data(), ending_.size());
}

std::string NmeaEngine::Words(Where where) const {
  std::string words = "line " + std::to_string(where.line);
  // With merged logs where.log is used as an index unchecked, so From must be given a valid one.
  if (!options_.logs.empty()) words += " of " + options_.logs[where.log];
  return words;
}

std::vector<std::string> NmeaEngine::Notes(const SettingNames& names) const {
  std::vector<std::string> notes;
  if (wrongChecksums_ > 0) {
    notes.push_back(Plural(wrongChecksums_, "sentence", "sentences") +
                    " with a wrong checksum passed on but not used, the first on " +
                    Words(firstWrong_));
  }
  if (!faults_.empty()) {
    unsigned long all = 0;
    std::string codes;
    for (const auto& [code, count] : faults_) {
      all += count;
      codes += (codes.empty() ? "" : ", ") + Quote(code) + ": " + std::to_string(count);
    }
    if (otherFaults_ > 0) codes += ", " + std::to_string(otherFaults_) + " of other statuses";
    notes.push_back(Plural(all + otherFaults_, "sonic anemometer reading", "sonic anemometer readings") +
                    " with a fault status not used (status " + codes + ")");
  }
  if (unreadableStamps_ > 0) {
    notes.push_back(Plural(unreadableStamps_, "line", "lines") + " with a stamp that is not a time " +
                    "(a date that is none, or a zone offset beyond " +
                    std::to_string(kMaxZoneOffsetHours) + ":59) passed on but not used, the first on " + Words(firstUnreadableStamp_));
  }
  if (shortYears_ > 0) {
    notes.push_back(Plural(shortYears_, "ZDA sentence", "ZDA sentences") +
                    " with a year not of four digits: their dates not used (their times of day "
                    "are), the first on " + Words(firstShortYear_));
  }
  if (sonicBeyond_ > 0) {
    const std::string kBeyond[] = {
        "a direction beyond 0 to 360", "a negative speed",
        "a speed above " + std::to_string(static_cast<int>(kSonicMaxSpeed)) + " m/s"};
    std::string why;
    for (std::size_t i = 0; i < beyondBy_.size(); ++i) {
      if (beyondBy_[i] > 0) why += (why.empty() ? "" : ", ") + std::to_string(beyondBy_[i]) + " " + kBeyond[i];
    }
    notes.push_back(Plural(sonicBeyond_, "sonic anemometer reading", "sonic anemometer readings") +
                    " beyond the instrument's range not used (" + why + "), the first on " +
                    Words(firstBeyond_));
  }
  if (sonicCut_ > 0) {
    notes.push_back(Plural(sonicCut_, "line", "lines") +
                    " with a sonic anemometer's start of message (STX) and no end (ETX) not "
                    "used, the first on " + Words(firstCut_));
  }
  if (sensorsNotHeld_ > 0) {
    notes.push_back(Plural(sensorsNotHeld_, "sonic anemometer reading", "sonic anemometer readings") +
                    " of names beyond the first " + std::to_string(kMaxSensorNames) +
                    " anemometers passed on unanswered (their names not held)");
  }
  if (otherReadings_ > 0) {
    std::string others;
    constexpr std::size_t kShown = 8;
    for (std::size_t i = 0; i < others_.size() && i < kShown; ++i) {
      others += (others.empty() ? "" : ", ") + Quote(others_[i]);
    }
    if (others_.size() > kShown) others += " and " + std::to_string(others_.size() - kShown) + " more";
    if (othersNotHeld_ > 0) {
      others += ", and names beyond these not held (" + Plural(othersNotHeld_, "reading", "readings") + ")";
    }
    notes.push_back(Plural(otherReadings_, "reading", "readings") + " of other anemometers (" +
                    others + ") passed on unanswered, as " +
                    std::string(names[static_cast<std::size_t>(Setting::kAnemometer)]) + " " +
                    Quote(options_.anemometer) + " asked");
  }
  {
    const char* one[3] = {"heading value", "course value", "speed value"};
    const char* many[3] = {"heading values", "course values", "speed values"};
    const std::string* chosen[3] = {&options_.headingSource, &options_.courseSource,
                                    &options_.speedSource};
    for (int k = 0; k < 3; ++k) {
      if (notChosen_[k] == 0) continue;
      notes.push_back(Plural(notChosen_[k], one[k], many[k]) + " from other sources than " +
                      *chosen[k] + " not used");
    }
  }
  if (readings_ == 0) {
    notes.push_back(line_ > 0 ? "no apparent-wind readings (MWV with R, VWR): nothing to answer"
                              : "no input: nothing to answer");
    return notes;
  }
  if (unanswered_ > 0) {
    notes.push_back(std::to_string(unanswered_) + " of " +
                    Plural(readings_, "apparent-wind reading", "apparent-wind readings") +
                    " unanswered: " + Words(unansweredBy_));
  }
  // One of the winds asked for never worked out (a table's columns, or --ground's MWD
  // beside the MWV over the water): why, rather than left empty without a word.
  if (withoutGround_ > 0 && withoutGround_ == readings_ - unanswered_) {
    notes.push_back("no wind over the ground for any of the " +
                    Plural(withoutGround_, "reading", "readings") +
                    " with a true wind over the water: " + Words(groundBy_));
  }
  if (withoutWater_ > 0 && withoutWater_ == readings_ - unanswered_) {
    notes.push_back("no true wind over the water for any of the " +
                    Plural(withoutWater_, "reading", "readings") +
                    " with a wind over the ground: " + Words(waterBy_));
  }
  if (withoutDirection_ > 0) {
    notes.push_back(std::to_string(withoutDirection_) + " MWD written without a direction: " +
                    Words(directionBy_));
  }
  if (quietStale_ > 0) {
    notes.push_back("the log's time stopped advancing after " + Words(quietFrom_) +
                    " while apparent-wind readings went on: " +
                    Plural(quietStale_, "reading", "readings") +
                    " found what was held stale by the readings' own rate");
  }
  if (options_.solve.waterFromGround && waterWinds_ > 0) {
    notes.push_back("the true wind over the water was worked out from the course and speed "
                    "over ground (" +
                    std::string(names[static_cast<std::size_t>(Setting::kWaterSpeed)]) +
                    " sog): it holds the current, and no leeway");
  }
  for (const std::string& note : solver_.CalibrationNotes()) notes.push_back(note);
  const std::string damping(names[static_cast<std::size_t>(Setting::kDamping)]);
  if (solver_.CountedSeconds() && !clock_.Known()) {
    notes.push_back("the log has no times: for " + damping +
                    " each reading was taken as one second after the last");
  } else if (solver_.CountedSeconds()) {
    notes.push_back(Plural(readingsUntimed_, "apparent-wind reading", "apparent-wind readings") +
                    " came before the log's first time, more than " +
                    std::to_string(kLinesBeforeFirstTime) + " lines in: for " + damping +
                    " each was taken as one second after the last");
  }
  if (untimedReadings_ && !clock_.Known()) {
    notes.push_back("the log has no times (RMC, GGA, ZDA, GLL or per-line stamps): what was "
                    "held was used however old");
  } else if (untimedReadings_) {
    notes.push_back(Plural(readingsUntimed_, "apparent-wind reading", "apparent-wind readings") +
                    " came before the log's first time, more than " +
                    std::to_string(kLinesBeforeFirstTime) +
                    " lines in: what was held was used for them however old");
  }
  return notes;
}

}  // namespace qw
