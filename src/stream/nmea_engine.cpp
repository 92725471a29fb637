#include "stream/nmea_engine.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "decimal/fixed.h"
#include "numeric/angles.h"
#include "numeric/units.h"

namespace qw {
namespace {

using qws::AppendFixed;
using qws::Quantity;

// Field positions after the address, as NMEA 0183 lays each sentence out.
namespace mwv { enum : std::size_t { kAngle, kReference, kSpeed, kUnit, kStatus }; }
namespace vwr { enum : std::size_t { kAngle, kSide, kKnots, kN, kMetres, kM, kKilometres, kK }; }
namespace hdt { enum : std::size_t { kHeading, kT }; }
namespace hdg { enum : std::size_t { kSensor, kDeviation, kDeviationSide, kVariation, kVariationSide }; }
namespace hdm { enum : std::size_t { kHeading, kM }; }
namespace vhw { enum : std::size_t { kTrue, kT, kMagnetic, kM, kKnots, kN, kKilometres, kK }; }
namespace rmc {
enum : std::size_t { kTime, kStatus, kLat, kNS, kLon, kEW, kSpeed, kCourse, kDate, kVariation,
                     kVariationSide, kMode };
}
namespace vtg { enum : std::size_t { kTrue, kT, kMagnetic, kM, kKnots, kN, kKilometres, kK, kMode }; }
namespace gga { enum : std::size_t { kTime }; }
namespace zda { enum : std::size_t { kTime, kDay, kMonth, kYear }; }
namespace gll { enum : std::size_t { kLat, kNS, kLon, kEW, kTime, kStatus, kMode }; }

// Speed decimals of our sentences: those of the apparent wind's speed, within these.
constexpr int kMinSpeedDecimals = 1, kMaxSpeedDecimals = 3;
constexpr int kDirectionDecimals = 1;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A value and its E/W field, east positive.
bool EastWest(const Sentence& s, std::size_t i, double& value) {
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
  const SpeedUnit* unit = NmeaSpeedUnit(s.Field(i + 1));
  if (unit == nullptr || !s.Number(i, knots)) return false;
  knots = ConvertSpeed(knots, *unit, kKnot);
  return true;
}

// A speed in knots written in `unit`, then the unit's letter: "12.3,N".
void AppendSpeed(std::string& out, double knots, const SpeedUnit& unit, int decimals) {
  AppendFixed(out, ConvertSpeed(knots, kKnot, unit), decimals, Quantity::kSpeed);
  out += ',';
  out += unit.nmea;
}

bool IsTrueWind(const Sentence& s) {
  return s.type == "MWD" || s.type == "VWT" || (s.type == "MWV" && s.Field(mwv::kReference) == "T");
}

const char* Name(Missing m) {
  switch (m) {
    case Missing::kWaterSpeedNotSeen: return "no speed through the water seen";
    case Missing::kWaterSpeedStale: return "stale speed through the water";
    case Missing::kHeadingNotSeen: return "no heading seen";
    case Missing::kHeadingStale: return "stale heading";
    case Missing::kVariationUnknown: return "magnetic heading without a variation";
    case Missing::kCourseNotSeen: return "no course over ground seen";
    case Missing::kCourseStale: return "stale course over ground";
    case Missing::kGroundSpeedNotSeen: return "no speed over ground seen";
    case Missing::kGroundSpeedStale: return "stale speed over ground";
    case Missing::kInvalidApparent: return "apparent wind marked invalid or empty";
    case Missing::kUnknownUnit: return "unknown speed unit";
    case Missing::kTooLongToWrite: return "result too large for a sentence";
    case Missing::kCount: break;
  }
  return "";
}

std::string Plural(unsigned long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Causes(const std::array<unsigned long, static_cast<int>(Missing::kCount)>& counts) {
  std::string text;
  for (int i = 0; i < static_cast<int>(Missing::kCount); ++i) {
    if (counts[static_cast<std::size_t>(i)] == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(counts[static_cast<std::size_t>(i)]) + " " + Name(static_cast<Missing>(i));
  }
  return text;
}

}  // namespace

// The sentences read: type, the fields it must have, and its decoder.
struct Decoders {
  struct Entry {
    std::string_view type;
    std::size_t fields;
    void (NmeaEngine::*decode)(const Sentence&);
  };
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
  };
};

NmeaEngine::NmeaEngine(NmeaEngineOptions options)
    : options_(std::move(options)), clock_(options_.maxAge), prefix_("$" + options_.talker) {
  variation_ = options_.variation;
  written_.reserve(2 * kMaxSentenceLength);
  RestartDamping();
}

// A reading more than the longest age after the last starts the damping afresh.
void NmeaEngine::RestartDamping() {
  qw_damper_init(&waterDamper_, options_.damping, options_.maxAge);
  qw_damper_init(&groundDamper_, options_.damping, options_.maxAge);
}

void NmeaEngine::Line(std::string_view text, std::string_view ending, double arrival,
                      std::string& out) {
  ++line_;
  arrival_ = options_.liveInput ? arrival : kNaN;
  ending_ = ending;
  out_ = &out;
  Sentence& s = sentence_;
  const Parsed parsed = ParseLine(text, s, stamp_);
  if (stamp_.form != StampForm::kNone) Clock(clock_.LineStamp(stamp_.seconds));
  if (parsed == Parsed::kWrongChecksum && wrongChecksums_++ == 0) firstWrongLine_ = line_;
  if (parsed == Parsed::kSentence && options_.replace && IsTrueWind(s)) {
    if (s.type == "VWT") vwtSeen_ = true;
    return;
  }
  out.append(text.data(), text.size());
  out.append(ending.data(), ending.size());
  if (parsed != Parsed::kSentence) return;
  // A last line without an end: ours come on lines of their own.
  needsBreak_ = ending.empty();
  if (needsBreak_) ending_ = "\r\n";
  for (const Decoders::Entry& d : Decoders::kTable) {
    if (d.type == s.type) {
      if (s.fields.size() >= d.fields) (this->*d.decode)(s);
      break;
    }
  }
}

void NmeaEngine::Clock(LogClock::Change change) {
  Held* const all[] = {&heading_, &magnetic_, &water_, &course_, &sog_};
  if (change.shift != 0) {
    for (Held* h : all) h->time += change.shift;
    firstReadingTime_ += change.shift;
    lastAdvanceTime_ += change.shift;
  }
  switch (change.step) {
    case LogClock::Step::kFirst:
      for (Held* h : all) {
        if (std::isnan(h->time)) h->time = clock_.Now();
      }
      break;
    case LogClock::Step::kForget:
      for (Held* h : all) {
        const bool seen = h->known || h->forgotten;
        *h = Held();
        h->forgotten = seen;
      }
      firstReadingTime_ = lastAdvanceTime_ = lastDampingTime_ = kNaN;
      sinceAdvance_ = readingsTimed_ = advances_ = 0;
      RestartDamping();
      break;
    case LogClock::Step::kAdvanced:
      if (!std::isnan(firstReadingTime_)) {
        readingsTimed_ += sinceAdvance_;
        ++advances_;
        lastAdvanceTime_ = clock_.Now();
      }
      sinceAdvance_ = 0;
      lastAdvanceLine_ = line_;
      break;
    case LogClock::Step::kSame:
      break;
  }
}

void NmeaEngine::Store(Held& held, double value) {
  held.value = value;
  held.time = clock_.Known() ? clock_.Now() : kNaN;
  held.arrival = arrival_;
  held.known = true;
}

NmeaEngine::Age NmeaEngine::AgeOf(const Held& held) const {
  if (!held.known) return held.forgotten ? Age::kStale : Age::kNotSeen;
  if (clock_.Known() && !std::isnan(held.time)) {
    const double age = clock_.Now() - held.time;
    if (age > options_.maxAge) return Age::kStale;
    if (age + quietExtra_ > options_.maxAge) {
      quietMadeStale_ = true;
      return Age::kStale;
    }
  }
  if (!std::isnan(arrival_) && !std::isnan(held.arrival) && arrival_ - held.arrival > options_.maxAge) {
    return Age::kStale;
  }
  return Age::kFresh;
}

void NmeaEngine::Mwv(const Sentence& s) {
  if (s.Field(mwv::kReference) != "R") return;
  mwvApparent_ = true;
  double angle = kNaN;
  const bool valid = (s.fields.size() <= mwv::kStatus || s.Field(mwv::kStatus) == "A") &&
                     s.Number(mwv::kAngle, angle);
  Apparent(s, valid ? angle : kNaN, mwv::kSpeed, s.Field(mwv::kUnit));
}

void NmeaEngine::Vwr(const Sentence& s) {
  if (mwvApparent_) return;  // the same reading comes as MWV too
  double angle;
  const std::string_view side = s.Field(vwr::kSide);
  if (!s.Number(vwr::kAngle, angle) || (side != "L" && side != "R")) return;
  if (side == "L") angle = -angle;
  double speed;
  for (const std::size_t field : {vwr::kKnots, vwr::kMetres, vwr::kKilometres}) {
    if (s.Number(field, speed)) return Apparent(s, angle, field, s.Field(field + 1));
  }
}

// The first HDT, HDG or HDM: from now on the heading is theirs, and VHW's is forgotten.
void NmeaEngine::HeadingSentence() {
  if (!headingSentences_) heading_ = magnetic_ = Held();
  headingSentences_ = true;
}

// The stream's own variation, which takes the place of the option's.
void NmeaEngine::TakeVariation(const Sentence& s, std::size_t field) {
  double variation;
  if (EastWest(s, field, variation)) variation_ = variation;
}

void NmeaEngine::Hdt(const Sentence& s) {
  HeadingSentence();
  double v;
  if (s.Number(hdt::kHeading, v) && s.Field(hdt::kT) == "T") Store(heading_, v);
}

void NmeaEngine::Hdg(const Sentence& s) {
  HeadingSentence();
  TakeVariation(s, hdg::kVariation);
  double v;
  if (!s.Number(hdg::kSensor, v)) return;
  double deviation = 0;  // none given: the sensor heading is the magnetic heading
  if (!s.Field(hdg::kDeviation).empty() && !EastWest(s, hdg::kDeviation, deviation)) return;
  Store(magnetic_, v + deviation);
}

void NmeaEngine::Hdm(const Sentence& s) {
  HeadingSentence();
  double v;
  if (s.Number(hdm::kHeading, v) && s.Field(hdm::kM) == "M") Store(magnetic_, v);
}

void NmeaEngine::Vhw(const Sentence& s) {
  double v;
  if (!headingSentences_) {
    if (s.Number(vhw::kTrue, v) && s.Field(vhw::kT) == "T") {
      Store(heading_, v);
    } else if (s.Number(vhw::kMagnetic, v) && s.Field(vhw::kM) == "M") {
      Store(magnetic_, v);
    }
  }
  if (SpeedIn(s, vhw::kKnots, v) || SpeedIn(s, vhw::kKilometres, v)) Store(water_, v);
}

void NmeaEngine::Rmc(const Sentence& s) {
  if (s.Field(rmc::kStatus) != "A" || s.Field(rmc::kMode) == "N") return;
  double t;
  if (ReadTimeOfDay(s.Field(rmc::kTime), t)) {
    const std::string_view date = s.Field(rmc::kDate);  // ddmmyy
    long days = 0;
    int day, month, year;
    // Two-digit years: 1980 to 2079, as GPS receivers mean them.
    const bool dated = date.size() == 6 && ReadDigits(date, 0, 2, day) &&
                       ReadDigits(date, 2, 2, month) && ReadDigits(date, 4, 2, year) &&
                       DaysSinceEpoch(year < 80 ? 2000 + year : 1900 + year, month, day, days);
    Clock(clock_.SentenceTime(t, dated ? &days : nullptr));
  }
  double v;
  if (s.Number(rmc::kSpeed, v)) Store(sog_, v);
  if (s.Number(rmc::kCourse, v)) Store(course_, v);
  TakeVariation(s, rmc::kVariation);
}

void NmeaEngine::Vtg(const Sentence& s) {
  if (s.Field(vtg::kMode) == "N") return;  // mode: not valid
  double v;
  if (s.Number(vtg::kTrue, v) && s.Field(vtg::kT) == "T") Store(course_, v);
  if (SpeedIn(s, vtg::kKnots, v) || SpeedIn(s, vtg::kKilometres, v)) Store(sog_, v);
}

void NmeaEngine::Gga(const Sentence& s) {
  double t;
  if (ReadTimeOfDay(s.Field(gga::kTime), t)) Clock(clock_.SentenceTime(t, nullptr));
}

void NmeaEngine::Zda(const Sentence& s) {
  double t;
  if (!ReadTimeOfDay(s.Field(zda::kTime), t)) return;
  // Day, month and year as whole numbers in their ranges before they become ints.
  auto whole = [&](std::size_t i, double low, double high, int& value) {
    double v;
    if (!s.Number(i, v) || !(v >= low && v <= high) || v != std::floor(v)) return false;
    value = static_cast<int>(v);
    return true;
  };
  int day, month, year;
  long days;
  const bool dated = whole(zda::kDay, 1, 31, day) && whole(zda::kMonth, 1, 12, month) &&
                     whole(zda::kYear, 1, 9999, year) && DaysSinceEpoch(year, month, day, days);
  Clock(clock_.SentenceTime(t, dated ? &days : nullptr));
}

void NmeaEngine::Gll(const Sentence& s) {
  const std::string_view status = s.Field(gll::kStatus);
  double t;
  if ((status.empty() || status == "A") && ReadTimeOfDay(s.Field(gll::kTime), t)) {
    Clock(clock_.SentenceTime(t, nullptr));
  }
}

NmeaEngine::Rates NmeaEngine::ReadingRates(double unknown) const {
  const double span = lastAdvanceTime_ - firstReadingTime_;
  if (!(readingsTimed_ > 0 && span > 0)) return {unknown, unknown};
  return {span / static_cast<double>(readingsTimed_), span / static_cast<double>(advances_)};
}

// The time a reading is damped by: the log's, spread over the readings between two of its
// times by their rate (a 4 Hz anemometer between 1 Hz fixes); the arrival clock on a live
// input without log times; else one second after the last reading. Always after the last.
double NmeaEngine::DampingTime() {
  double t;
  // Until the readings' rate is known, a tenth of a second: a short run of readings before
  // the log's second time then moves little, and time never goes back.
  const double interval = ReadingRates(0.1).interval;
  if (clock_.Known()) {
    t = clock_.Now() + static_cast<double>(sinceAdvance_ - 1) * interval;
  } else if (!std::isnan(arrival_)) {
    t = arrival_;
  } else {
    countedSeconds_ = true;
    t = std::isnan(lastDampingTime_) ? 0.0 : lastDampingTime_ + 1.0;
  }
  if (!std::isnan(lastDampingTime_) && !(t > lastDampingTime_)) t = lastDampingTime_ + 0.1 * interval;
  lastDampingTime_ = t;
  return t;
}

void NmeaEngine::Apparent(const Sentence& s, double angle, std::size_t speedField,
                          std::string_view unitLetter) {
  ++readings_;
  NmeaReading r;
  r.line = line_;
  // A clock that stands still while readings come: the time they took, by their rate.
  quietExtra_ = 0;
  quietMadeStale_ = false;
  if (clock_.Known()) {
    r.time = clock_.Now();
    r.timeIsUtc = clock_.HasDate();
    if (std::isnan(firstReadingTime_)) firstReadingTime_ = clock_.Now();
    ++sinceAdvance_;
    const Rates rates = ReadingRates(1.0);
    quietExtra_ = std::max(0.0, static_cast<double>(sinceAdvance_) * rates.interval - rates.step);
  } else if (!options_.liveInput) {
    untimedReadings_ = true;
  }

  auto count = [&](std::array<unsigned long, static_cast<int>(Missing::kCount)>& to, Missing m) {
    ++to[static_cast<std::size_t>(m)];
  };
  const SpeedUnit* unit = NmeaSpeedUnit(unitLetter);
  double speed;
  if (std::isnan(angle) || unit == nullptr || !s.Number(speedField, speed)) {
    ++unanswered_;
    count(unansweredBy_, !std::isnan(angle) && unit == nullptr ? Missing::kUnknownUnit
                                                               : Missing::kInvalidApparent);
    if (onReading_) onReading_(r);
    return;
  }
  const double knots = ConvertSpeed(speed, *unit, kKnot);
  r.apparentAngle = angle;
  r.apparentSpeed = knots;

  const Age water = AgeOf(water_), heading = AgeOf(heading_), magnetic = AgeOf(magnetic_);
  const Age course = AgeOf(course_), sog = AgeOf(sog_);
  if (water == Age::kFresh) r.waterSpeed = water_.value;
  if (heading == Age::kFresh) {
    r.heading = heading_.value;
  } else if (magnetic == Age::kFresh && !std::isnan(variation_)) {
    r.heading = magnetic_.value + variation_;
  }
  if (magnetic == Age::kFresh) r.magneticHeading = magnetic_.value;
  if (course == Age::kFresh) r.course = course_.value;
  if (sog == Age::kFresh) r.groundSpeed = sog_.value;
  double magneticWater = NAN;  // the water wind's direction off a magnetic heading alone
  if (!std::isnan(r.waterSpeed)) {
    const double h = !std::isnan(r.heading) ? r.heading
                     : !std::isnan(r.magneticHeading) ? r.magneticHeading : 0.0;
    r.water = qw_true_wind(h, r.waterSpeed, angle, knots);
    if (std::isnan(r.heading)) {
      if (!std::isnan(r.magneticHeading)) magneticWater = r.water.direction;
      r.water.direction = NAN;  // off a magnetic heading, or none: not a true direction
    }
  }
  if (!std::isnan(r.heading) && !std::isnan(r.course) && !std::isnan(r.groundSpeed)) {
    r.ground = qw_ground_wind(r.heading, r.course, r.groundSpeed, angle, knots);
  }

  // What is written: the winds as they are, or damped.
  qw_wind sentWater = r.water, sentGround = r.ground;
  if (options_.damping > 0 && (!std::isnan(r.water.speed) || !std::isnan(r.ground.speed))) {
    r.dampingTime = DampingTime();
    if (!std::isnan(r.water.speed)) {
      sentWater = r.dampedWater = qw_damp(&waterDamper_, r.dampingTime, r.water);
      if (!std::isnan(magneticWater)) {
        magneticWater = qws::CompassDegrees(sentWater.angle + r.magneticHeading);
      }
    }
    if (!std::isnan(r.ground.speed)) {
      sentGround = r.dampedGround = qw_damp(&groundDamper_, r.dampingTime, r.ground);
    }
  }

  const int decimals = std::clamp(s.Decimals(speedField), kMinSpeedDecimals, kMaxSpeedDecimals);
  written_.clear();
  bool wrote = false, tooLong = false;
  auto emit = [&]() {
    if (written_.size() + 3 > kMaxSentenceLength) {
      tooLong = true;  // speeds beyond any wind, from readings far out of range
    } else {
      Write(written_);
      wrote = true;
    }
    written_.clear();
  };
  if (!std::isnan(r.waterSpeed)) {
    // Over the water, off the bow: the heading does not enter.
    written_ = prefix_ + "MWV,";
    AppendFixed(written_, qws::CompassDegrees(sentWater.angle), kDirectionDecimals, Quantity::kDirection);
    written_ += ",T,";
    AppendSpeed(written_, sentWater.speed, *unit, decimals);
    written_ += ",A";
    emit();
  }
  const qw_wind* mwd = options_.ground ? (std::isnan(r.ground.speed) ? nullptr : &sentGround)
                                       : (std::isnan(r.waterSpeed) ? nullptr : &sentWater);
  if (mwd != nullptr) {
    double trueDir = mwd->direction, magneticDir = NAN;
    if (!std::isnan(trueDir)) {
      if (!std::isnan(variation_)) magneticDir = trueDir - variation_;
    } else if (!options_.ground && !std::isnan(r.magneticHeading)) {
      magneticDir = magneticWater;
    }
    written_ = prefix_ + "MWD,";
    AppendFixed(written_, qws::CompassDegrees(trueDir), kDirectionDecimals, Quantity::kDirection);
    written_ += ",T,";
    AppendFixed(written_, qws::CompassDegrees(magneticDir), kDirectionDecimals, Quantity::kDirection);
    written_ += ",M,";
    AppendSpeed(written_, mwd->speed, kKnot, decimals);
    written_ += ',';
    AppendSpeed(written_, mwd->speed, kMetrePerSecond, decimals);
    emit();
    if (std::isnan(trueDir) && std::isnan(magneticDir)) {
      ++withoutDirection_;
      count(directionBy_, heading == Age::kStale || magnetic == Age::kStale ? Missing::kHeadingStale
                                                                            : Missing::kHeadingNotSeen);
    }
  }
  if (options_.replace && vwtSeen_ && !std::isnan(r.waterSpeed)) {
    const double a = sentWater.angle;
    written_ = prefix_ + "VWT,";
    AppendFixed(written_, std::fabs(a), kDirectionDecimals, Quantity::kSpeed);  // 0 to 180, a side
    written_ += a < 0 ? ",L," : ",R,";
    AppendSpeed(written_, sentWater.speed, kKnot, decimals);
    written_ += ',';
    AppendSpeed(written_, sentWater.speed, kMetrePerSecond, decimals);
    written_ += ',';
    AppendSpeed(written_, sentWater.speed, kKilometrePerHour, decimals);
    emit();
  }
  if (!wrote) {
    ++unanswered_;
    if (tooLong) {
      count(unansweredBy_, Missing::kTooLongToWrite);
    } else {
      count(unansweredBy_, water == Age::kStale ? Missing::kWaterSpeedStale : Missing::kWaterSpeedNotSeen);
      if (options_.ground) {
        if (std::isnan(r.heading)) {
          count(unansweredBy_, heading == Age::kStale || magnetic == Age::kStale ? Missing::kHeadingStale
                               : magnetic == Age::kFresh ? Missing::kVariationUnknown
                                                          : Missing::kHeadingNotSeen);
        }
        if (course != Age::kFresh) {
          count(unansweredBy_, course == Age::kStale ? Missing::kCourseStale : Missing::kCourseNotSeen);
        }
        if (sog != Age::kFresh) {
          count(unansweredBy_, sog == Age::kStale ? Missing::kGroundSpeedStale
                                                  : Missing::kGroundSpeedNotSeen);
        }
      }
    }
  }
  if (quietMadeStale_) {
    if (quietStale_++ == 0) quietFromLine_ = lastAdvanceLine_;
  }
  if (onReading_) onReading_(r);
}

void NmeaEngine::Write(const std::string& sentence) {
  std::string& out = *out_;
  if (needsBreak_) {
    out += "\r\n";
    needsBreak_ = false;
  }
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
  out += Checksum(std::string_view(sentence).substr(1));
  out.append(ending_.data(), ending_.size());
}

std::vector<std::string> NmeaEngine::Notes() const {
  std::vector<std::string> notes;
  if (wrongChecksums_ > 0) {
    notes.push_back(Plural(wrongChecksums_, "sentence", "sentences") +
                    " with a wrong checksum passed on but not used, the first on line " +
                    std::to_string(firstWrongLine_));
  }
  if (readings_ == 0) {
    notes.push_back(line_ > 0 ? "no apparent-wind readings (MWV with R, VWR): nothing to answer"
                              : "no input: nothing to answer");
    return notes;
  }
  if (unanswered_ > 0) {
    notes.push_back(std::to_string(unanswered_) + " of " +
                    Plural(readings_, "apparent-wind reading", "apparent-wind readings") +
                    " unanswered: " + Causes(unansweredBy_));
  }
  if (withoutDirection_ > 0) {
    notes.push_back(std::to_string(withoutDirection_) + " MWD written without a direction: " +
                    Causes(directionBy_));
  }
  if (quietStale_ > 0) {
    notes.push_back("the log's time stopped advancing after line " + std::to_string(quietFromLine_) +
                    " while apparent-wind readings went on: " +
                    Plural(quietStale_, "reading", "readings") +
                    " found what was held stale by the readings' own rate");
  }
  if (countedSeconds_) {
    notes.push_back("the log has no times: for --damping each reading was taken as one "
                    "second after the last");
  }
  if (untimedReadings_ && !clock_.Known()) {
    notes.push_back("the log has no times (RMC, GGA, ZDA, GLL or per-line stamps): what was "
                    "held was used however old");
  }
  return notes;
}

}  // namespace qw
