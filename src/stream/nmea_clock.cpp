/*
 * Keeps one timeline in seconds for a log, fed by line stamps or by times of day in sentences, and
 * tells the caller whether time advanced, stood still or jumped. Once a line stamp is seen,
 * sentence times are ignored. Both sources pass through Move, which judges the step.
 */
#include "stream/nmea_clock.h"

#include "logs/log_time.h"

namespace qw {
namespace {

// Two receivers on one bus disagree by a fraction of a second: not a step backwards.
constexpr double kBackwardsTolerance = 1.0;

}  // namespace

// With now_ at 100, a time of 99.5 is kSame and now_ stays at 100, while 98.9 sets it back and
// gives kForget, as does a leap of more than maxAge_.
LogClock::Change LogClock::Move(double to) {
  if (to < now_ - kBackwardsTolerance || to - now_ > maxAge_) {
    now_ = to;
    return {Step::kForget, 0};
  }
  if (to > now_) {
    now_ = to;
    return {Step::kAdvanced, 0};
  }
  return {Step::kSame, 0};
}

LogClock::Change LogClock::LineStamp(double seconds) {
  if (kind_ != Kind::kLineStamps) {
    const bool first = kind_ == Kind::kNone;
    kind_ = Kind::kLineStamps;
    now_ = seconds;
    return {first ? Step::kFirst : Step::kForget, 0};
  }
  return Move(seconds);
}

LogClock::Change LogClock::SentenceTime(double secondsOfDay, const long* days) {
  if (kind_ == Kind::kLineStamps) return {Step::kSame, 0};
  if (kind_ == Kind::kNone) {
    kind_ = Kind::kSentenceTimes;
    haveDate_ = days != nullptr;
    dayStart_ = haveDate_ ? static_cast<double>(*days) * kSecondsPerDay : 0.0;
    lastTimeOfDay_ = secondsOfDay;
    now_ = dayStart_ + secondsOfDay;
    return {Step::kFirst, 0};
  }
  double shift = 0;
  if (days != nullptr) {
    const double dayStart = static_cast<double>(*days) * kSecondsPerDay;
    if (!haveDate_) {
      // The timeline so far gets its date: the same instants, renamed.
      haveDate_ = true;
      const double today = dayStart_ + lastTimeOfDay_;
      // If the undated time was 86390 and the dated one is 10, midnight lay between, so the old
      // time is named a day earlier and Move sees 20 s.
      const double named = dayStart + lastTimeOfDay_ -
                           (secondsOfDay < lastTimeOfDay_ - kSecondsPerDay / 2 ? kSecondsPerDay : 0);
      shift = named - today;
      now_ += shift;
    }
    dayStart_ = dayStart;
  } else if (secondsOfDay < lastTimeOfDay_ - kSecondsPerDay / 2) {
    // A fall of over half a day is read as a new day: 86395 then 5 is 10 s on.
    dayStart_ += kSecondsPerDay;  // past midnight
  } else if (secondsOfDay > lastTimeOfDay_ + kSecondsPerDay / 2) {
    dayStart_ -= kSecondsPerDay;  // back before midnight
  }
  lastTimeOfDay_ = secondsOfDay;
  Change change = Move(dayStart_ + secondsOfDay);
  change.shift = shift;
  return change;
}

}  // namespace qw
