#include "pipeline/windows.h"

#include <cmath>

#include "numeric/units.h"

namespace qw {

double Windows::StartOf(double time) const {
  const double day = std::floor(time / kSecondsPerDay) * kSecondsPerDay;
  return day + std::floor((time - day) / seconds_) * seconds_;
}

Windows::Added Windows::Add(double time, const qw_wind& water, const qw_wind& ground,
                            WindowMeans& ended) {
  if (std::isnan(water.speed) && std::isnan(ground.speed)) return Added::kNone;
  const double start = StartOf(time);
  Added added = Added::kIn;
  if (open_ && start < start_) return Added::kOlder;
  if (!open_ || start != start_) {
    if (open_ && count_ > 0) {
      End(ended);
      added = Added::kEnded;
    }
    start_ = start;
    open_ = true;
  }
  ++count_;
  if (!std::isnan(water.speed)) {
    trueAngle_.push_back(water.angle);
    trueDir_.push_back(water.direction);
    trueSpeed_.push_back(water.speed);
  }
  if (!std::isnan(ground.speed)) {
    groundDir_.push_back(ground.direction);
    groundSpeed_.push_back(ground.speed);
  }
  return added;
}

bool Windows::Finish(WindowMeans& ended) {
  if (!open_ || count_ == 0) return false;
  End(ended);
  open_ = false;
  return true;
}

void Windows::End(WindowMeans& ended) {
  ended.start = start_;
  ended.count = count_;
  ended.trueAngle = qw_mean_wind(trueAngle_.data(), trueSpeed_.data(), trueAngle_.size());
  ended.trueWind = qw_mean_wind(trueDir_.data(), trueSpeed_.data(), trueDir_.size());
  ended.groundWind = qw_mean_wind(groundDir_.data(), groundSpeed_.data(), groundDir_.size());
  count_ = 0;
  for (auto* v : {&trueAngle_, &trueDir_, &trueSpeed_, &groundDir_, &groundSpeed_}) v->clear();
}

}  // namespace qw
