#include "pipeline/held.h"

namespace qw {

void HeldInputs::Store(Input input, double value, double time, double arrival, double extra,
                       int source) {
  Held& h = Slot(input);
  h.source = source;
  h.value = value;
  h.time = time;
  h.arrival = arrival;
  h.extra = extra;
  h.known = true;
}

void HeldInputs::Forget() {
  for (std::size_t i = 0; i < kInputs; ++i) Drop(static_cast<Input>(i));
}

void HeldInputs::Drop(Input input) {
  Held& h = Slot(input);
  const bool seen = h.known || h.forgotten;
  h = Held();
  h.forgotten = seen;
}

void HeldInputs::Shift(double seconds) {
  for (Held& h : held_) h.time += seconds;
}

void HeldInputs::StartClock(double now) {
  for (Held& h : held_) {
    if (std::isnan(h.time)) h.time = now;
  }
}

InputValue HeldInputs::Get(Input input, const When& when, bool& byExtra) const {
  const Held& h = held_[static_cast<std::size_t>(input)];
  InputValue v;
  if (!h.known) {
    v.age = h.forgotten ? Age::kStale : Age::kNotSeen;
    return v;
  }
  v.age = Age::kStale;
  if (!std::isnan(when.now) && !std::isnan(h.time)) {
    const double age = when.now - h.time;
    if (age > maxAge_) return v;
    // Came while the clock stood where it stands: only the time since it came counts.
    const double extra = age == 0 ? when.extra - h.extra : when.extra;
    if (age + extra > maxAge_) {
      byExtra = true;
      return v;
    }
  }
  if (!std::isnan(when.arrival) && !std::isnan(h.arrival) && when.arrival - h.arrival > maxAge_) {
    return v;
  }
  v.age = Age::kFresh;
  v.value = h.value;
  v.time = h.time;
  v.source = h.source;
  return v;
}

}  // namespace qw
