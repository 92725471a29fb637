// Damping and means of winds, as instruments and research protocols take them.
//
// The damper is the exact exponential filter of the readings joined by straight lines (the
// usual form for unevenly spaced series): between two readings the input is taken to move
// linearly from the one to the other, and the filter's output is the exact response to
// that. A steady input stays exactly itself, and a wind that turns or freshens steadily
// damps the same at any sample rate. The speed is damped as a number; the angle and the
// direction each as a unit vector, so that 350 and 10 average to 0 and never to 180.
#include <cmath>
#include <limits>

#include "quelvarwind.h"
#include "numeric/degree_trig.h"
#include "numeric/exp_kernel.h"
#include "numeric/magnitude.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Where each part of the state lives in qw_damper::state_.
enum Slot {
  kTimeConstant, kMaxGap, kFlags,
  // Time: the last sample's time as given, and the time it was damped by (a repeated time
  // is spread by the rate measured so far); for that rate, the first time of the run, the
  // last time it advanced, the samples counted up to then, and those at the current time.
  kLastRaw, kLastTime, kFirstRaw, kAdvanceRaw, kTimed, kSinceAdvance,
  // The weights of the last step, kept for samples at a steady rate.
  kLastStep, kLastW, kLastV,
  // Each channel: its output, its last input, and the time of that input.
  kSpeed, kSpeedIn, kSpeedTime,
  kAngleX, kAngleY, kAngleInX, kAngleInY, kAngleTime,
  kDirectionX, kDirectionY, kDirectionInX, kDirectionInY, kDirectionTime,
  kSlots
};
static_assert(kSlots <= sizeof(qw_damper::state_) / sizeof(double), "the damper's state fits");

enum Flag { kStarted = 1, kHaveAngle = 2, kHaveDirection = 4 };

// Until the rate of a run of samples at one time is known, they are spread this far apart.
constexpr double kUnknownInterval = 0.1;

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

// The weights of a step of a = dt / tau time constants: w = e^-a, what the output held
// keeps, and v = (1 - w) / a, the mean of the exponential over the step.
struct Weights {
  double w, v;
};
Weights WeightsOf(double a) {
  const double w = qw::Exp(-a);
  if (a < 1e-3) {
    // (1 - e^-a) / a by its series, where the subtraction would lose digits.
    return {w, 1.0 - a * (0.5 - a * (1.0 / 6.0 - a * (1.0 / 24.0 - a / 120.0)))};
  }
  return {w, (1.0 - w) / a};
}

// One value moved on by a step: the exact response to an input going linearly from x0 to x1.
double Step(double y, double x0, double x1, const Weights& k) {
  return x1 + k.w * (y - x1) + (k.v - k.w) * (x0 - x1);
}

double* State(qw_damper* d) { return d->state_; }

// The weights of a step of dt seconds, the last ones again at a steady rate.
Weights WeightsFor(double* s, double dt) {
  if (dt == s[kLastStep]) return {s[kLastW], s[kLastV]};
  const Weights k = WeightsOf(dt / s[kTimeConstant]);
  s[kLastStep] = dt;
  s[kLastW] = k.w;
  s[kLastV] = k.v;
  return k;
}

// One channel held as a unit vector, moved on to the sample at `time`; false when it starts
// afresh with it (none held, or the last was more than the gap ago).
bool DampVector(double* s, int flag, Slot x, double degrees, double time) {
  const Slot y = static_cast<Slot>(x + 1), inX = static_cast<Slot>(x + 2);
  const Slot inY = static_cast<Slot>(x + 3), at = static_cast<Slot>(x + 4);
  const qw::SinCos v = qw::SinCosDegrees(degrees);
  const bool fresh = !Has(s, flag) || time - s[at] > s[kMaxGap];
  if (fresh) {
    s[x] = v.cos;
    s[y] = v.sin;
    Set(s, flag);
  } else {
    const Weights k = WeightsFor(s, time - s[at]);
    s[x] = Step(s[x], s[inX], v.cos, k);
    s[y] = Step(s[y], s[inY], v.sin, k);
  }
  s[inX] = v.cos;
  s[inY] = v.sin;
  s[at] = time;
  return fresh;
}

// The time a sample is damped by: its own, or for one at the same time as the last, the
// last advance of time plus the samples since at the rate measured so far. Always after the
// last.
double SpreadTime(double* s, double time) {
  double t = time;
  if (time > s[kLastRaw]) {
    s[kTimed] += s[kSinceAdvance];
    s[kAdvanceRaw] = time;
    s[kSinceAdvance] = 1;
  } else {
    s[kSinceAdvance] += 1;
  }
  const double span = s[kAdvanceRaw] - s[kFirstRaw];
  const double interval = s[kTimed] > 0 && span > 0 ? span / s[kTimed] : kUnknownInterval;
  if (!(time > s[kLastRaw])) t = s[kAdvanceRaw] + (s[kSinceAdvance] - 1) * interval;
  if (!(t > s[kLastTime])) t = s[kLastTime] + 0.1 * interval;
  s[kLastRaw] = time;
  s[kLastTime] = t;
  return t;
}

}  // namespace

