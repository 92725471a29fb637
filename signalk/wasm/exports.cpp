// The library's public C API for JavaScript as WebAssembly exports, marshalled only: a
// struct cannot cross, so numbers go through a small buffer of doubles (texts among them as
// their addresses on the module's heap). Functions that need none are exported as they are
// (qw_live_set, qw_cause_words, qw_nmea_true_wind, ...).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>

#include "quelvarwind.h"
#include "quelvarwind_pipeline.h"

static double g_out[24];  // the last results
template <typename... T>
static double* Out(T... values) {
  const double v[] = {static_cast<double>(values)...};
  for (size_t i = 0; i < sizeof v / sizeof v[0]; ++i) g_out[i] = v[i];
  return g_out;
}
static uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
static double* Put(qw_wind w) { return Out(w.angle, w.direction, w.speed); }

extern "C" {

double* qwjs_results(void) { return g_out; }

double* qwjs_true_wind(double heading, double boat_speed, double angle, double speed) {
  return Put(qw_true_wind(heading, boat_speed, angle, speed));
}
double* qwjs_ground_wind(double heading, double course, double sog, double angle, double speed) {
  return Put(qw_ground_wind(heading, course, sog, angle, speed));
}
double* qwjs_apparent_wind(double heading, double boat_speed, double direction, double speed) {
  return Put(qw_apparent_wind(heading, boat_speed, direction, speed));
}

qw_damper* qwjs_damper_new(double time_constant, double max_gap) {
  qw_damper* d = static_cast<qw_damper*>(malloc(sizeof(qw_damper)));
  if (d != nullptr) qw_damper_init(d, time_constant, max_gap);
  return d;
}
double* qwjs_damp(qw_damper* damper, double time, double angle, double direction, double speed) {
  return Put(qw_damp(damper, time, qw_wind{angle, direction, speed}));
}

// Room for n doubles the caller writes: a window's directions and speeds (qwjs_mean_wind),
// the correction chain's flat layout (for qw_solve_flat, its results at the result buffer).
static double* g_buffer = nullptr;
double* qwjs_buffer(int n) {
  free(g_buffer);
  g_buffer = static_cast<double*>(malloc(sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
  return g_buffer;
}
double* qwjs_mean_wind(int n) {
  const qw_mean m = qw_mean_wind(g_buffer, g_buffer + n, static_cast<size_t>(n));
  return Out(m.direction, m.speed, m.vector_speed, m.direction_sd, m.count);
}

// A row of the settings table (default, low, high, the name's address), of the calibration
// file's keys (shape, low, high, the section's, name's, unit's and help's addresses); 0
// past the end.
double* qwjs_setting(int id) {
  const qw_setting_info* s = qw_setting(id);
  return s == nullptr ? nullptr : Out(s->default_value, s->low, s->high, Address(s->name));
}
double* qwjs_calibration_key(int n) {
  const qw_calibration_key* k = qw_calibration_key_at(static_cast<size_t>(n));
  if (k == nullptr) return nullptr;
  return Out(k->shape, k->low, k->high, Address(k->section), Address(k->name), Address(k->unit),
             Address(k->help));
}

// A live pipeline (speeds in m/s, Signal K's); `calibration`, a calibration file's text or
// empty. At the result buffer: whether any step is on, whether a height is set. NULL when
// the calibration (or its quality sections) is not one, qwjs_error saying why ("LINE: KEY:
// what").
static char g_error[256];
const char* qwjs_error(void) { return g_error; }
qw_live* qwjs_live_new(double maxAge, double damping, double dampingGap, double variation,
                       int water, int ground, int waterFromGround, const char* calibration) {
  qw_calibration* c = qw_calibration_new(calibration, strlen(calibration), g_error, sizeof g_error);
  if (c == nullptr) return nullptr;
  if (!qw_calibration_quality(c, g_error, sizeof g_error)) {  // its [uncertainty] too
    qw_calibration_free(c);
    return nullptr;
  }
  qw_settings s = qw_settings_default();
  s.max_age = maxAge;
  s.damping = damping;
  s.damping_gap = dampingGap;
  s.variation = variation;
  s.water_from_ground = waterFromGround;
  qw_live* live = qw_live_new(&s, c, 1.0, water, ground);
  Out(qw_calibration_any(c), qw_calibration_has_height(c));
  qw_calibration_free(c);
  return live;
}

// A part of the apparent wind (0 the angle, 1 the speed). Once a reading is whole, its
// answer (NULL before): the damped water wind (angle, direction, speed), the ground wind's,
// the causes of each and of the water wind's direction (bits), the heading, with a
// calibration the corrected apparent angle and speed, the leeway and the damped speeds at
// 10 m; the log's speed, the variation, the magnetic direction off a magnetic heading
// alone, the current's set and drift; the sigmas of the water wind's direction and speed
// and of the ground wind's (qw_live_sigma's).
double* qwjs_live_apparent(qw_live* live, int part, double value, double arrival, double source,
                           double stamp) {
  qw_answer a;
  if (!qw_live_apparent(live, part, value, arrival, source, stamp, &a)) return nullptr;
  double set, drift, sd[4];
  qw_live_current(live, &a, &set, &drift);
  qw_live_sigma(live, &a, sd);
  const qw_wind &w = a.damped_water, &g = a.damped_ground;
  return Out(w.angle, w.direction, w.speed, g.angle, g.direction, g.speed, a.water_causes,
             a.ground_causes, a.direction_causes, a.heading, a.corrected_angle, a.corrected_speed,
             a.leeway, a.water_10m, a.ground_10m, a.water_speed, a.variation,
             a.magnetic_direction, set, drift, sd[0], sd[1], sd[2], sd[3]);
}

// The calibration the kept readings show, as windspeed --calibrate finds it on the same
// readings (the same estimator, the same seed): at the result buffer the readings' count,
// their first and last times, and the addresses of why none was found, or of the
// calibration file's text (`source` named in its head) and of what was found as JSON (NaN
// as null); 0 for what is not.
static qw_found* g_found = nullptr;
static char g_why[512];
double* qwjs_live_calibrate(qw_live* live, const char* source) {
  const double* kept[8];
  const size_t n = qw_live_kept(live, kept);
  qw_found_free(g_found);
  g_found = qw_calibrate(n, kept, 0, 1, 1.0, 0, g_why, sizeof g_why);
  return Out(n, n > 0 ? kept[0][0] : std::nan(""), n > 0 ? kept[0][n - 1] : std::nan(""),
             Address(g_found == nullptr ? g_why : nullptr),
             Address(g_found != nullptr ? qw_found_toml(g_found, source) : nullptr),
             Address(g_found != nullptr ? qw_found_json(g_found, 1) : nullptr));
}

}  // extern "C"
