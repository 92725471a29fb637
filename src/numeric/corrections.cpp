// The correction chain: the boat's sensors as they are, corrected in one order before the
// true wind (quelvarwind.h says each step). Only +, -, *, / and the library's own degree
// functions: the same bits on every platform, and with every step off the plain functions'.
#include <cmath>
#include <cstddef>
#include <limits>

#include "numeric/angles.h"
#include "numeric/degree_trig.h"
#include "numeric/magnitude.h"
#include "quelvarwind.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRoughness = 0.0002;  // metres: the open sea's, for the wind's profile
constexpr double kReferenceHeight = 10.0;  // metres: where research tables give the wind

// The natural logarithm of a positive finite x by its binary exponent (exact) and the
// series of atanh, in plain arithmetic: the same bits wherever it runs.
double Log(double x) {
  int e = 0;
  double m = std::frexp(x, &e);  // x = m 2^e, m in [0.5, 1)
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  const double s = (m - 1.0) / (m + 1.0), s2 = s * s;  // |s| < 0.172
  // 1/27, 1/25, ... 1/1: each correctly rounded, at compile time.
  static constexpr double kInverse[] = {1.0 / 27, 1.0 / 25, 1.0 / 23, 1.0 / 21, 1.0 / 19,
                                        1.0 / 17, 1.0 / 15, 1.0 / 13, 1.0 / 11, 1.0 / 9,
                                        1.0 / 7,  1.0 / 5,  1.0 / 3,  1.0};
  double p = kInverse[0];
  for (std::size_t k = 1; k < sizeof kInverse / sizeof kInverse[0]; ++k) p = p * s2 + kInverse[k];
  constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;
  const double n = static_cast<double>(e);
  return (n * kLn2Hi + 2.0 * s * p) + n * kLn2Lo;
}

// (-180, 180], without a division for an angle already there.
double OffBow(double degrees) {
  return degrees > -180.0 && degrees <= 180.0 ? degrees : qws::OffBowDegrees(degrees);
}

// The direction of the heeled vector (x, y) = speed (cos a, sin a / cos heel) from the vane's
// `angle`, whose sine and cosine are a. The heel turns the vane's angle by d, where
// tan d = sin a cos a (1 - cos heel) / (cos^2 a cos heel + sin^2 a); |tan d| is at most
// (1 - cos heel) / (2 sqrt(cos heel)), 0.1 at a heel of 35 degrees, and below 0.1 the series
// t - t^3/3 + ... - t^15/15 gives d to within 1e-17 of itself: the angle is the vane's, off
// the bow (so that 350 keeps the places of -10), plus d. Fewer operations than the arc
// tangent of (x, y), and as close to the exact angle (corrections_test measures both). That
// arc tangent where the turn is larger, at a heel of 90 degrees or more (the athwartships
// part turned over: d may then be near a half turn) or without a positive speed (a calm has
// no direction).
double HeeledAngle(double angle, qw::SinCos a, double cosHeel, double speed, double x, double y) {
  const double t = a.sin * a.cos * (1.0 - cosHeel) / (a.cos * a.cos * cosHeel + a.sin * a.sin);
  if (!(cosHeel > 0.0 && speed > 0.0 && std::fabs(t) < 0.1)) return qw::Atan2Degrees(y, x);
  static constexpr double kSeries[] = {-1.0 / 3, 1.0 / 5,  -1.0 / 7, 1.0 / 9,
                                       -1.0 / 11, 1.0 / 13, -1.0 / 15};
  // In powers of z, z^2 and z^4 side by side (Estrin's scheme): the angle is on the way to
  // the upwash, and four steps one after another are quicker than seven.
  const double z = t * t, z2 = z * z, z4 = z2 * z2;
  const double* c = kSeries;
  const double p = ((c[0] + c[1] * z) + z2 * (c[2] + c[3] * z)) +
                   z4 * ((c[4] + c[5] * z) + z2 * c[6]);
  return OffBow(angle) + (t + t * (z * p)) * qw::detail::kDegreesPerRadian;
}

// Linear interpolation round the circle in a table of (heading, deviation), headings in
// increasing order in [0, 360).
double Deviation(const qw_corrections& c, double compass) {
  const size_t n = c.n_deviation;
  if (n == 0 || c.deviation_at == nullptr || c.deviation == nullptr) return 0.0;
  if (n == 1) return c.deviation[0];
  const double h = qws::CompassDegrees(compass);
  // The last point at or before h, round the circle: the points after the first at or
  // before it, counted without a branch that depends on h (the headings are increasing).
  size_t i = 0;
  for (size_t k = 1; k < n; ++k) i += static_cast<size_t>(c.deviation_at[k] <= h);
  double from = c.deviation_at[i], to;
  size_t j;
  if (h < c.deviation_at[0]) {  // before the first: between the last and the first
    i = n - 1;
    from = c.deviation_at[n - 1] - 360.0;
    j = 0;
    to = c.deviation_at[0];
  } else {
    j = i + 1 == n ? 0 : i + 1;
    to = j == 0 ? c.deviation_at[0] + 360.0 : c.deviation_at[j];
  }
  const double t = to > from ? (h - from) / (to - from) : 0.0;
  return c.deviation[i] + t * (c.deviation[j] - c.deviation[i]);
}

