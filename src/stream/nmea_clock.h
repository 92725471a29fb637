// The time of a log, as the log itself tells it: per-line stamps where it has them, else the
// UTC times of its position sentences made into one timeline (dates where RMC or ZDA give
// them, midnight rolled over where they do not).
#ifndef QUELVARWINDSPEED_SRC_STREAM_NMEA_CLOCK_H
#define QUELVARWINDSPEED_SRC_STREAM_NMEA_CLOCK_H

namespace qw {

class LogClock {
 public:
  enum class Kind { kNone, kLineStamps, kSentenceTimes };

  // What a new time did to the clock, and so to what is held.
  enum class Step {
    kFirst,     // the first time: what was read before it is taken as of this time
    kSame,      // no later than the last (within a second: two receivers disagreeing)
    kAdvanced,  // forward, by no more than the longest age
    kForget,    // backwards, too far forward, or a change of clock: forget what is held
  };
  struct Change {
    Step step;
    double shift;  // to add to held times: the timeline got its date without a step
  };

  explicit LogClock(double maxAge) : maxAge_(maxAge) {}

  // A per-line stamp, seconds since 1970. Once a log has them, they are its clock.
  Change LineStamp(double seconds);
  // A sentence's time of day, with its date as days since 1970 where it gives one
  // (nullptr otherwise). Not used once the log has per-line stamps.
  Change SentenceTime(double secondsOfDay, const long* days);

  Kind kind() const { return kind_; }
  bool Known() const { return kind_ != Kind::kNone; }
  // Seconds: since 1970 where the log gave a stamp or a date, else on its own timeline.
  double Now() const { return now_; }
  bool HasDate() const { return kind_ == Kind::kLineStamps || haveDate_; }

 private:
  Change Move(double to);

  double maxAge_;
  Kind kind_ = Kind::kNone;
  double now_ = 0;
  double dayStart_ = 0;  // of the sentence times' current day
  double lastTimeOfDay_ = 0;
  bool haveDate_ = false;
};

}  // namespace qw

#endif