extern "C" {

void qw_damper_init(qw_damper* damper, double time_constant, double max_gap) {
  double* s = State(damper);
  for (double& x : damper->state_) x = 0.0;
  // Not a positive finite number: no damping.
  s[kTimeConstant] = time_constant > 0.0 && std::isfinite(time_constant) ? time_constant : 0.0;
  s[kMaxGap] = std::isnan(max_gap) ? std::numeric_limits<double>::infinity() : max_gap;
  s[kLastStep] = kNaN;
}

qw_wind qw_damp(qw_damper* damper, double time, qw_wind wind) {
  double* s = State(damper);
  // An unknown speed (or one beyond any number) is no reading: nothing is held from it.
  if (!std::isfinite(wind.speed)) return qw_wind{kNaN, kNaN, kNaN};
  if (s[kTimeConstant] == 0.0) return wind;
  if (std::isnan(time)) {  // no place in time: as it came, and the next starts afresh
    qw_damper_init(damper, s[kTimeConstant], s[kMaxGap]);
    return wind;
  }
  const bool afresh = !Has(s, kStarted) || time < s[kLastRaw] || time - s[kLastRaw] > s[kMaxGap];
  double t = time;
  if (afresh) {
    qw_damper_init(damper, s[kTimeConstant], s[kMaxGap]);
    Set(s, kStarted);
    s[kLastRaw] = s[kLastTime] = s[kFirstRaw] = s[kAdvanceRaw] = time;
    s[kSinceAdvance] = 1;
    s[kSpeed] = wind.speed;
  } else {
    t = SpreadTime(s, time);
    s[kSpeed] = Step(s[kSpeed], s[kSpeedIn], wind.speed, WeightsFor(s, t - s[kSpeedTime]));
  }
  s[kSpeedIn] = wind.speed;
  s[kSpeedTime] = t;

  qw_wind out;
  out.speed = s[kSpeed];
  // Angle and direction: a calm (speed 0) has none and keeps what is held; any other
  // reading without one leaves the result without one.
  const bool calm = wind.speed == 0.0;
  struct Channel {
    int flag;
    Slot x;
    double in;
    double* result;
  } channels[] = {{kHaveAngle, kAngleX, wind.angle, &out.angle},
                  {kHaveDirection, kDirectionX, wind.direction, &out.direction}};
  for (const Channel& c : channels) {
    if (std::isfinite(c.in)) {
      const bool fresh = DampVector(s, c.flag, c.x, c.in, t);
      // Started afresh: returned as it came, not through the vector (the same bits).
      *c.result = fresh ? c.in : (c.x == kAngleX ? AngleOf(s[c.x], s[c.x + 1])
                                                  : DirectionOf(s[c.x], s[c.x + 1]));
    } else if (calm && Has(s, c.flag) && !(t - s[c.x + 4] > s[kMaxGap])) {
      *c.result = c.x == kAngleX ? AngleOf(s[c.x], s[c.x + 1]) : DirectionOf(s[c.x], s[c.x + 1]);
    } else {
      *c.result = kNaN;  // what is held stays, for when the input comes back within the gap
    }
  }
  return out;
}

}  // extern "C"

namespace {

// A window's sums, each term scaled (by 1/n where plain sums of huge speeds would overflow).
struct MeanSums {
  double x = 0, y = 0, speed = 0, cos = 0, sin = 0;
  size_t count = 0, directions = 0;
};

MeanSums SumOf(const double* direction, const double* speed, size_t n, double scale) {
  MeanSums s;
  for (size_t i = 0; i < n; ++i) {
    if (speed[i] == 0.0) {  // a calm: no direction, nothing to the vector, but it counts
      ++s.count;
      continue;
    }
    if (!std::isfinite(direction[i]) || !std::isfinite(speed[i])) continue;
    const qw::SinCos v = qw::SinCosDegrees(direction[i]);
    const double w = speed[i] * scale;
    s.x += w * v.cos;
    s.y += w * v.sin;
    s.cos += v.cos;
    s.sin += v.sin;
    s.speed += w;
    ++s.count;
    ++s.directions;
  }
  return s;
}

}  // namespace

extern "C" {

qw_mean qw_mean_wind(const double* direction, const double* speed, size_t n) {
  MeanSums sums = SumOf(direction, speed, n, 1.0);
  const size_t count = sums.count, directions = sums.directions;
  qw_mean m;
  m.count = count;
  if (count == 0) {
    m.direction = m.speed = m.vector_speed = m.direction_sd = kNaN;
    return m;
  }
  const double k = static_cast<double>(count);
  double x = sums.x / k, y = sums.y / k;
  m.speed = sums.speed / k;
  if (!std::isfinite(sums.x) || !std::isfinite(sums.y) || !std::isfinite(sums.speed)) {
    sums = SumOf(direction, speed, n, 1.0 / k);  // speeds so large their sums overflow
    x = sums.x;
    y = sums.y;
    m.speed = sums.speed;
  }
  m.vector_speed = qw::Magnitude(x, y);
  m.direction = m.vector_speed > 0.0 ? DirectionOf(x, y) : kNaN;
  const double sumCos = sums.cos, sumSin = sums.sin;
  // Yamartino's estimator of the standard deviation of a direction, from the unit vectors
  // of the readings that have one; one reading varies by nothing.
  if (directions <= 1) {
    m.direction_sd = directions == 1 ? 0.0 : kNaN;
    return m;
  }
  const double d = static_cast<double>(directions);
  const double ca = sumCos / d, sa = sumSin / d;
  const double r2 = ca * ca + sa * sa;
  const double e = r2 >= 1.0 ? 0.0 : std::sqrt(1.0 - r2);
  const double asinE = qw::Atan2Degrees(e, std::sqrt(1.0 - e * e));  // asin, in degrees
  m.direction_sd = asinE * (1.0 + (2.0 / std::sqrt(3.0) - 1.0) * e * e * e);
  return m;
}

}  // extern "C"
