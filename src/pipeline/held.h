// The latest value of each input, kept with when it came: the log's time of the line that
// brought it, and on a live input the moment it arrived. A reading takes from here what is
// still fresh; what is older than the longest age by either clock is stale.
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_HELD_H
#define QUELVARWINDSPEED_SRC_PIPELINE_HELD_H

#include <cmath>
#include <limits>

#include "pipeline/reading.h"

namespace qw {

class HeldInputs {
 public:
  explicit HeldInputs(double maxAge) : maxAge_(maxAge) {}

  // A value, with the log's time (NaN where the log has none yet) and its arrival (NaN
  // unless live); `extra`, the seconds the readings' rate says have gone by since the log's
  // time last moved on (a clock that stands still), as Get's When has them.
  void Store(Input input, double value, double time, double arrival, double extra = 0,
             int source = -1);
  // Never seen: a source that no longer counts (a log's heading once a sensor gives one).
  void Clear(Input input) { Slot(input) = Held(); }
  // Every value stale from now on: the clock jumped.
  void Forget();
  // One value unknown from now on (a source said it has none).
  void Drop(Input input);
  // The log's timeline renamed (it got its date): every time moves by the same amount.
  void Shift(double seconds);
  // The log's first time: what came before it is taken as of then.
  void StartClock(double now);

  // How fresh an input is at `now` on the log's clock (NaN: no clock) and at `arrival`
  // (NaN: not live). `extra` seconds are added to the log's ages, for a clock that stood
  // still while readings came; `byExtra` is set when only they made a value stale.
  struct When {
    double now = std::numeric_limits<double>::quiet_NaN();
    double arrival = std::numeric_limits<double>::quiet_NaN();
    double extra = 0;
  };
  InputValue Get(Input input, const When& when, bool& byExtra) const;

 private:
  struct Held {
    double value = 0, time = std::numeric_limits<double>::quiet_NaN();
    double arrival = std::numeric_limits<double>::quiet_NaN();
    double extra = 0;  // of the clock that stood still, when it came
    int source = -1;   // the reader's name for where it came from, as an index
    bool known = false;
    bool forgotten = false;  // known once, forgotten when the log's time jumped
  };
  Held& Slot(Input i) { return held_[static_cast<std::size_t>(i)]; }

  double maxAge_;
  Held held_[kInputs];
};

}  // namespace qw

#endif