// Where x falls in an increasing axis: the cell's first index and the fraction into it,
// held at the edges.
void Locate(const double* axis, size_t n, double x, size_t& i, double& t) {
  i = 0;
  t = 0.0;
  if (n < 2 || !(x > axis[0])) return;
  if (x >= axis[n - 1]) {
    i = n - 2;
    t = 1.0;
    return;
  }
  for (size_t k = 1; k + 1 < n; ++k) i += static_cast<size_t>(axis[k] <= x);  // no branch on x
  t = (x - axis[i]) / (axis[i + 1] - axis[i]);
}

// The upwash at the true wind speed and an angle in [0, 180]: bilinear in the table, held
// at its speeds' edges; none at 0 and 180 degrees (the wind is then along the boat, and the
// sails bend it to neither side), so below the first angle it tapers linearly to none at 0,
// above the last to none at 180, and a column at 0 or 180 counts as none.
double Upwash(const qw_corrections& c, double trueSpeed, double angle) {
  size_t i;
  double ti;
  Locate(c.upwash_speeds, c.n_upwash_speeds, trueSpeed, i, ti);
  const size_t na = c.n_upwash_angles;
  const size_t i1 = c.n_upwash_speeds > 1 ? i + 1 : i;
  const double* axis = c.upwash_angles;
  // The table's value at column k for this speed, none at 0 and 180 degrees.
  auto column = [&](size_t k) {
    if (!(axis[k] > 0.0 && axis[k] < 180.0)) return 0.0;
    const double low = c.upwash[i * na + k], high = c.upwash[i1 * na + k];
    return low + ti * (high - low);
  };
  double fromAngle, from, toAngle, to;
  if (!(angle > axis[0])) {
    fromAngle = 0.0;
    from = 0.0;
    toAngle = axis[0];
    to = column(0);
  } else if (angle >= axis[na - 1]) {
    fromAngle = axis[na - 1];
    from = column(na - 1);
    toAngle = 180.0;
    to = 0.0;
  } else {
    size_t j;
    double tj;
    Locate(axis, na, angle, j, tj);
    return column(j) + tj * (column(j + 1) - column(j));
  }
  if (!(toAngle > fromAngle)) return from;
  return from + (angle - fromAngle) / (toAngle - fromAngle) * (to - from);
}

}  // namespace

extern "C" {

void qw_corrections_init(qw_corrections* c) {
  *c = qw_corrections{};
  c->speed_factor = 1.0;
  c->boat_speed_factor = 1.0;
  c->leeway_max = 90.0;
}

}  // extern "C"

namespace {

// U10 / U at a height by the logarithmic profile over the open sea.
double HeightFactor(double height) {
  static const double kReference = Log(kReferenceHeight / kRoughness);
  return kReference / Log(height / kRoughness);
}

// Whether every step is off: then the plain functions, bit for bit.
bool AllOff(const qw_corrections& c) {
  return c.angle_offset == 0.0 && c.speed_factor == 1.0 && c.compass_offset == 0.0 &&
         c.n_deviation == 0 && c.boat_speed_factor == 1.0 && c.heel_correction == 0 &&
         c.leeway_k == 0.0 && (c.upwash == nullptr || c.n_upwash_speeds == 0 ||
                               c.n_upwash_angles == 0);
}

}  // namespace

