// The true wind's standard deviations, to first order, from the sensors' (see
// include/quelvarwind_uncertainty.h): the gradients of the wind's direction and speed with
// respect to the five inputs, through the covariance of the inputs' errors.
#include "quelvarwind_uncertainty.h"

#include <cmath>

#include "numeric/degree_trig.h"

extern "C" {

void qw_sensor_sigmas_init(qw_sensor_sigmas* s) {
  s->heading = 0.5;
  s->apparent_angle = 2.0;
  s->apparent_speed = 0.1;
  s->apparent_speed_fraction = 0.02;
  s->course = 1.0;
  s->boat_speed = 0.1;
  s->boat_speed_fraction = 0.0;
  for (int i = 0; i < 25; ++i) s->correlation[i] = i % 6 == 0 ? 1.0 : 0.0;
}

void qw_wind_sigma_n(const qw_sensor_sigmas* s, const double* heading,
                     const double* apparent_angle, const double* apparent_speed,
                     const double* course, const double* boat_speed, size_t n,
                     double* direction_sd, double* speed_sd) {
  constexpr double kRadian = qw::detail::kRadiansPerDegree;
  for (size_t k = 0; k < n; ++k) {
    const double h = heading[k], a = apparent_angle[k], aws = apparent_speed[k];
    const double c = course != nullptr ? course[k] : h, v = boat_speed[k];
    // The air's velocity over the ground: the apparent wind blows TO theta + 180 in the
    // earth's frame, and the boat adds its own velocity.
    const double theta = (h + a) * kRadian, cr = c * kRadian;
    const double st = std::sin(theta), ct = std::cos(theta), sc = std::sin(cr), cc = std::cos(cr);
    const double wx = -aws * st + v * sc, wy = -aws * ct + v * cc;
    // d(wx, wy) / d(input), in the inputs' order (degrees, degrees, speed, degrees, speed).
    double dx[5] = {-aws * ct * kRadian, -aws * ct * kRadian, -st, v * cc * kRadian, sc};
    double dy[5] = {aws * st * kRadian, aws * st * kRadian, -ct, -v * sc * kRadian, cc};
    if (course == nullptr) {  // the course is the heading: its part moves to the heading's
      dx[0] += dx[3];
      dy[0] += dy[3];
      dx[3] = dy[3] = 0;
    }
    const double sigma[5] = {
        s->heading, s->apparent_angle,
        std::hypot(s->apparent_speed, s->apparent_speed_fraction * aws),
        course != nullptr ? s->course : 0.0,
        std::hypot(s->boat_speed, s->boat_speed_fraction * v)};
    const double speed2 = wx * wx + wy * wy, speed = std::sqrt(speed2);
    double vs = 0, vd = 0;
    if (speed > 0) {
      double gs[5], gd[5];
      for (int i = 0; i < 5; ++i) {
        gs[i] = (wx * dx[i] + wy * dy[i]) / speed;
        gd[i] = (wy * dx[i] - wx * dy[i]) / speed2 / kRadian;
      }
      for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
          const double cov = sigma[i] * sigma[j] * s->correlation[i * 5 + j];
          vs += gs[i] * gs[j] * cov;
          vd += gd[i] * gd[j] * cov;
        }
      }
    } else {
      // A calm (the wind vector 0, or too small to square): the speed's gradient has no
      // direction. Near it the first-order variance along the wind's direction u is
      // u' C u, C the wind vector's covariance; its mean over all directions is
      // (Cxx + Cyy) / 2, the limit along every direction where C is round. The direction
      // is undetermined (below).
      for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
          const double cov = sigma[i] * sigma[j] * s->correlation[i * 5 + j];
          vs += (dx[i] * dx[j] + dy[i] * dy[j]) * cov;
        }
      }
      vs /= 2;
    }
    const double ss = std::sqrt(vs < 0 ? 0 : vs);
    const bool nan = std::isnan(h) || std::isnan(a) || std::isnan(aws) || std::isnan(c) || std::isnan(v);
    double ds = std::sqrt(vd < 0 ? 0 : vd);
    // Within its own uncertainty of a calm, the wind has no direction to speak of.
    if (!(speed > ss) || ds > QW_DIRECTION_SD_UNDETERMINED) ds = QW_DIRECTION_SD_UNDETERMINED;
    if (nan) ds = std::nan("");
    if (direction_sd != nullptr) direction_sd[k] = ds;
    if (speed_sd != nullptr) speed_sd[k] = nan ? std::nan("") : ss;
  }
}

}  // extern "C"
