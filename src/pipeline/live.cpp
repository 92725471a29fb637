#include "pipeline/live.h"

#include "numeric/angles.h"
#include "numeric/degree_trig.h"
#include "numeric/magnitude.h"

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
  Gather(r, answer, stamp >= 0 ? stamp / 1000.0 : kNoValue);
  return true;
}

void LiveReader::Keep(double seconds) {
  keep_ = seconds;
  if (!(seconds > 0)) kept_.clear();
}

void LiveReader::Gather(const Reading& r, const Answer& a, double time) {
  if (!(keep_ > 0) || !std::isfinite(time)) return;
  if (!kept_.empty() && time < kept_.back()[0]) kept_.clear();
  // With a calibration the answer's heading is the corrected one: the sensor's own is
  // kept, as a calibration takes a log read without one.
  double heading = a.heading;
  if (calibrated_ && !std::isnan(heading)) {
    const InputValue& sensor = r[Input::kHeading];
    heading = sensor.Fresh() ? sensor.value : a.magneticHeading + a.variation;
  }
  const InputValue& heel = r[Input::kHeel];
  kept_.push_back({time, heading, a.waterSpeed * knots_, a.apparentAngle, a.apparentSpeed * knots_,
                   a.course, a.groundSpeed * knots_, heel.Fresh() ? heel.value : kNoValue});
  while (!kept_.empty() && kept_.front()[0] < time - keep_) kept_.pop_front();
}

void LiveReader::Current(const Answer& a, double& set, double& drift) const {
  set = drift = kNoValue;
  if (waterFromGround_ || std::isnan(a.heading) || std::isnan(a.waterSpeed) ||
      std::isnan(a.course) || std::isnan(a.groundSpeed)) {
    return;
  }
  const double leeway = std::isnan(a.leeway) ? 0.0 : a.leeway;
  const SinCos l = SinCosDegrees(leeway);
  const double through = a.waterSpeed * boatSpeedFactor_ / l.cos;
  const SinCos w = SinCosDegrees(a.heading + leeway);
  const SinCos g = SinCosDegrees(a.course);
  const double north = a.groundSpeed * g.cos - through * w.cos;
  const double east = a.groundSpeed * g.sin - through * w.sin;
  drift = Magnitude(north, east);
  if (drift > 0) set = qws::CompassDegrees(Atan2Degrees(east, north));
}

}  // namespace qw