extern "C" {

void qw_corrections_height(qw_corrections* c, double height) {
  c->height = height;
  c->height_factor = height > 0.0 && std::isfinite(height) ? HeightFactor(height) : 0.0;
}

qw_corrected qw_solve_corrected(const qw_corrections* corrections, const qw_reading* r) {
  const qw_corrections& c = *corrections;
  qw_corrected out;
  out.leeway = 0.0;
  out.water_speed_10m = out.ground_speed_10m = kNaN;
  out.not_applied = 0;
  double heading = r->heading;
  if (r->variation != 0.0) heading += r->variation;

  if (AllOff(c)) {
    // qw_true_wind's and qw_ground_wind's own steps, their one apparent vector shared.
    const qw::SinCos a = qw::SinCosDegrees(r->apparent_angle);
    const double x = r->apparent_speed * a.cos, y = r->apparent_speed * a.sin;
    out.water = qw::WindFromVector(heading, x - r->boat_speed, y);
    out.ground = qw::GroundFromVector(heading, r->course, r->speed_over_ground, x, y);
    out.apparent_angle = OffBow(r->apparent_angle);
    out.apparent_speed = r->apparent_speed;
    out.heading = qws::CompassDegrees(heading);
    out.boat_speed = r->boat_speed;
  } else {
    // 1. The vane.
    double angle = r->apparent_angle - c.angle_offset;
    double speed = r->apparent_speed * c.speed_factor;
    // 3. The boat speed. (2, the compass, is worked out after step 6: the wind's steps
    // are one long chain of dependent sines, divisions and arc tangents, and the processor
    // works ahead of such a chain only as far as its window reaches, so the chain comes
    // first and the work beside it after.)
    const double boat = r->boat_speed * c.boat_speed_factor;
    const bool heel = std::isfinite(r->heel);
    if (!std::isnan(r->heel) && !(std::fabs(r->heel) <= QW_HEEL_LIMIT) &&
        (c.heel_correction != 0 || c.leeway_k != 0.0)) {
      const qw_wind none{kNaN, kNaN, kNaN};
      out.water = out.ground = none;
      out.apparent_angle = out.apparent_speed = out.heading = out.boat_speed = kNaN;
      out.not_applied |= 1u << 4;
      return out;
    }
    // The apparent wind as a vector in the boat's frame, from here on.
    const qw::SinCos a = qw::SinCosDegrees(angle);
    double x = speed * a.cos, y = speed * a.sin;
    // 4. Heel: the vane sees cos(heel) of the wind across the boat.
    if (c.heel_correction != 0) {
      if (heel) {
        const double cosHeel = qw::SinCosSmallDegrees(r->heel).cos;
        y /= cosHeel;
        angle = HeeledAngle(angle, a, cosHeel, speed, x, y);
        speed = qw::Magnitude(x, y);
      } else {
        out.not_applied |= 1u << 4;
      }
    }
    // 5. Upwash, by the true wind speed worked out without it: over the water, or where
    // the boat speed is not known, over the ground (as the wind over the ground is then
    // the only true wind there is).
    if (c.upwash != nullptr && c.n_upwash_speeds > 0 && c.n_upwash_angles > 0) {
      double trueSpeed = qw::Magnitude(x - boat, y);
      if (std::isnan(boat)) {
        const double h = r->heading + c.compass_offset + Deviation(c, r->heading);
        trueSpeed = qw::GroundFromVector(h, r->course, r->speed_over_ground, x, y).speed;
      }
      const double off = OffBow(angle);
      if (!std::isfinite(trueSpeed) || !std::isfinite(off)) {
        out.not_applied |= 1u << 5;
      } else if (off != 0.0) {
        // Turned towards the bow by u: the vector rotated by -u to starboard, +u to port;
        // never across the bow or the stern.
        const double side = std::fabs(off);
        double u = Upwash(c, trueSpeed, side);
        if (u > side) u = side;
        if (u < side - 180.0) u = side - 180.0;
        const double turn = off > 0.0 ? u : -u;
        angle = off - turn;
        const qw::SinCos t = qw::SinCosSmallDegrees(turn);
        const double turnedX = x * t.cos + y * t.sin;
        y = y * t.cos - x * t.sin;
        x = turnedX;
      }
    }
    // 6. Leeway, to the side the boat heels to.
    double leeway = 0.0;
    if (c.leeway_k != 0.0) {
      if (heel) {
        if (boat >= c.leeway_min_speed && boat != 0.0) {
          leeway = c.leeway_k * r->heel / (boat * boat);
          if (leeway > c.leeway_max) leeway = c.leeway_max;
          if (leeway < -c.leeway_max) leeway = -c.leeway_max;
        }
      } else {
        out.not_applied |= 1u << 6;
      }
    }
    // 2. The compass, then the variation.
    heading = r->heading + c.compass_offset + Deviation(c, r->heading);
    if (r->variation != 0.0) heading += r->variation;
    // 7. The winds: the boat through the water along heading + leeway at
    // boat / cos(leeway), that is (boat, boat tan(leeway)) in its frame; over the ground
    // along its course.
    double across = 0.0;
    if (leeway != 0.0) {
      const qw::SinCos l = qw::SinCosSmallDegrees(leeway);
      across = boat * l.sin / l.cos;
    }
    out.water = qw::WindFromVector(heading, x - boat, y - across);
    out.ground = qw::GroundFromVector(heading, r->course, r->speed_over_ground, x, y);
    out.apparent_angle = OffBow(angle);
    out.apparent_speed = speed;
    out.heading = qws::CompassDegrees(heading);
    out.boat_speed = boat;
    out.leeway = leeway;
  }
  // 8. The speeds at 10 m.
  if (c.height > 0.0 && std::isfinite(c.height)) {
    const double factor = c.height_factor != 0.0 ? c.height_factor : HeightFactor(c.height);
    out.water_speed_10m = out.water.speed * factor;
    out.ground_speed_10m = out.ground.speed * factor;
  }
  return out;
}

}  // extern "C"
