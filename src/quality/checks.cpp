#include <algorithm>
#include <cmath>

#include "quality/quality.h"

namespace qw::quality {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The smaller angle between two directions, degrees in [0, 180].
double AngleApart(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

// Whether `angle` lies in the sector from `from` clockwise to `to` (degrees, ends included).
bool InSector(double angle, double from, double to) {
  auto wrap = [](double a) {
    const double w = std::fmod(a, 360.0);
    return w < 0 ? w + 360.0 : w;
  };
  const double span = wrap(to - from), at = wrap(angle - from);
  return at <= span;
}

}  // namespace

char Flags::Letter() const {
  for (std::size_t t = 0; t < kTests; ++t) {
    if ((failed & (1u << t)) != 0) return kLetters[t];
  }
  return kGoodLetter;
}

std::string FailedNames(const Flags& flags) {
  std::string names;
  for (std::size_t t = 0; t < kTests; ++t) {
    if ((flags.failed & (1u << t)) == 0) continue;
    if (!names.empty()) names += '+';
    names += kNames[t];
  }
  return names;
}

std::string FlaggedNote(unsigned long tested, unsigned long rejected,
                        const unsigned long (&flagged)[kTests], unsigned long emptyWindows) {
  std::string by;
  for (std::size_t t = 0; t < kTests; ++t) {
    if (flagged[t] == 0) continue;
    by += (by.empty() ? "" : ", ") + std::string(kNames[t]) + " " + std::to_string(flagged[t]);
  }
  return std::to_string(rejected) + " of " + std::to_string(tested) + " reading" +
         (tested == 1 ? "" : "s") + " with a wind flagged by the quality tests and " +
         "left out of the means" + (by.empty() ? "" : " (" + by + ")") + "; " +
         std::to_string(emptyWindows) + " window" + (emptyWindows == 1 ? "" : "s") +
         " without readings written with qc 9";
}

qw_sensor_sigmas Settings::Defaults() {
  qw_sensor_sigmas s;
  qw_sensor_sigmas_init(&s);
  return s;
}

const SensorLimits& Settings::For(std::string_view sensor) const {
  for (const auto& [name, limits] : sensors) {
    if (name == sensor) return limits;
  }
  return defaults;
}

SensorChecks::SensorChecks(const SensorLimits& limits, double navigationMaxAge)
    : limits_(limits),
      navigationMaxAge_(navigationMaxAge),
      hold_(static_cast<std::size_t>(std::max({limits.flatSuspect, limits.flatFail,
                                                limits.flatDirectionSuspect,
                                                limits.flatDirectionFail, 1}) -
                                      1)) {}

// A run long enough to be a flat line: each of its readings flagged (a reading's code only
// rises), and true.
bool SensorChecks::Flat(std::size_t run, int suspect, int fail) {
  if (suspect <= 0 || run < static_cast<std::size_t>(suspect)) return false;
  const int code = fail > 0 && run >= static_cast<std::size_t>(fail) ? kFail : kSuspect;
  const std::size_t reach = std::min(run, pending_.size());
  for (std::size_t i = pending_.size() - reach; i < pending_.size(); ++i) {
    pending_[i].flags.Fail(Test::kFlat, code);
  }
  return true;
}

void SensorChecks::Add(const Observation& o) {
  Pending n;
  n.o = o;
  n.x = o.speed * std::sin(o.angle * kDegree);
  n.y = o.speed * std::cos(o.angle * kDegree);
  // Gross range.
  if (!(o.speed >= limits_.speedMin && o.speed <= limits_.speedMax)) {
    n.flags.Fail(Test::kRange, kFail);
  } else {
    n.flags.Passed();
  }
  // The navigation's age.
  if (!std::isnan(o.navigationAge)) {
    if (o.navigationAge > navigationMaxAge_) {
      n.flags.Fail(Test::kNavigation, kSuspect);
    } else {
      n.flags.Passed();
    }
  }
  // The superstructure's sectors.
  bool distorted = false;
  for (const auto& [from, to] : limits_.sectors) distorted = distorted || InSector(o.angle, from, to);
  if (distorted) n.flags.Fail(Test::kSector, kSuspect);
  pending_.push_back(n);

  // Flat line: the runs of readings like the run's first in speed, and in direction (a
  // calm's missing direction begins no run and continues none), the newest included.
  if (run_ > 0 && std::fabs(o.speed - runSpeed_) <= limits_.flatSpeedTolerance) {
    ++run_;
  } else {
    run_ = 1;
    runSpeed_ = o.speed;
  }
  if (directionRun_ > 0 && AngleApart(o.angle, runAngle_) <= limits_.flatAngleTolerance) {
    ++directionRun_;
  } else {
    directionRun_ = std::isnan(o.angle) ? 0 : 1;
    runAngle_ = o.angle;
  }
  const bool speedFlat = Flat(run_, limits_.flatSuspect, limits_.flatFail);
  const bool directionFlat = Flat(directionRun_, limits_.flatDirectionSuspect, limits_.flatDirectionFail);
  if (!speedFlat && !directionFlat) pending_.back().flags.Passed();

  // The spike and the rate of change of the readings before this one that waited for a
  // neighbour after them (one not out of range).
  if (pending_.back().flags.failed & Bit(Test::kRange)) return;
  for (std::size_t i = decided_; i + 1 < pending_.size(); ++i) Middle(pending_[i], &pending_.back());
  decided_ = pending_.size() - 1;
}

void SensorChecks::Middle(Pending& p, const Pending* next) {
  p.spikeDone = true;
  if (p.flags.failed & Bit(Test::kRange)) return;
  const bool before = haveReference_ && p.o.time - reference_.o.time <= limits_.maxGap &&
                      p.o.time > reference_.o.time;
  const bool after = next != nullptr && next->o.time - p.o.time <= limits_.maxGap;
  bool spike = false;
  if (before && after) {
    // Off the mean of its neighbours, and further off it than they are apart: a reading
    // that went and came back (a step is as far off that mean as the neighbours are apart,
    // and is the rate of change's).
    const double off = std::hypot(p.x - 0.5 * (reference_.x + next->x), p.y - 0.5 * (reference_.y + next->y));
    const double apart = std::hypot(next->x - reference_.x, next->y - reference_.y);
    if (!(off > apart)) {
      p.flags.Passed();
    } else if (off > limits_.spikeFail) {
      p.flags.Fail(Test::kSpike, kFail);
      spike = true;
    } else if (off > limits_.spikeSuspect) {
      p.flags.Fail(Test::kSpike, kSuspect);
      spike = true;
    } else {
      p.flags.Passed();
    }
  }
  if (!spike) Rate(p, before);
  if (!spike) {
    reference_ = p;
    haveReference_ = true;
  }
}

// The rate of change from the reference, and the spikes of more than one reading: a jump
// opens an excursion, which a reading back near the one before the jump closes as a spike
// and which a reading too many, or a gap, closes as a step.
void SensorChecks::Rate(Pending& p, bool before) {
  if (excursion_ && !before) CloseExcursion(false);
  if (!before) return;
  if (excursion_) {
    const double back = std::hypot(p.x - before_.x, p.y - before_.y);
    if (back < 0.5 * jump_ && p.o.time > before_.o.time) {
      CloseExcursion(true);
      reference_ = before_;  // come back: measured from the reading before the spike
    } else if (away_.size() < static_cast<std::size_t>(limits_.spikeWidth) &&
               std::hypot(p.x - away_.front()->x, p.y - away_.front()->y) < back &&
               back > limits_.spikeSuspect) {
      away_.push_back(&p);  // still away, and with the jump: one excursion, no step of its own
      p.flags.Passed();
      return;
    } else {
      CloseExcursion(false);  // it stayed, or it was noise: no spike
    }
  }
  const double jump = std::hypot(p.x - reference_.x, p.y - reference_.y);
  const bool fast = jump / (p.o.time - reference_.o.time) > limits_.rateMax;
  if (!excursion_ && limits_.spikeWidth > 1 && jump > limits_.spikeSuspect) {
    excursion_ = true;
    before_ = reference_;
    jump_ = jump;
    fast_ = fast;
    away_.assign(1, &p);
  } else if (fast) {
    p.flags.Fail(Test::kStep, kSuspect);
  } else {
    p.flags.Passed();
  }
}

void SensorChecks::CloseExcursion(bool spike) {
  if (spike) {
    const int code = jump_ > limits_.spikeFail ? kFail : kSuspect;
    for (Pending* a : away_) a->flags.Fail(Test::kSpike, code);
  } else if (fast_) {
    away_.front()->flags.Fail(Test::kStep, kSuspect);
  } else {
    away_.front()->flags.Passed();  // a jump the rate allows, that stayed
  }
  excursion_ = false;
  away_.clear();
}

void SensorChecks::Finish() {
  finished_ = true;
  for (std::size_t i = decided_; i < pending_.size(); ++i) Middle(pending_[i], nullptr);
  decided_ = pending_.size();
  if (excursion_) CloseExcursion(false);
}

bool SensorChecks::Ready() const {
  // A reading of an excursion waits for it to be known a step or a spike.
  if (excursion_ && !pending_.empty() && &pending_.front() == away_.front()) return false;
  return !pending_.empty() && pending_.front().spikeDone && (finished_ || pending_.size() > hold_);
}

Flags SensorChecks::Pop() {
  const Flags f = pending_.front().flags;
  pending_.pop_front();
  if (decided_ > 0) --decided_;
  return f;
}

MinuteFlag MinuteFlagOf(unsigned long count, unsigned long rejected,
                        const unsigned long (&byTest)[kTests], bool agreement,
                        bool sourceChanged, bool reported) {
  MinuteFlag m;
  if (count == 0) {
    m.letter = '\0';
    m.code = kMissing;
    return m;
  }
  if (rejected > 0) {
    std::size_t most = 0;
    for (std::size_t t = 1; t < kTests; ++t) {
      if (byTest[t] > byTest[most]) most = t;
    }
    m.letter = kLetters[most];
    m.code = rejected >= count ? kFail : kSuspect;
    return m;
  }
  if (sourceChanged) {
    m.letter = kLetters[static_cast<std::size_t>(Test::kNavigation)];
    m.code = kSuspect;
  } else if (reported) {
    m.letter = kReportedLetter;
    m.code = kSuspect;
  } else if (agreement) {
    m.letter = kLetters[static_cast<std::size_t>(Test::kAgreement)];
    m.code = kSuspect;
  }
  return m;
}

namespace {
bool Apart(double maxSpeed, double maxDirection, double speed1, double direction1, double speed2,
           double direction2) {
  if (std::fabs(speed1 - speed2) > maxSpeed) return true;
  return !std::isnan(direction1) && !std::isnan(direction2) &&
         AngleApart(direction1, direction2) > maxDirection;
}
}  // namespace

bool Disagree(const Settings& s, double speed1, double direction1, double speed2,
              double direction2) {
  return Apart(s.agreementSpeed, s.agreementDirection, speed1, direction1, speed2, direction2);
}

bool Comparable(const Settings& s, unsigned long count, unsigned long rejected) {
  return count > rejected &&
         static_cast<double>(count - rejected) >= s.agreementMinGood * static_cast<double>(count);
}

bool DisagreeReported(const Settings& s, double speed, double direction, double reportedSpeed,
                      double reportedDirection) {
  return Apart(s.reportedSpeed, s.reportedDirection, speed, direction, reportedSpeed,
               reportedDirection);
}

}  // namespace qw::quality
