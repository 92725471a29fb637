// Damping and means of winds, as instruments and research protocols take them.
//
// The damper is a first-order low-pass filter over samples at any spacing: a new sample
// weighs 1 - e^(-dt / tau), so the result after any run of samples of a constant input is
// the exact step response, whatever the rate. The speed is damped as a number; the angle and
// the direction each as a unit vector, so that 350 and 10 average to 0 and never to 180.
#include <cmath>
#include <limits>

#include "quelvarwind.h"
#include "numeric/degree_trig.h"
#include "numeric/exp_kernel.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Where each part of the state lives in qw_damper::state_.
enum Slot {
  kTimeConstant, kMaxGap, kLastTime, kSpeed, kAngleX, kAngleY, kDirectionX, kDirectionY,
  kFlags, kLastStep, kLastWeight, kSlots
};
static_assert(kSlots <= sizeof(qw_damper::state_) / sizeof(double), "the damper's state fits");

enum Flag { kStarted = 1, kHaveSpeed = 2, kHaveAngle = 4, kHaveDirection = 8 };

bool Has(const double* s, int flag) { return (static_cast<int>(s[kFlags]) & flag) != 0; }
void Set(double* s, int flag) { s[kFlags] = static_cast<double>(static_cast<int>(s[kFlags]) | flag); }

// An angle in degrees from a vector: (-180, 180].
double AngleOf(double x, double y) {
  if (x == 0.0 && y == 0.0) return kNaN;  // two opposite directions in equal parts
  const double a = qw::Atan2Degrees(y, x);
  return a == -180.0 ? 180.0 : a + 0.0;
}

// [0, 360).
double DirectionOf(double x, double y) {
  double d = AngleOf(x, y);
  if (d < 0.0) d += 360.0;
  if (d >= 360.0) d -= 360.0;
  return d;
}

// One channel held as a unit vector, moved towards the sample by `weight`.
void DampVector(double* s, int flag, Slot x, Slot y, double degrees, double weight) {
  if (std::isnan(degrees) || std::isinf(degrees)) return;  // nothing new: the held one stays
  const qw::SinCos v = qw::SinCosDegrees(degrees);
  if (!Has(s, flag)) {
    s[x] = v.cos;
    s[y] = v.sin;
    Set(s, flag);
    return;
  }
  s[x] += weight * (v.cos - s[x]);
  s[y] += weight * (v.sin - s[y]);
}

qw_wind Held(const double* s) {
  qw_wind w;
  w.angle = Has(s, kHaveAngle) ? AngleOf(s[kAngleX], s[kAngleY]) : kNaN;
  w.direction = Has(s, kHaveDirection) ? DirectionOf(s[kDirectionX], s[kDirectionY]) : kNaN;
  w.speed = Has(s, kHaveSpeed) ? s[kSpeed] : kNaN;
  return w;
}

}  // namespace

extern "C" {

void qw_damper_init(qw_damper* damper, double time_constant, double max_gap) {
  double* s = damper->state_;
  for (double& x : damper->state_) x = 0.0;
  s[kTimeConstant] = time_constant > 0.0 ? time_constant : 0.0;  // NaN too: no damping
  s[kMaxGap] = max_gap;
}

qw_wind qw_damp(qw_damper* damper, double time, qw_wind wind) {
  double* s = damper->state_;
  const double dt = time - s[kLastTime];
  const bool afresh = !Has(s, kStarted) || !(dt > 0.0) || dt > s[kMaxGap] ||
                      s[kTimeConstant] == 0.0;
  double weight = 1.0;
  if (afresh) {
    const double tau = s[kTimeConstant], gap = s[kMaxGap];
    qw_damper_init(damper, tau, gap);
    Set(s, kStarted);
  } else if (dt == s[kLastStep]) {
    weight = s[kLastWeight];  // samples at a steady rate: the same weight each time
  } else {
    weight = 1.0 - qw::Exp(-dt / s[kTimeConstant]);
    s[kLastStep] = dt;
    s[kLastWeight] = weight;
  }
  s[kLastTime] = time;
  if (!std::isnan(wind.speed)) {
    if (!Has(s, kHaveSpeed)) {
      s[kSpeed] = wind.speed;
      Set(s, kHaveSpeed);
    } else {
      s[kSpeed] += weight * (wind.speed - s[kSpeed]);
    }
  }
  DampVector(s, kHaveAngle, kAngleX, kAngleY, wind.angle, weight);
  DampVector(s, kHaveDirection, kDirectionX, kDirectionY, wind.direction, weight);
  if (afresh) {
    // Returned as it came, not through the vectors: the same bits.
    qw_wind w = Held(s);
    if (!std::isnan(wind.angle)) w.angle = wind.angle;
    if (!std::isnan(wind.direction)) w.direction = wind.direction;
    return w;
  }
  return Held(s);
}

qw_mean qw_mean_wind(const double* direction, const double* speed, size_t n) {
  double sumX = 0, sumY = 0, sumSpeed = 0, sumCos = 0, sumSin = 0;
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(direction[i]) || !std::isfinite(speed[i])) continue;
    const qw::SinCos v = qw::SinCosDegrees(direction[i]);
    sumX += speed[i] * v.cos;
    sumY += speed[i] * v.sin;
    sumCos += v.cos;
    sumSin += v.sin;
    sumSpeed += speed[i];
    ++count;
  }
  qw_mean m;
  m.count = count;
  if (count == 0) {
    m.direction = m.speed = m.vector_speed = m.direction_sd = kNaN;
    return m;
  }
  const double k = static_cast<double>(count);
  m.speed = sumSpeed / k;
  const double x = sumX / k, y = sumY / k;
  m.vector_speed = std::sqrt(x * x + y * y);
  m.direction = m.vector_speed > 0.0 ? DirectionOf(x, y) : kNaN;
  // Yamartino's estimator of the standard deviation of a direction, from the unit vectors.
  const double ca = sumCos / k, sa = sumSin / k;
  const double r2 = ca * ca + sa * sa;
  const double e = r2 >= 1.0 ? 0.0 : std::sqrt(1.0 - r2);
  const double asinE = qw::Atan2Degrees(e, std::sqrt(1.0 - e * e));  // asin, in degrees
  m.direction_sd = asinE * (1.0 + (2.0 / std::sqrt(3.0) - 1.0) * e * e * e);
  return m;
}

}  // extern "C"
