// The numeric library's functions as WebAssembly exports for JavaScript: results through a
// small buffer of doubles (a struct cannot cross to JavaScript), dampers on the module's heap.
#include <stdlib.h>

#include "quelvarwind.h"

extern "C" {

static double g_out[5];  // the last results

static double* Put(qw_wind w) {
  g_out[0] = w.angle;
  g_out[1] = w.direction;
  g_out[2] = w.speed;
  return g_out;
}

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

void qwjs_damper_free(qw_damper* damper) { free(damper); }

double* qwjs_damp(qw_damper* damper, double time, double angle, double direction, double speed) {
  qw_wind w;
  w.angle = angle;
  w.direction = direction;
  w.speed = speed;
  return Put(qw_damp(damper, time, w));
}

// The mean of n readings the caller wrote at qwjs_buffer(2 * n): directions, then speeds.
static double* g_buffer = nullptr;
double* qwjs_buffer(int n) {
  free(g_buffer);
  g_buffer = static_cast<double*>(malloc(sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
  return g_buffer;
}

double* qwjs_mean_wind(int n) {
  const qw_mean m = qw_mean_wind(g_buffer, g_buffer + n, static_cast<size_t>(n));
  g_out[0] = m.direction;
  g_out[1] = m.speed;
  g_out[2] = m.vector_speed;
  g_out[3] = m.direction_sd;
  g_out[4] = static_cast<double>(m.count);
  return g_out;
}

}  // extern "C"
