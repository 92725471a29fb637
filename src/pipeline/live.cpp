#include "pipeline/live.h"

namespace qw {

void LiveReader::Set(Input input, double value, double arrival) {
  if (input == Input::kVariation) {
    variation_ = value;
  } else if (std::isfinite(value) &&
             !(value < 0 && (input == Input::kWaterSpeed || input == Input::kGroundSpeed))) {
    held_.Store(input, value, kNoValue, arrival);
  } else {
    held_.Drop(input);
  }
}

bool LiveReader::Apparent(Part part, double value, double arrival, double source, double stamp,
                          Answer& answer) {
  Waiting& mine = part == Part::kAngle ? angle_ : speed_;
  Waiting& other = part == Part::kAngle ? speed_ : angle_;
  mine = Waiting{true, value, source, stamp};
  if (!other.in) return false;
  if (other.source != source || other.stamp != stamp) {
    other.in = false;  // the rest of another reading, which will not come now
    return false;
  }
  Reading r;
  r.arrival = arrival;
  const double values[2] = {angle_.value, speed_.value};
  InputValue* parts[2] = {&r.angle, &r.speed};
  for (int i = 0; i < 2; ++i) {
    if (std::isfinite(values[i]) && (i == 0 || values[i] >= 0)) *parts[i] = {values[i], Age::kFresh};
  }
  angle_.in = speed_.in = false;
  HeldInputs::When when;
  when.arrival = arrival;
  bool byExtra = false;
  for (std::size_t i = 0; i < kInputs; ++i) r.inputs[i] = held_.Get(static_cast<Input>(i), when, byExtra);
  if (std::isfinite(variation_)) r[Input::kVariation] = InputValue{variation_, Age::kFresh};
  answer = solver_.Solve(r);
  return true;
}

}  // namespace qw
