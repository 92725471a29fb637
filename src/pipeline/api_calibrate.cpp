// Calibrating through the pipeline's C API (include/quelvarwind_pipeline.h): the estimator's
// result handed out as JSON, the one writer of it for every face, and as a calibration file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calibrate/calibrate.h"
#include "quelvarwind_pipeline.h"

struct qw_found {
  qw::CalibrationFound found;
  std::string json, toml;
};

namespace {

// JSON's pieces: a double always with its point (so that every reader takes it as one),
// NaN as NaN or as null; strings escaped.
class Json {
 public:
  explicit Json(bool nulls) : nulls_(nulls) {}
  Json& Number(double v) {
    if (!std::isfinite(v)) {
      out_ += nulls_ ? "null" : std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity";
      return *this;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    out_ += text;
    if (std::strpbrk(text, ".e") == nullptr) out_ += ".0";
    return *this;
  }
  Json& Count(std::size_t n) {
    out_ += std::to_string(n);
    return *this;
  }
  Json& Flag(bool b) {
    out_ += b ? "true" : "false";
    return *this;
  }
  Json& Text(const std::string& text) {
    out_ += '"';
    for (const char c : text) {
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out_ += escaped;
      } else {
        out_ += c;
      }
    }
    out_ += '"';
    return *this;
  }
  Json& Raw(const char* text) {
    out_ += text;
    return *this;
  }
  Json& Key(const char* key) {
    if (!out_.empty() && out_.back() != '{' && out_.back() != '[') out_ += ',';
    return Text(key).Raw(":");
  }
  Json& Next() {
    if (!out_.empty() && out_.back() != '{' && out_.back() != '[') out_ += ',';
    return *this;
  }
  Json& Estimate(const qw::Estimate& e) {
    if (!e.found) return Raw("null");
    Raw("[").Number(e.value).Raw(",").Number(e.sd).Raw(",");
    return Text(e.restsOn).Raw("]");
  }
  Json& Pair(const double (&v)[2]) { return Raw("[").Number(v[0]).Raw(",").Number(v[1]).Raw("]"); }
  std::string& str() { return out_; }

 private:
  bool nulls_;
  std::string out_;
};

void Put(const std::string& text, char* to, std::size_t size) {
  if (to == nullptr || size == 0) return;
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

}  // namespace

extern "C" {

qw_calibrate_limits qw_calibrate_limits_get(void) {
  return {qw::kCalibrationWindow, qw::kCalibrationTurn, qw::kLeewayLeastSpeed};
}

size_t qw_manoeuvres(size_t n, const double* seconds, const double* angle, double steady,
                     double* at, int* tack) {
  const std::vector<double> t(seconds, seconds + n), a(angle, angle + n);
  std::size_t count = 0;
  for (const auto& [when, turn] : qw::FindManoeuvres(t, a, steady)) {
    if (turn == qw::Turn::kRounding || count == n) continue;
    at[count] = when;
    tack[count++] = turn == qw::Turn::kTack ? 1 : 0;
  }
  return count;
}

qw_found* qw_calibrate(size_t n, const double* const* in, unsigned long long seed, int dated,
                       double knots_per_unit, int magnetic, char* error, size_t error_size) {
  qw::CalibrationLog log;
  log.dated = dated != 0;
  log.knotsPerUnit = knots_per_unit;
  log.magnetic = magnetic != 0;
  for (std::size_t i = 0; i < n; ++i) {
    log.Add(in[0][i], in[1][i], in[2][i], in[3][i], in[4][i], in[5][i], in[6][i], in[7][i]);
  }
  auto* found = new qw_found;
  std::string why;
  if (!qw::Calibrate(log, seed, found->found, why)) {
    delete found;
    Put(why, error, error_size);
    return nullptr;
  }
  return found;
}

void qw_found_free(qw_found* found) { delete found; }

const char* qw_found_toml(qw_found* found, const char* source) {
  found->toml = found->found.Toml(source != nullptr ? source : "");
  return found->toml.c_str();
}

const char* qw_found_json(qw_found* given, int nulls) {
  const qw::CalibrationFound& f = given->found;
  Json j(nulls != 0);
  j.Raw("{");
  j.Key("angle_offset").Estimate(f.angleOffset);
  j.Key("boat_speed_factor").Estimate(f.boatSpeedFactor);
  j.Key("compass_offset").Estimate(f.compassOffset);
  j.Key("leeway_k").Estimate(f.leewayK);
  j.Key("boat_speed_factor_from_wind").Estimate(f.boatSpeedFactorFromWind);
  j.Key("cups_factor").Estimate(f.cupsApplied ? f.cupsFactor : qw::Estimate{});
  j.Key("upwash").Raw("[");
  for (const auto& row : f.upwash) j.Next().Raw("[").Number(row.speed).Raw(",").Estimate(row.value).Raw("]");
  j.Raw("]").Key("upwash_gybes").Raw("[");
  for (const auto& row : f.upwash) j.Next().Raw("[").Number(row.speed).Raw(",").Estimate(row.downwind).Raw("]");
  j.Raw("]").Key("upwash_angle").Number(f.upwashAngle);
  j.Key("upwash_angles").Raw("[");
  for (const double a : f.upwashAngles) j.Next().Number(a);
  j.Raw("]").Key("current");
  if (f.current) {
    j.Raw("[").Number(f.currentSpeed).Raw(",").Number(f.currentToward).Raw("]");
  } else {
    j.Raw("null");
  }
  j.Key("manoeuvres").Raw("[");
  for (const qw::Manoeuvre& x : f.manoeuvres) {
    j.Next().Raw("{");
    j.Key("time").Number(x.time).Key("kind").Text(x.tack ? "tack" : "gybe");
    j.Key("awa_before").Number(x.apparentBefore).Key("awa_after").Number(x.apparentAfter);
    j.Key("angle_offset").Number(x.offset);
    j.Key("direction_before").Number(x.direction[0]).Key("direction_after").Number(x.direction[1]);
    j.Key("speed_before").Number(x.speed[0]).Key("speed_after").Number(x.speed[1]);
    j.Key("corrected_direction_before").Number(x.correctedDirection[0]);
    j.Key("corrected_direction_after").Number(x.correctedDirection[1]);
    j.Key("corrected_speed_before").Number(x.correctedSpeed[0]);
    j.Key("corrected_speed_after").Number(x.correctedSpeed[1]);
    j.Key("held_out").Flag(x.heldOut);
    j.Key("twa_before").Number(x.trueAngle[0]).Key("twa_after").Number(x.trueAngle[1]);
    j.Key("jump").Number(x.jump).Key("corrected_jump").Number(x.correctedJump);
    j.Raw("}");
  }
  j.Raw("]").Key("left_out").Raw("{");
  for (const auto& [reason, count] : f.leftOut) j.Key(reason.c_str()).Count(count);
  j.Raw("}").Key("notes").Raw("[");
  for (const std::string& note : f.notes) j.Next().Text(note);
  j.Raw("]").Key("held_out").Count(f.heldOut);
  j.Key("jump").Pair(f.jump);
  j.Key("steady_jump").Raw("[");
  j.Raw("[").Number(f.steadyJump[0]).Raw(",").Number(f.steadyError[0]).Raw("],");
  j.Raw("[").Number(f.steadyJump[1]).Raw(",").Number(f.steadyError[1]).Raw("]]}");
  given->json = std::move(j.str());
  return given->json.c_str();
}

}  // extern "C"
