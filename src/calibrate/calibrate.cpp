#include "calibrate/calibrate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "numeric/angles.h"
#include "numeric/degree_trig.h"
#include "pipeline/calibration.h"
#include "quelvarwind.h"

namespace qw {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSteadyHeadingSd = 8.0;  // degrees: a stretch wandering more is not steady
// Degrees: a manoeuvre whose heading wanders more than kSteadyHeadingSd but no more than this
// is left out of the estimates, but the upwash is fitted on it too. A helmsman who follows
// the gusts wanders 5 to 10 degrees in half a minute (the simulated boat's wind gusts by 8);
// its jump is the steady error's as another's is, and the upwash rests on the jumps alone.
// A boat bearing away after the turn wanders 15 or more.
constexpr double kWanderingHeadingSd = 12.0;
constexpr int kBootstrap = 400;
constexpr double kPi = 3.14159265358979323846;
constexpr double kFlicker = 2.0;  // seconds: a side of the wind held less is the vane's noise
constexpr double kMeanSeconds = 10.0;  // the GPS fit is made on means over stretches this long
constexpr double kLeastBoatSpeed = 0.5;  // below it the heading says little of the motion
constexpr std::size_t kHalfLeast = 600;  // readings in each half to compare their currents
constexpr double kDriftWorthSaying = 0.3;  // knots
constexpr double kLeastSailing = 1.0;       // knots through the water, before and after a turn
constexpr double kLeastSailingAngle = 20.0;  // degrees of true wind angle, before and after
constexpr const char* kFrozen = "the heading the same through it (a compass that stopped)";
constexpr const char* kNotSailing =
    "not sailing before and after (under 1 kn through the water, or within 20 degrees of the "
    "wind: drifting head to wind, motoring)";
constexpr std::size_t kJackknifeGroups = 60;  // legs taken out together beyond this many
constexpr const char* kRounding = "a turn from ahead of the beam to abaft it, or back (a mark rounding)";

using qws::CompassDegrees;
using qws::OffBowDegrees;

double Sign(double x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0; }

// |(x, y)| in correctly rounded operations only: the same bits on every platform (the
// values here are far from overflow).
double Length(double x, double y) { return std::sqrt(x * x + y * y); }

// Directions summed as unit vectors.
struct Circular {
  double sin = 0, cos = 0;
  std::size_t n = 0;
  void Add(double degrees) {
    const SinCos sc = SinCosDegrees(degrees);
    sin += sc.sin;
    cos += sc.cos;
    ++n;
  }
  double Mean() const { return Atan2Degrees(sin / static_cast<double>(n), cos / static_cast<double>(n)); }
  // The circular standard deviation, sqrt(-2 ln R), in degrees.
  double Sd() const {
    const double length = Length(sin / static_cast<double>(n), cos / static_cast<double>(n));
    const double radians = std::sqrt(std::max(0.0, -2.0 * std::log(std::max(length, 1e-12))));
    return radians * 57.295779513082323;
  }
};

// Draws for the bootstrap: splitmix64, the same numbers on every platform.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}
  std::size_t Below(std::size_t n) {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    const double unit = static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);  // [0, 1)
    return static_cast<std::size_t>(unit * static_cast<double>(n));
  }

 private:
  std::uint64_t state_;
};

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

double Sd(const std::vector<double>& v, double ddof) {
  const double m = Mean(v);
  double sum = 0;
  for (double x : v) sum += (x - m) * (x - m);
  return std::sqrt(sum / (static_cast<double>(v.size()) - ddof));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Solves the n x n system a x = b in place by elimination with partial pivoting; false
// when it is singular (a side of the wind without readings, say).
bool Solve(std::vector<double>& a, std::vector<double>& b, std::size_t n) {
  double largest = 0;
  for (double x : a) largest = std::max(largest, std::fabs(x));
  const double tiny = largest * 1e-12;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
    }
    if (!(std::fabs(a[pivot * n + c]) > tiny)) return false;
    if (pivot != c) {
      for (std::size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
      std::swap(b[c], b[pivot]);
    }
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (std::size_t k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (std::size_t c = n; c-- > 0;) {
    double sum = b[c];
    for (std::size_t k = c + 1; k < n; ++k) sum -= a[c * n + k] * b[k];
    b[c] = sum / a[c * n + c];
  }
  return true;
}

struct GpsFit {
  double factor = 0, offset = 0, currentEast = 0, currentNorth = 0, disagreement = 0;
  std::size_t periods = 0;  // the 10-second stretches of log it rests on
  // With heel: the leeway coefficient, leeway = k heel / STW^2 (degrees, knots), and the
  // stretches with heel it rests on.
  double leewayK = 0;
  std::size_t heeled = 0, heeledPeriods = 0;  // stretches with heel, and 10-second periods
  // What each model leaves (the sides' own rotations; the leeway by the heel).
  double misfit = 0, heeledMisfit = 0;
};

// The readings' own vectors, worked out once; heel / STW^2 (knots) where the heel is known
// and the boat moves fast enough for it to mean something, else NaN.
struct Motion {
  std::vector<double> seconds, side, logEast, logNorth, gpsEast, gpsNorth, heelOverSpeed2;
};


constexpr std::size_t kLeastHeeled = 30;   // 10-second stretches with heel, for a leeway

// A 10-second mean of one side's readings: the log's velocity along the compass heading,
// the GPS's over the ground, and heel / STW^2 where every reading in it had a heel.
struct Stretch {
  double se, sn, ve, vn, x;
  bool starboard;
};

// Least squares of sog u(cog) = stw R(theta + k x) u(h) + c over the stretches, with the
// log's vector turned by a known k x first: (a, b) = f (cos theta, sin theta), of its own for
// each side of the wind (`perSide`: the leeway as a rotation of each side's) or one for both;
// and the current's two parts. `p` gets a, b (starboard's, then port's) and ce, cn.
bool SolveMotion(const std::vector<Stretch>& stretches, bool perSide, double k, double (&p)[6]) {
  const std::size_t n = perSide ? 6 : 4;
  std::vector<double> ata(n * n, 0.0), atb(n, 0.0);
  auto add = [&](const double (&row)[6], double target) {
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) ata[r * n + c] += row[r] * row[c];
      atb[r] += row[r] * target;
    }
  };
  for (const Stretch& s : stretches) {
    double se = s.se, sn = s.sn;
    if (k != 0.0) {  // turned clockwise by the leeway the heel gives
      const SinCos t = SinCosDegrees(k * s.x);
      se = s.se * t.cos + s.sn * t.sin;
      sn = s.sn * t.cos - s.se * t.sin;
    }
    const std::size_t pair = perSide && !s.starboard ? 2 : 0;
    double east[6] = {0, 0, 0, 0, 0, 0}, north[6] = {0, 0, 0, 0, 0, 0};
    east[pair] = se;
    east[pair + 1] = sn;
    north[pair] = sn;
    north[pair + 1] = -se;
    east[n - 2] = 1.0;
    north[n - 1] = 1.0;
    add(east, s.ve);
    add(north, s.vn);
  }
  if (!Solve(ata, atb, n)) return false;
  for (std::size_t i = 0; i < 6; ++i) p[i] = 0.0;
  p[0] = atb[0];
  p[1] = atb[1];
  p[2] = perSide ? atb[2] : atb[0];
  p[3] = perSide ? atb[3] : atb[1];
  p[4] = atb[n - 2];
  p[5] = atb[n - 1];
  return true;
}

// What the model p (as SolveMotion gives it) leaves of the stretches' motion over the
// ground: the mean square of the misfit, for choosing between the instruments' lags.
double Misfit(const std::vector<Stretch>& stretches, bool perSide, double k, const double (&p)[6]) {
  double sum = 0;
  for (const Stretch& s : stretches) {
    double se = s.se, sn = s.sn;
    if (k != 0.0) {
      const SinCos t = SinCosDegrees(k * s.x);
      se = s.se * t.cos + s.sn * t.sin;
      sn = s.sn * t.cos - s.se * t.sin;
    }
    const std::size_t pair = perSide && !s.starboard ? 2 : 0;
    const double east = p[pair] * se + p[pair + 1] * sn + p[4];
    const double north = p[pair] * sn - p[pair + 1] * se + p[5];
    sum += (s.ve - east) * (s.ve - east) + (s.vn - north) * (s.vn - north);
  }
  return stretches.empty() ? kNaN : sum / static_cast<double>(stretches.size());
}

// The leeway coefficient the stretches show, given the compass offset and the current: the
// angle from the log's heading to the track through the water (the GPS's less the
// current), against heel / STW^2 with the factor; least squares through the origin.
double LeewayOf(const std::vector<Stretch>& stretches, double factor, double offset, double ce,
                double cn) {
  double xy = 0, xx = 0;
  for (const Stretch& s : stretches) {
    const double through = Atan2Degrees(s.ve - ce, s.vn - cn);
    const double along = Atan2Degrees(s.se, s.sn) + offset;
    const double x = s.x / (factor * factor);
    xy += OffBowDegrees(through - along) * x;
    xx += x * x;
  }
  return xx > 0 ? xy / xx : kNaN;
}

// The boat's velocity over the ground as its log and compass give it, plus a current, on
// 10-second means of each side's readings (the instruments' noise, which would shrink the
// factor as errors in a regressor do, averages away; the boat's motion does not). Without
// heel, the leeway is a rotation of each side's own (it turns the track to leeward, the
// other way on the other tack): each side's |(a, b)| is the factor and atan2(b, a) the
// compass offset plus its leeway, and their means are the factor and the compass offset,
// the leeway cancelling. With a heel in every stretch, the leeway is k heel / STW^2 in
// each, found with the rest by turns: the motion with the leeway of the last k, then k
// from what the motion leaves.
bool FitGps(const Motion& m, const std::vector<std::size_t>& rows, GpsFit& fit) {
  struct Sums {
    double se = 0, sn = 0, ve = 0, vn = 0, heel = 0;
    std::size_t n = 0, heeled = 0;
  };
  std::map<long long, Sums> groups;
  for (std::size_t i : rows) {
    const long long period = static_cast<long long>(std::floor(m.seconds[i] / kMeanSeconds));
    const long long key = period * 2 + (m.side[i] > 0 ? 1 : 0);
    Sums& s = groups[key];
    s.se += m.logEast[i];
    s.sn += m.logNorth[i];
    s.ve += m.gpsEast[i];
    s.vn += m.gpsNorth[i];
    ++s.n;
    if (!std::isnan(m.heelOverSpeed2[i])) s.heel += m.heelOverSpeed2[i], ++s.heeled;
  }
  std::vector<Stretch> stretches;
  std::set<long long> periods, heeledPeriods;
  bool sides[2] = {false, false};
  std::size_t heeled = 0;
  for (const auto& [key, s] : groups) {
    const double n = static_cast<double>(s.n);
    periods.insert(key >= 0 ? key / 2 : (key - 1) / 2);
    const bool starboard = (key & 1) != 0;
    const bool all = s.heeled == s.n;
    stretches.push_back({s.se / n, s.sn / n, s.ve / n, s.vn / n, all ? s.heel / n : kNaN, starboard});
    if (all) {
      sides[starboard ? 1 : 0] = true;
      ++heeled;
      heeledPeriods.insert(key >= 0 ? key / 2 : (key - 1) / 2);
    }
  }
  double p[6];
  if (!SolveMotion(stretches, true, 0.0, p)) return false;
  const double f1 = Length(p[0], p[1]), f2 = Length(p[2], p[3]);
  fit.factor = (f1 + f2) / 2.0;
  fit.offset = (Atan2Degrees(p[1], p[0]) + Atan2Degrees(p[3], p[2])) / 2.0;
  fit.currentEast = p[4];
  fit.currentNorth = p[5];
  // The two sides' factors should agree; how far they do not measures what the model
  // leaves out (a current that is not steady, a lag), beside the scatter.
  fit.disagreement = std::fabs(f1 - f2) / 2.0;
  fit.periods = periods.size();
  fit.heeled = heeled;
  fit.heeledPeriods = heeledPeriods.size();
  fit.leewayK = kNaN;
  fit.misfit = Misfit(stretches, true, 0.0, p);
  fit.heeledMisfit = kNaN;
  if (heeled < kLeastHeeled || !sides[0] || !sides[1]) return true;
  // The leeway by the heel is fitted on the stretches with a heel in every reading: one
  // reading slower than the leeway's least speed (a tack's, a lull's) leaves its stretch out
  // of this fit, not the log's heel out of the fit altogether (the sides' own rotations
  // cannot follow a leeway that grows as the boat slows, and what they leave of it goes
  // into the current and from there into the factor: 2 to 4 % on a beat or a run alone).
  std::vector<Stretch> withHeel;
  for (const Stretch& s : stretches) {
    if (!std::isnan(s.x)) withHeel.push_back(s);
  }
  // Gauss-Newton in (a, b, ce, cn, k) from the first k and the motion at it: the leeway and
  // the current are nearly interchangeable over two headings, so they are found together.
  double k = LeewayOf(withHeel, fit.factor, fit.offset, fit.currentEast, fit.currentNorth);
  if (std::isnan(k)) return true;
  std::vector<Stretch> scaled = withHeel;
  for (Stretch& s : scaled) s.x /= fit.factor * fit.factor;
  if (!SolveMotion(scaled, false, k, p)) return true;
  double q[5] = {p[0], p[1], p[4], p[5], k};
  constexpr double kRadian = 0.017453292519943295;
  for (int step = 0; step < 12; ++step) {
    std::vector<double> jtj(25, 0.0), jtr(5, 0.0);
    for (const Stretch& s : scaled) {
      const SinCos t = SinCosDegrees(q[4] * s.x);
      const double se = s.se * t.cos + s.sn * t.sin, sn = s.sn * t.cos - s.se * t.sin;
      const double east = q[0] * se + q[1] * sn, north = q[0] * sn - q[1] * se;
      const double jacobian[2][5] = {{se, sn, 1.0, 0.0, north * s.x * kRadian},
                                     {sn, -se, 0.0, 1.0, -east * s.x * kRadian}};
      const double residuals[2] = {s.ve - (east + q[2]), s.vn - (north + q[3])};
      for (int e = 0; e < 2; ++e) {
        for (std::size_t r = 0; r < 5; ++r) {
          for (std::size_t c = 0; c < 5; ++c) jtj[r * 5 + c] += jacobian[e][r] * jacobian[e][c];
          jtr[r] += jacobian[e][r] * residuals[e];
        }
      }
    }
    if (!Solve(jtj, jtr, 5)) return true;
    for (std::size_t i = 0; i < 5; ++i) q[i] += jtr[i];
  }
  fit.factor = Length(q[0], q[1]);
  fit.offset = Atan2Degrees(q[1], q[0]);
  fit.currentEast = q[2];
  fit.currentNorth = q[3];
  k = q[4];
  fit.leewayK = k;
  const double model[6] = {q[0], q[1], q[0], q[1], q[2], q[3]};
  fit.heeledMisfit = Misfit(scaled, false, k, model);
  return true;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Whether the offset's change with the wind is shown beyond its error: three deviations, for
// a finding about the rig that is said and not applied (at two, one clean log in twenty
// would show one).
bool OffsetSlopeShown(const Estimate& slope) {
  return slope.found && std::fabs(slope.value) > 3.0 * slope.sd;
}

// What the offset's change with the wind says, for the notes and the file.
std::string OffsetSlopeWords(const Estimate& slope, double speed) {
  return "the vane's offset changes with the wind: " + Format("%+.2f", slope.value) + " +- " +
         Format("%.2f", slope.sd) + " degrees a knot of true wind, from " + slope.restsOn +
         " (a mast that twists, or a vane mount that gives, as the rig is loaded); the chain "
         "has one angle offset, so this is not applied: the offset written is the one at " +
         Format("%.0f", speed) + " kn";
}

// The jumps in direction through manoeuvres, (before, after) each, signed by the side the
// wind was on before: the median size; the mean and its standard error.
void Jumps(const std::vector<std::pair<double, double>>& directions,
           const std::vector<double>& sides, double& median, double& mean, double& error) {
  std::vector<double> signedJumps, sizes;
  for (std::size_t k = 0; k < directions.size(); ++k) {
    const double s = OffBowDegrees(directions[k].second - directions[k].first) * sides[k];
    signedJumps.push_back(s);
    sizes.push_back(std::fabs(s));
  }
  median = Median(sizes);
  mean = Mean(signedJumps);
  error = signedJumps.size() > 1
              ? Sd(signedJumps, 1.0) / std::sqrt(static_cast<double>(signedJumps.size()))
              : kNaN;
}

// Student's t at 97.5 % for `dof` degrees of freedom over the normal's 1.96: how much wider
// a deviation from few draws is to be made for two of them to hold the truth in about 95 %
// of logs.
double StudentWidening(std::size_t dof) {
  static constexpr double kT[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306,
                                  2.262, 2.228, 2.201, 2.179, 2.160, 2.145, 2.131, 2.120,
                                  2.110, 2.101, 2.093, 2.086};  // 1 to 20 degrees of freedom
  if (dof < 1) return kNaN;
  const double t = dof <= 20 ? kT[dof - 1] : 1.96 + 2.4 / static_cast<double>(dof);
  return t / 1.96;
}

// How much wider than a bootstrap's deviation over n draws from n values to make it: the
// t's widening for n - 1 degrees of freedom, and the bootstrap's own shortfall,
// sqrt(n / (n - 1)).
double FewWidening(std::size_t n) {
  if (n < 2) return kNaN;
  const double count = static_cast<double>(n);
  return StudentWidening(n - 1) * std::sqrt(count / (count - 1.0));
}

// The upwash table that makes the mean signed jump of each kind's manoeuvres (of each band's,
// where banded) none: Newton's steps on the parameters (the slopes of each manoeuvre's jump
// found once, a degree apart, the jumps anew at each step), and each value's deviation by a bootstrap within its manoeuvres, widened for few (FewWidening). A value
// within two deviations of none is kept as found: taking it as none was tried, and on the
// simulator's harsh logs left more held-out jumps beyond their error, not fewer.
// `jumpsOf(members, table)` gives each member's signed jump through the chain with the table.
template <class JumpsOf>
UpwashTable FitUpwashIn(const std::vector<std::size_t>& subset, const std::vector<Manoeuvre>& ms,
                        const std::vector<double>& tws, const JumpsOf& jumpsOf,
                        std::uint64_t seed) {
  UpwashTable t;
  std::vector<std::size_t> of[2];
  for (std::size_t k : subset) {
    if (!std::isnan(tws[k])) of[ms[k].tack ? 0 : 1].push_back(k);
  }
  double angle[2] = {0, 0};
  for (int kind = 0; kind < 2; ++kind) {
    t.seen[kind] = of[kind].size();
    if (of[kind].size() < kLeastOfAKind) {
      of[kind].clear();
      continue;
    }
    double sum = 0;
    for (std::size_t k : of[kind]) {
      const double before = std::fabs(ms[k].apparentBefore), after = std::fabs(ms[k].apparentAfter);
      sum += (before + after) / 2.0;
    }
    angle[kind] = std::floor(sum / static_cast<double>(of[kind].size()) + 0.5);
  }
  if (!of[0].empty() && !of[1].empty() && !(angle[0] < angle[1])) of[1].clear();  // no order
  if (of[0].empty() && of[1].empty()) return t;
  t.tackAngle = angle[0];
  t.gybeAngle = angle[1];
  // The columns: the kinds' angles, and where one kind is missing, none at the beam (what
  // the log cannot show is not corrected).
  if (!of[0].empty() && !of[1].empty()) {
    t.angles = {angle[0], angle[1]};
    t.column[0] = 0, t.column[1] = 1;
  } else if (!of[0].empty()) {
    t.angles = {angle[0], 90.0};
    t.column[0] = 0;
  } else if (angle[1] > 90.0) {
    t.angles = {90.0, angle[1]};
    t.column[1] = 1;
  } else {
    t.angles = {angle[1]};
    t.column[1] = 0;
  }
  // The bands: of kLeastPerBand or more, in two bands or more, else pooled.
  std::vector<long long> rich[2];
  for (int kind = 0; kind < 2; ++kind) {
    std::map<long long, std::size_t> count;
    for (std::size_t k : of[kind]) ++count[static_cast<long long>(std::floor(tws[k] / kUpwashBand))];
    for (const auto& [band, n] : count) {
      if (n >= kLeastPerBand) rich[kind].push_back(band);
    }
    t.byBand[kind] = rich[kind].size() >= 2;
    if (!t.byBand[kind]) rich[kind].clear();
  }
  std::set<long long> bands(rich[0].begin(), rich[0].end());
  bands.insert(rich[1].begin(), rich[1].end());
  std::vector<long long> rowBand(bands.begin(), bands.end());
  if (rowBand.empty()) {
    double sum = 0;
    std::size_t n = 0;
    for (const auto& members : of) {
      for (std::size_t k : members) sum += tws[k], ++n;
    }
    t.speeds = {std::floor(sum / static_cast<double>(n) + 0.5)};
  } else {
    for (long long b : rowBand) t.speeds.push_back((static_cast<double>(b) + 0.5) * kUpwashBand);
  }
  const std::size_t rows = t.speeds.size(), cols = t.angles.size();
  // The parameters: one per kind pooled, one per rich band banded; the cells each fills.
  std::vector<std::vector<std::size_t>> cellsOf;
  std::vector<std::size_t> members, groupOf;
  for (int kind = 0; kind < 2; ++kind) {
    if (of[kind].empty()) continue;
    const std::size_t c = static_cast<std::size_t>(t.column[kind]);
    const std::size_t first = cellsOf.size();
    if (!t.byBand[kind]) {
      cellsOf.emplace_back();
      for (std::size_t r = 0; r < rows; ++r) cellsOf.back().push_back(r * cols + c);
    } else {
      for (long long b : rich[kind]) {
        const std::size_t r = static_cast<std::size_t>(
            std::lower_bound(rowBand.begin(), rowBand.end(), b) - rowBand.begin());
        cellsOf.push_back({r * cols + c});
      }
    }
    for (std::size_t k : of[kind]) {
      std::size_t g = 0;
      if (t.byBand[kind]) {  // the nearest band of enough
        const long long b = static_cast<long long>(std::floor(tws[k] / kUpwashBand));
        for (std::size_t i = 1; i < rich[kind].size(); ++i) {
          if (std::llabs(rich[kind][i] - b) < std::llabs(rich[kind][g] - b)) g = i;
        }
      }
      members.push_back(k);
      groupOf.push_back(first + g);
    }
    t.used[kind] = of[kind].size();
  }
  const std::size_t np = cellsOf.size();
  t.cells.assign(rows * cols, 0.0);
  t.sds.assign(rows * cols, kNaN);
  t.restsOn.assign(rows * cols, 0);
  auto jumps = [&](const std::vector<double>& p) {
    for (std::size_t i = 0; i < np; ++i) {
      for (std::size_t cell : cellsOf[i]) t.cells[cell] = p[i];
    }
    return jumpsOf(members, t);
  };
  // The parameters' step that makes each group's mean jump none, from the jumps `base` and
  // the slopes, over the members drawn (indices into members).
  std::vector<std::vector<double>> slope(np);
  auto step = [&](const std::vector<double>& base, const std::vector<std::size_t>& drawn,
                  std::vector<double>& delta) {
    std::vector<double> a(np * np, 0.0), b(np, 0.0);
    for (std::size_t m : drawn) {
      if (std::isnan(base[m])) continue;
      const std::size_t g = groupOf[m];
      for (std::size_t i = 0; i < np; ++i) a[g * np + i] += slope[i][m];
      b[g] -= base[m];
    }
    if (!Solve(a, b, np)) return false;
    delta = b;
    return true;
  };
  std::vector<double> p(np, 0.0);
  std::vector<double> at = jumps(p);
  for (std::size_t i = 0; i < np; ++i) {
    std::vector<double> q = p;
    q[i] += 1.0;
    const std::vector<double> moved = jumps(q);
    slope[i].resize(members.size());
    for (std::size_t m = 0; m < members.size(); ++m) slope[i][m] = moved[m] - at[m];
  }
  std::vector<std::size_t> every(members.size());
  for (std::size_t m = 0; m < every.size(); ++m) every[m] = m;
  std::vector<double> delta;
  bool solved = true;
  // The slopes stay those at none (each step one evaluation of the jumps), until a step
  // moves no value by a ten-thousandth of a degree.
  for (int iteration = 0; iteration < 8 && solved; ++iteration) {
    solved = step(at, every, delta);
    if (!solved) break;
    double largest = 0;
    for (std::size_t i = 0; i < np; ++i) p[i] += delta[i], largest = std::max(largest, std::fabs(delta[i]));
    at = jumps(p);
    if (largest < 1e-4) break;
  }
  bool finite = solved;
  for (double x : p) finite = finite && std::isfinite(x) && std::fabs(x) <= 45.0;
  if (!finite) {
    UpwashTable none;
    none.seen[0] = t.seen[0], none.seen[1] = t.seen[1];
    return none;
  }
  std::vector<std::size_t> groupSize(np, 0);
  for (std::size_t g : groupOf) ++groupSize[g];
  std::vector<double> sd(np, kNaN);
  {
    std::vector<std::vector<std::size_t>> inGroup(np);
    for (std::size_t m = 0; m < members.size(); ++m) inGroup[groupOf[m]].push_back(m);
    Draws draws(seed);
    std::vector<std::vector<double>> drawn(np);
    std::vector<std::size_t> pick;
    for (int b = 0; b < kBootstrap / 2; ++b) {
      pick.clear();
      for (const auto& g : inGroup) {
        for (std::size_t j = 0; j < g.size(); ++j) pick.push_back(g[draws.Below(g.size())]);
      }
      if (step(at, pick, delta)) {
        for (std::size_t i = 0; i < np; ++i) drawn[i].push_back(p[i] + delta[i]);
      }
    }
    for (std::size_t i = 0; i < np; ++i) {
      if (drawn[i].size() > 1) sd[i] = Sd(drawn[i], 0.0) * FewWidening(groupSize[i]);
    }
  }
  for (std::size_t i = 0; i < np; ++i) {
    for (std::size_t cell : cellsOf[i]) {
      t.cells[cell] = p[i];
      t.sds[cell] = sd[i];
      t.restsOn[cell] = groupSize[i];
    }
  }
  return t;
}

// The calibration file's keys by where Calibration holds them, from the correction chain's
// key table (each section's and key's name written once, there).
constexpr const CalibrationKey& KeyOf(double Calibration::*at) {
  for (const CalibrationKey& k : kCalibrationKeys) {
    if (k.number == at) return k;
  }
  return kCalibrationKeys[0];  // not reached for the keys below (each is checked)
}
constexpr const CalibrationKey& KeyOf(std::vector<double> Calibration::*at) {
  for (const CalibrationKey& k : kCalibrationKeys) {
    if (k.list == at) return k;
  }
  return kCalibrationKeys[0];
}
static_assert(KeyOf(&Calibration::angleOffset).number == &Calibration::angleOffset &&
                  KeyOf(&Calibration::speedFactor).number == &Calibration::speedFactor &&
                  KeyOf(&Calibration::compassOffset).number == &Calibration::compassOffset &&
                  KeyOf(&Calibration::boatSpeedFactor).number == &Calibration::boatSpeedFactor &&
                  KeyOf(&Calibration::leewayK).number == &Calibration::leewayK &&
                  KeyOf(&Calibration::leewayMinSpeed).number == &Calibration::leewayMinSpeed &&
                  KeyOf(&Calibration::upwashSpeeds).list == &Calibration::upwashSpeeds &&
                  KeyOf(&Calibration::upwashAngles).list == &Calibration::upwashAngles &&
                  KeyOf(&Calibration::upwash).list == &Calibration::upwash,
              "a key the calibration file is written with is not in the key table");
// "[section]" and "name = " of a key.
std::string SectionOf(const CalibrationKey& k) { return "[" + std::string(k.section) + "]\n"; }
std::string NameOf(const CalibrationKey& k) { return std::string(k.name) + " = "; }

// A paragraph as the file's comment lines: "# " and at most 92 characters a line.
std::string Commented(const std::string& text) {
  std::string out, line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > 90) {
      out += "# " + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  if (!line.empty()) out += "# " + line + "\n";
  return out;
}

// A time as the list gives it: "2026-06-01 10:02:59" (UTC) for a dated log, "10:02:59"
// for times of day.
std::string When(double seconds, bool dated) {
  const double whole = std::floor(seconds + 0.5);
  const double days = std::floor(whole / 86400.0);
  const long long of = static_cast<long long>(whole - days * 86400.0);
  char text[96];
  const int hms[3] = {static_cast<int>(of / 3600), static_cast<int>(of / 60 % 60),
                      static_cast<int>(of % 60)};
  if (!dated) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hms[0], hms[1], hms[2]);
    return text;
  }
  // The civil date of a day count since 1970-01-01 (proleptic Gregorian).
  const long long z = static_cast<long long>(days) + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day), hms[0], hms[1], hms[2]);
  return text;
}

// The readings' own vectors (Motion) and their true wind angles, headings and apparent
// angles as read, for the readings `timed` in time order, seconds from `origin`.
void MotionOf(const CalibrationLog& log, const std::vector<std::size_t>& timed, double origin,
              Motion& m, std::vector<double>& twa, std::vector<double>& heading,
              std::vector<double>& awa) {
  for (std::size_t i : timed) {
    m.seconds.push_back(log.time[i] - origin);
    const qw_wind w = qw_true_wind(log.heading[i], log.boatSpeed[i], log.apparentAngle[i],
                                   log.apparentSpeed[i]);
    twa.push_back(w.angle);
    m.side.push_back(Sign(w.angle));
    heading.push_back(log.heading[i]);
    awa.push_back(log.apparentAngle[i]);
    const SinCos h = SinCosDegrees(log.heading[i]), c = SinCosDegrees(log.course[i]);
    m.logEast.push_back(log.boatSpeed[i] * h.sin);
    m.logNorth.push_back(log.boatSpeed[i] * h.cos);
    m.gpsEast.push_back(log.groundSpeed[i] * c.sin);
    m.gpsNorth.push_back(log.groundSpeed[i] * c.cos);
    const double knots = log.boatSpeed[i] * log.knotsPerUnit;
    const double heel = i < log.heel.size() ? log.heel[i] : kNaN;
    m.heelOverSpeed2.push_back(!std::isnan(heel) && knots >= kLeewayLeastSpeed ? heel / (knots * knots) : kNaN);
  }
}

// The GPS fit with its lag: the boat speed factor, the compass offset, the current and
// with heel the leeway coefficient, each with its deviation, into `out` (its notes too).
void FitGpsStage(const CalibrationLog& log, const std::vector<std::size_t>& timed, Motion& m,
                 bool anyHeel, CalibrationFound& out) {
  const std::size_t n = m.seconds.size();
  // The boat speed factor and the compass offset from the GPS. A log pairs each reading
  // with the last values seen, so the GPS's (and a heel's) may be a second or two older
  // than the heading's: a second's lag while the helmsman steers is a degree, so the lag
  // is found too, as the one whose fit leaves the least.
  const std::vector<double> heelOverSpeed2 = m.heelOverSpeed2;
  std::vector<std::size_t> rows;
  auto lagged = [&](double gpsLag, double heelLag) {
    rows.clear();
    std::size_t g = 0, h = 0;  // the rows gpsLag and heelLag seconds later
    auto at = [&](std::size_t& j, double t) -> std::size_t {
      while (j < n && m.seconds[j] < t - 0.25) ++j;
      std::size_t k = j;
      while (k < n && m.seconds[k] <= t + 0.25) {
        if (std::fabs(m.seconds[k] - t) <= 0.25) return k;
        ++k;
      }
      return n;
    };
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t gi = gpsLag == 0.0 ? i : at(g, m.seconds[i] + gpsLag);
      const std::size_t hi = heelLag == 0.0 ? i : at(h, m.seconds[i] + heelLag);
      m.heelOverSpeed2[i] = hi < n ? heelOverSpeed2[hi] : kNaN;
      m.gpsEast[i] = m.gpsNorth[i] = kNaN;
      if (gi == n) continue;
      const std::size_t j = timed[i], k = timed[gi];
      const SinCos c = SinCosDegrees(log.course[k]);
      m.gpsEast[i] = log.groundSpeed[k] * c.sin;
      m.gpsNorth[i] = log.groundSpeed[k] * c.cos;
      const bool whole = !std::isnan(log.heading[j]) && !std::isnan(log.boatSpeed[j]) &&
                         !std::isnan(m.gpsEast[i]) && !std::isnan(m.gpsNorth[i]);
      if (whole && log.boatSpeed[j] > kLeastBoatSpeed && m.side[i] != 0.0) rows.push_back(i);
    }
  };
  static constexpr double kLags[] = {0, 1, 2, 3, -1, -2};  // seconds, the likeliest first
  double gpsLag = 0, heelLag = 0, best = kNaN;
  GpsFit fit;
  for (double lag : kLags) {
    lagged(lag, 0.0);
    if (!rows.empty() && FitGps(m, rows, fit) && !(fit.misfit >= best)) best = fit.misfit, gpsLag = lag;
  }
  if (anyHeel) {
    best = kNaN;
    for (double lag : kLags) {
      lagged(gpsLag, lag);
      if (!rows.empty() && FitGps(m, rows, fit) && !std::isnan(fit.heeledMisfit) &&
          !(fit.heeledMisfit >= best)) {
        best = fit.heeledMisfit, heelLag = lag;
      }
    }
  }
  lagged(gpsLag, heelLag);
  auto late = [](const char* what, double lag) {
    const double seconds = std::fabs(lag);
    return std::string(what) + " are taken as " + Format("%.0f", seconds) +
           (seconds == 1 ? " second " : " seconds ") + (lag > 0 ? "behind" : "ahead of") +
           " the heading and the log: the fit leaves least so";
  };
  if (gpsLag != 0) out.notes.push_back(late("the course and speed over ground", gpsLag));
  if (heelLag != 0) out.notes.push_back(late("the heel's readings", heelLag));
  if (rows.empty()) {
    out.notes.push_back("no course and speed over ground: the boat speed factor and the compass "
                        "offset cannot be found (the compass offset cannot be found from the wind "
                        "alone)");
  } else if (!FitGps(m, rows, fit)) {
    out.notes.push_back("the course and speed over ground cover one side of the wind only: the "
                        "boat speed factor and the compass offset cannot be found");
  } else {
    // The deviations: a jackknife over the legs (each stretch on one side of the wind
    // between manoeuvres), left out one at a time. A leg is where what the fit leaves out
    // (a shift, a lull, a helmsman's habit on that tack) stays the same, so legs, not
    // seconds or fixed stretches of log, are what the estimates vary over.
    std::vector<std::size_t> leg(rows.size(), 0);
    for (std::size_t k = 1; k < rows.size(); ++k) {
      leg[k] = leg[k - 1] + (m.side[rows[k]] != m.side[rows[k - 1]] ? 1 : 0);
    }
    const std::size_t legs = leg.back() + 1;
    // Beyond kJackknifeGroups legs, consecutive legs are left out together (a grouped
    // jackknife: its time stays linear in the log).
    const std::size_t groups = std::min(legs, kJackknifeGroups);
    std::vector<double> factors, compass, leeways;
    for (std::size_t l = 0; l < groups; ++l) {
      std::vector<std::size_t> rest;
      for (std::size_t k = 0; k < rows.size(); ++k) {
        if (leg[k] * groups / legs != l) rest.push_back(rows[k]);
      }
      GpsFit without;
      if (FitGps(m, rest, without)) {
        factors.push_back(without.factor);
        compass.push_back(without.offset);
        if (!std::isnan(without.leewayK)) leeways.push_back(without.leewayK);
      }
    }
    auto jackknife = [](const std::vector<double>& v) {
      if (v.size() < 2) return kNaN;
      const double k = static_cast<double>(v.size()), mean = Mean(v);
      double sum = 0;
      for (double x : v) sum += (x - mean) * (x - mean);
      return std::sqrt((k - 1.0) / k * sum);
    };
    const std::string rests = Format("%.0f", static_cast<double>(fit.periods) * kMeanSeconds / 60.0) +
                              " minutes of GPS over " + std::to_string(legs) + " legs";
    out.boatSpeedFactor = Estimate{true, fit.factor, Length(jackknife(factors), fit.disagreement), rests};
    out.compassOffset = Estimate{true, fit.offset, jackknife(compass), rests};
    if (!std::isnan(fit.leewayK) && leeways.size() == groups) {
      // The jackknife over few legs, widened by Student's t for them (the leeway's
      // deviation was the one too small on logs of few legs).
      out.leewayK = Estimate{true, fit.leewayK, jackknife(leeways) * StudentWidening(groups - 1),
                             Format("%.0f", static_cast<double>(fit.heeledPeriods) * kMeanSeconds / 60.0) +
                                 " minutes of GPS and heel over " + std::to_string(legs) + " legs"};
    } else if (std::isnan(fit.leewayK) && anyHeel) {
      out.notes.push_back("too little heel beside the GPS (at 2 kn or more, on both tacks) for "
                          "the leeway");
    }
    out.current = true;
    out.currentSpeed = Length(fit.currentEast, fit.currentNorth);
    out.currentToward = CompassDegrees(Atan2Degrees(fit.currentEast, fit.currentNorth));
    // A current that changes over the log does not cancel: compare its halves.
    const std::size_t half = rows.size() / 2;
    GpsFit first, second;
    if (half > kHalfLeast &&
        FitGps(m, std::vector<std::size_t>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(half)), first) &&
        FitGps(m, std::vector<std::size_t>(rows.begin() + static_cast<std::ptrdiff_t>(half), rows.end()), second)) {
      const double drift = Length(first.currentEast - second.currentEast,
                                      first.currentNorth - second.currentNorth) *
                           log.knotsPerUnit;
      if (drift > kDriftWorthSaying) {
        out.notes.push_back("the current changed by " + Format("%.1f", drift) +
                            " kn over the log: the boat speed factor and the compass offset from "
                            "the GPS may be off");
      }
    }
  }

}

}  // namespace

UpwashTable FitUpwash(const std::vector<std::size_t>& subset, const std::vector<Manoeuvre>& manoeuvres,
                      const std::vector<double>& tws, const JumpsOfTable& jumpsOf,
                      std::uint64_t seed) {
  return FitUpwashIn(subset, manoeuvres, tws, jumpsOf, seed);
}

void SteadyJumps(const std::vector<std::pair<double, double>>& directions,
                 const std::vector<double>& sides, double& median, double& mean, double& error) {
  Jumps(directions, sides, median, mean, error);
}

void FitGpsOf(const CalibrationLog& log, CalibrationFound& out) {
  std::vector<std::size_t> timed;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (!std::isnan(log.time[i])) timed.push_back(i);
  }
  std::stable_sort(timed.begin(), timed.end(),
                   [&](std::size_t x, std::size_t y) { return log.time[x] < log.time[y]; });
  Motion m;
  std::vector<double> twa, heading, awa;
  MotionOf(log, timed, timed.empty() ? 0.0 : log.time[timed[0]], m, twa, heading, awa);
  bool anyHeel = false;
  for (double x : m.heelOverSpeed2) anyHeel = anyHeel || !std::isnan(x);
  FitGpsStage(log, timed, m, anyHeel, out);
}

UpwashStretch UpwashStretchOf(const std::vector<double>& seconds,
                              const std::vector<double>& trueAngle, double at, double previous,
                              double next, double side, bool ahead) {
  UpwashStretch out;
  const std::size_t n = std::min(seconds.size(), trueAngle.size());
  auto fits = [&](std::size_t i) {
    const double a = OffBowDegrees(trueAngle[i]);
    return Sign(a) == side && (std::fabs(a) < 90.0) == ahead;
  };
  // Before: back from the turn's start, while the wind stays on the side it was.
  const double earliest = std::max(at - kCalibrationTurn - kUpwashReach,
                                   std::isnan(previous) ? -HUGE_VAL : (previous + at) / 2.0);
  std::size_t i = static_cast<std::size_t>(
      std::lower_bound(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(n),
                       at - kCalibrationTurn) -
      seconds.begin());
  double last = at - kCalibrationTurn;
  while (i-- > 0) {
    if (seconds[i] < earliest || last - seconds[i] > kUpwashGap) break;
    if (std::isnan(trueAngle[i])) continue;
    if (!fits(i)) break;
    out.before.push_back(i);
    last = seconds[i];
  }
  std::reverse(out.before.begin(), out.before.end());
  // After: on from the turn's end, with the wind on the other side.
  const double latest = std::min(at + kCalibrationTurn + kUpwashReachAfter,
                                 std::isnan(next) ? HUGE_VAL : (at + next) / 2.0);
  side = -side;
  last = at + kCalibrationTurn;
  for (i = static_cast<std::size_t>(
           std::upper_bound(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(n),
                            at + kCalibrationTurn) -
           seconds.begin());
       i < n; ++i) {
    if (seconds[i] > latest || seconds[i] - last > kUpwashGap) break;
    if (std::isnan(trueAngle[i])) continue;
    if (!fits(i)) break;
    out.after.push_back(i);
    last = seconds[i];
  }
  return out;
}

Estimate CupsFactorOf(const std::vector<CupsSide>& sides, std::uint64_t seed) {
  std::size_t legs = 0, legsOf[2] = {0, 0}, sidesOf[2] = {0, 0};
  std::vector<int> legKind;
  for (const CupsSide& s : sides) {
    if (s.leg + 1 > legKind.size()) legKind.resize(s.leg + 1, -1);
    legKind[s.leg] = s.downwind ? 1 : 0;
    ++sidesOf[s.downwind ? 1 : 0];
  }
  for (int kind : legKind) {
    if (kind >= 0) ++legs, ++legsOf[kind];
  }
  // Two stretches a manoeuvre.
  if (legsOf[0] < 2 || legsOf[1] < 2 || sidesOf[0] < 2 * kLeastOfAKind ||
      sidesOf[1] < 2 * kLeastOfAKind) {
    return Estimate{};
  }
  constexpr double kFrom = 0.5, kStep = 0.005;
  constexpr int kGrid = 221;  // 0.5 to 1.6
  constexpr std::size_t kGridSize = kGrid;
  double t0 = 0, span = 0;
  {
    double lo = sides[0].time, hi = sides[0].time;
    for (const CupsSide& s : sides) lo = std::min(lo, s.time), hi = std::max(hi, s.time);
    t0 = (lo + hi) / 2.0;
    span = std::max(hi - lo, 1.0);
  }
  // Each stretch's logarithm of its mean true wind speed at each factor on the grid.
  std::vector<std::vector<double>> logSpeed(sides.size(), std::vector<double>(kGridSize, kNaN));
  for (std::size_t s = 0; s < sides.size(); ++s) {
    const CupsSide& x = sides[s];
    for (int g = 0; g < kGrid; ++g) {
      const double k = kFrom + kStep * g;
      double sum = 0;
      std::size_t n = 0;
      for (std::size_t i = 0; i < x.apparentAngle.size(); ++i) {
        const double a = x.apparentAngle[i] * kPi / 180.0;
        const double along = k * x.apparentSpeed[i] * std::cos(a) - x.boatSpeed[i];
        const double across = k * x.apparentSpeed[i] * std::sin(a);
        const double w = Length(along, across);
        if (std::isnan(w)) continue;
        sum += w, ++n;
      }
      if (n > 0 && sum > 0) logSpeed[s][static_cast<std::size_t>(g)] = std::log(sum / static_cast<double>(n));
    }
  }
  // The step downwind at each factor over some stretches (each drawn `weight` times), and
  // the factor it is none at.
  auto root = [&](const std::vector<double>& weight) {
    double previous = kNaN, found = kNaN;
    for (int g = 0; g < kGrid; ++g) {
      std::vector<double> a(9, 0.0), b(3, 0.0);
      for (std::size_t s = 0; s < sides.size(); ++s) {
        const double y = logSpeed[s][static_cast<std::size_t>(g)];
        if (weight[s] == 0 || std::isnan(y)) continue;
        const double x[3] = {1.0, (sides[s].time - t0) / span, sides[s].downwind ? 1.0 : 0.0};
        for (int r = 0; r < 3; ++r) {
          for (int q = 0; q < 3; ++q) a[static_cast<std::size_t>(3 * r + q)] += weight[s] * x[r] * x[q];
          b[static_cast<std::size_t>(r)] += weight[s] * x[r] * y;
        }
      }
      const double step = Solve(a, b, 3) ? b[2] : kNaN;
      if (g > 0 && !std::isnan(previous) && !std::isnan(step) && (previous <= 0) != (step <= 0)) {
        found = kFrom + kStep * (g - 1) + kStep * previous / (previous - step);
        break;
      }
      previous = step;
    }
    return found;
  };
  const double value = root(std::vector<double>(sides.size(), 1.0));
  if (std::isnan(value)) return Estimate{};
  Draws draws(seed);
  std::vector<double> roots;
  std::vector<std::size_t> legIds;
  for (std::size_t l = 0; l < legKind.size(); ++l) {
    if (legKind[l] >= 0) legIds.push_back(l);
  }
  std::size_t missed = 0;
  for (int d = 0; d < kBootstrap / 4; ++d) {
    std::vector<double> perLeg(legKind.size(), 0.0);
    for (std::size_t k = 0; k < legIds.size(); ++k) perLeg[legIds[draws.Below(legIds.size())]] += 1;
    std::vector<double> weight(sides.size());
    for (std::size_t s = 0; s < sides.size(); ++s) weight[s] = perLeg[sides[s].leg];
    const double r = root(weight);
    if (std::isnan(r)) {
      ++missed;
    } else {
      roots.push_back(r);
    }
  }
  double sd = roots.size() > 1 ? Sd(roots, 0.0) * FewWidening(legs) : kNaN;
  // A draw with a leg of one way only, or no root, counts as the grid's width.
  if (missed > roots.size()) sd = kNaN;
  return Estimate{true, value, sd,
                  std::to_string(sidesOf[0] / 2) + " tacks and " + std::to_string(sidesOf[1] / 2) +
                      " gybes on " + std::to_string(legs) + " legs"};
}

Estimate OffsetSlopeOf(const std::vector<Manoeuvre>& manoeuvres, const std::vector<double>& tws,
                       std::uint64_t seed) {
  std::vector<double> x, y;
  for (std::size_t k = 0; k < manoeuvres.size() && k < tws.size(); ++k) {
    if (!std::isnan(tws[k]) && !std::isnan(manoeuvres[k].offset)) {
      x.push_back(tws[k]);
      y.push_back(manoeuvres[k].offset);
    }
  }
  const std::size_t n = x.size();
  if (n < kLeastManoeuvres) return Estimate{};
  auto slope = [&](const std::vector<std::size_t>& drawn) {
    double mx = 0, my = 0;
    for (std::size_t k : drawn) mx += x[k], my += y[k];
    mx /= static_cast<double>(drawn.size());
    my /= static_cast<double>(drawn.size());
    double sxy = 0, sxx = 0;
    for (std::size_t k : drawn) sxy += (x[k] - mx) * (y[k] - my), sxx += (x[k] - mx) * (x[k] - mx);
    // Speeds spread less than a tenth of a knot tell no slope.
    return sxx > 0.01 * static_cast<double>(drawn.size()) ? sxy / sxx : kNaN;
  };
  std::vector<std::size_t> every(n);
  for (std::size_t k = 0; k < n; ++k) every[k] = k;
  const double value = slope(every);
  if (std::isnan(value)) return Estimate{};
  Draws draws(seed);
  std::vector<double> boot;
  std::vector<std::size_t> drawn(n);
  for (int b = 0; b < kBootstrap / 4; ++b) {
    for (std::size_t& k : drawn) k = draws.Below(n);
    const double s = slope(drawn);
    if (!std::isnan(s)) boot.push_back(s);
  }
  if (boot.size() < 2) return Estimate{};
  return Estimate{true, value, Sd(boot, 0.0) * FewWidening(n), std::to_string(n) + " manoeuvres"};
}

std::vector<CupsSide> CupsSidesOf(const CalibrationLog& log, const std::vector<std::size_t>& timed,
                                  const std::vector<double>& seconds,
                                  const std::vector<Manoeuvre>& manoeuvres,
                                  const std::vector<ManoeuvresFound::Stretches>& stretches,
                                  std::size_t every, const qw_corrections& with, double factor) {
  std::vector<CupsSide> sides;
  std::size_t leg = 0;
  for (std::size_t k = 0; k < manoeuvres.size() && k < stretches.size(); ++k) {
    if (k > 0 && manoeuvres[k].tack != manoeuvres[k - 1].tack) ++leg;
    if (k % every != 0) continue;
    for (const auto* stretch : {&stretches[k].before, &stretches[k].after}) {
      CupsSide s;
      s.downwind = !manoeuvres[k].tack;
      s.leg = leg;
      double t = 0;
      for (std::size_t i : *stretch) {
        const std::size_t j = timed[i];
        t += seconds[i];
        // The apparent angle as the chain takes it (the vane's offset, the heel's and the
        // upwash found taken off), the cups as they read.
        const double kn = log.knotsPerUnit, stw = log.boatSpeed[j] * kn;
        const qw_reading r{log.heading[j], 0.0, stw, log.heading[j], stw, log.apparentAngle[j],
                           log.apparentSpeed[j] * kn, log.heel[j], kNaN};
        s.apparentAngle.push_back(qw_solve_corrected(&with, &r).apparent_angle);
        s.apparentSpeed.push_back(log.apparentSpeed[j] * kn);
        s.boatSpeed.push_back(stw * factor);
      }
      s.time = t / static_cast<double>(stretch->size());
      sides.push_back(std::move(s));
    }
  }
  return sides;
}

Estimate BoatSpeedFactorFromWind(const std::vector<std::size_t>& subset,
                                 const std::vector<Manoeuvre>& manoeuvres,
                                 const std::vector<ManoeuvresFound::Stretches>& stretches,
                                 const DirectionOf& through, const qw_corrections& base,
                                 std::uint64_t seed) {
  constexpr double kFrom = 0.75, kTo = 1.30, kStep = 0.01, kNominal = 1.0;
  std::vector<double> grid;
  for (double v = kFrom; v <= kTo + kStep / 2; v += kStep) grid.push_back(v);
  std::vector<std::vector<double>> jumps(grid.size(), std::vector<double>(subset.size(), kNaN));
  for (std::size_t g = 0; g < grid.size(); ++g) {
    qw_corrections c = base;
    c.boat_speed_factor = grid[g];
    for (std::size_t k = 0; k < subset.size(); ++k) {
      double d[2], unused;
      through(stretches[subset[k]].before, &c, d[0], unused);
      through(stretches[subset[k]].after, &c, d[1], unused);
      jumps[g][k] = OffBowDegrees(d[1] - d[0]) * Sign(manoeuvres[subset[k]].apparentBefore);
    }
  }
  auto root = [&](const std::vector<std::size_t>& drawn) {
    double nearest = kNaN;
    double previous = kNaN;
    for (std::size_t g = 0; g < grid.size(); ++g) {
      double sum = 0;
      for (std::size_t k : drawn) sum += jumps[g][k];
      const double mean = sum / static_cast<double>(drawn.size());
      if (g > 0 && !std::isnan(previous) && !std::isnan(mean) &&
          ((previous <= 0) != (mean <= 0))) {
        const double at = grid[g - 1] + kStep * previous / (previous - mean);
        if (std::isnan(nearest) || std::fabs(at - kNominal) < std::fabs(nearest - kNominal)) {
          nearest = at;
        }
      }
      previous = mean;
    }
    return nearest;
  };
  std::vector<std::size_t> every(subset.size());
  for (std::size_t k = 0; k < every.size(); ++k) every[k] = k;
  const double value = subset.empty() ? kNaN : root(every);
  if (std::isnan(value)) return Estimate{};
  Draws again(seed);
  std::vector<double> roots;
  std::vector<std::size_t> drawn(subset.size());
  for (int b = 0; b < kBootstrap / 4; ++b) {
    for (std::size_t& k : drawn) k = again.Below(subset.size());
    const double r = root(drawn);
    if (!std::isnan(r)) roots.push_back(r);
  }
  double sd = roots.size() > 1 ? Sd(roots, 0.0) : kNaN;
  // A draw with no root at all is as far off as the grid: counted at its end.
  if (roots.size() < static_cast<std::size_t>(kBootstrap / 4)) sd = std::max(sd, kStep);
  return Estimate{true, value, sd, std::to_string(subset.size()) + " manoeuvres"};
}

qw_corrections CorrectionsOf(const CalibrationFound& found, double angleOffset, double cups) {
  qw_corrections c;
  qw_corrections_init(&c);
  c.angle_offset = angleOffset;
  c.speed_factor = cups;
  if (found.compassOffset.found) c.compass_offset = found.compassOffset.value;
  if (found.boatSpeedFactor.found) c.boat_speed_factor = found.boatSpeedFactor.value;
  if (found.leewayK.found) {
    c.leeway_k = found.leewayK.value;
    c.leeway_min_speed = kLeewayLeastSpeed;
  }
  return c;
}

void WindThrough(const CalibrationLog& log, const std::vector<std::size_t>& timed,
                 const std::vector<std::size_t>& stretch, const qw_corrections* corrections,
                 double& direction, double& speed) {
  Circular d;
  double sum = 0;
  for (std::size_t i : stretch) {
    const std::size_t j = timed[i];
    // In knots, as the chain's leeway takes them; the speed back in the log's unit.
    const double k = log.knotsPerUnit;
    const double stw = log.boatSpeed[j] * k;
    const qw_reading r{log.heading[j], 0.0, stw, log.heading[j], stw, log.apparentAngle[j],
                       log.apparentSpeed[j] * k, log.heel[j], kNaN};
    const qw_wind w = corrections != nullptr
                          ? qw_solve_corrected(corrections, &r).water
                          : qw_true_wind(r.heading, r.boat_speed, r.apparent_angle, r.apparent_speed);
    if (std::isnan(w.direction)) continue;
    d.Add(w.direction);
    sum += w.speed / k;
  }
  direction = d.n > 0 ? CompassDegrees(d.Mean()) : kNaN;
  speed = d.n > 0 ? sum / static_cast<double>(d.n) : kNaN;
}

Estimate AngleOffsetOf(const std::vector<Manoeuvre>& manoeuvres, std::uint64_t seed) {
  const std::size_t usable = manoeuvres.size();
  if (usable == 0) return Estimate{};
  std::vector<double> offsets;
  for (const Manoeuvre& x : manoeuvres) offsets.push_back(x.offset);
  Draws draws(seed);
  std::vector<double> boot;
  for (int b = 0; b < kBootstrap; ++b) {
    double sum = 0;
    for (std::size_t k = 0; k < usable; ++k) sum += offsets[draws.Below(usable)];
    boot.push_back(sum / static_cast<double>(usable));
  }
  return Estimate{true, Mean(offsets), Sd(boot, 0.0), std::to_string(usable) + " manoeuvres"};
}

std::vector<std::pair<double, Turn>> FindManoeuvres(const std::vector<double>& seconds,
                                                    const std::vector<double>& trueAngle,
                                                    double steady) {
  std::vector<double> t, a;
  std::vector<int> side;
  for (std::size_t i = 0; i < seconds.size() && i < trueAngle.size(); ++i) {
    if (std::isnan(seconds[i]) || std::isnan(trueAngle[i])) continue;
    t.push_back(seconds[i]);
    a.push_back(OffBowDegrees(trueAngle[i]));
    side.push_back(a.back() == 180.0 ? 0 : a.back() > 0 ? 1 : a.back() < 0 ? -1 : 0);
  }
  std::vector<std::pair<double, Turn>> found;
  const std::size_t n = t.size();
  // The log as runs of readings on one side (a reading dead ahead or dead astern, an angle
  // of exactly 0 or 180 as whole-degree logs give it, is on neither). A run shorter than
  // kFlicker between others is the noise of the vane as the bow or the stern passes through
  // the wind (at 10 Hz, with a degree of noise, the angle crosses it several times in one
  // turn): it is left out, and the runs either side of it made one.
  struct Run {
    int side;
    std::size_t first, last;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < n; ++i) {
    if (side[i] == 0) continue;
    if (runs.empty() || runs.back().side != side[i]) {
      runs.push_back({side[i], i, i});
    } else {
      runs.back().last = i;
    }
  }
  std::vector<Run> kept;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const bool inside = k > 0 && k + 1 < runs.size();
    if (inside && t[runs[k + 1].first] - t[runs[k].first] < kFlicker) continue;
    if (!kept.empty() && kept.back().side == runs[k].side) {
      kept.back().last = runs[k].last;
    } else {
      kept.push_back(runs[k]);
    }
  }
  double lastChange = n > 0 ? t[0] : 0.0;
  for (std::size_t k = 1; k < kept.size(); ++k) {
    const std::size_t before = kept[k - 1].last, i = kept[k].first;
    if (t[i] - t[before] > steady) {  // across a gap in the log: not seen, not a manoeuvre
      lastChange = t[i];
      continue;
    }
    const double after = (k + 1 < kept.size() ? t[kept[k + 1].first] : t[n - 1]) - t[i];
    if (t[i] - lastChange >= steady && after >= steady) {
      const bool ahead = std::fabs(a[i]) < 90 && std::fabs(a[before]) < 90;
      const bool astern = std::fabs(a[i]) > 90 && std::fabs(a[before]) > 90;
      found.emplace_back(t[i], ahead ? Turn::kTack : astern ? Turn::kGybe : Turn::kRounding);
    }
    lastChange = t[i];
  }
  return found;
}

ManoeuvresFound SelectManoeuvres(const std::vector<double>& seconds,
                                 const std::vector<double>& trueAngle,
                                 const std::vector<double>& heading,
                                 const std::vector<double>& apparentAngle,
                                 const std::vector<double>& boatKnots, double origin) {
  ManoeuvresFound found;
  const std::size_t n = seconds.size();
  const double span = kCalibrationTurn + kCalibrationWindow;
  std::map<std::string, std::size_t> leftOut;
  std::vector<std::string> reasons;  // in the order first met
  auto leave = [&](const char* reason) {
    if (leftOut[reason]++ == 0) reasons.emplace_back(reason);
  };
  const std::vector<std::pair<double, Turn>> turns = FindManoeuvres(seconds, trueAngle, span);
  for (std::size_t turnIndex = 0; turnIndex < turns.size(); ++turnIndex) {
    const auto& [at, turn] = turns[turnIndex];
    if (turn == Turn::kRounding) {
      leave(kRounding);
      continue;
    }
    bool tack = turn == Turn::kTack;
    ManoeuvresFound::Stretches s;
    const auto from = std::lower_bound(seconds.begin(), seconds.end(), at - span);
    for (std::size_t i = static_cast<std::size_t>(from - seconds.begin());
         i < n && seconds[i] <= at + span; ++i) {
      if (std::isnan(heading[i]) || std::isnan(apparentAngle[i]) || std::isnan(trueAngle[i])) continue;
      const double t = seconds[i];
      if (t >= at - span && t < at - kCalibrationTurn) s.before.push_back(i);
      if (t > at + kCalibrationTurn && t <= at + span) s.after.push_back(i);
    }
    const double least = kCalibrationWindow / 2;  // readings, at 1 Hz: half the stretch
    if (static_cast<double>(s.before.size()) < least || static_cast<double>(s.after.size()) < least) {
      leave("too little log around it");
      continue;
    }
    Circular hb, ha, ab, aa;
    for (std::size_t i : s.before) hb.Add(heading[i]), ab.Add(OffBowDegrees(apparentAngle[i]));
    for (std::size_t i : s.after) ha.Add(heading[i]), aa.Add(OffBowDegrees(apparentAngle[i]));
    const double wander = std::max(hb.Sd(), ha.Sd());
    if (wander > kWanderingHeadingSd) {
      leave("not steady before and after");
      continue;
    }
    {
      // A compass that stopped: the same heading through the whole turn.
      bool frozen = true;
      const double first = heading[s.before[0]];
      for (const auto* side : {&s.before, &s.after}) {
        for (std::size_t i : *side) frozen = frozen && heading[i] == first;
      }
      if (frozen) {
        leave(kFrozen);
        continue;
      }
      // Drifting head to wind, or motoring: not sailing either side.
      double stw[2] = {0, 0}, angle[2] = {0, 0};
      const std::vector<std::size_t>* sides[2] = {&s.before, &s.after};
      for (int k = 0; k < 2; ++k) {
        for (std::size_t i : *sides[k]) {
          stw[k] += boatKnots[i];
          angle[k] += std::fabs(trueAngle[i]);
        }
        stw[k] /= static_cast<double>(sides[k]->size());
        angle[k] /= static_cast<double>(sides[k]->size());
      }
      if (!(std::min(stw[0], stw[1]) >= kLeastSailing) ||
          std::min(angle[0], angle[1]) < kLeastSailingAngle) {
        leave(kNotSailing);
        continue;
      }
    }
    const double was = Sign(trueAngle[s.before[0]]);
    bool sides = was != 0.0;
    for (std::size_t i : s.before) sides = sides && Sign(trueAngle[i]) == was;
    for (std::size_t i : s.after) sides = sides && Sign(trueAngle[i]) == -was;
    if (!sides) {
      leave("the wind on both sides of the bow");
      continue;
    }
    // What it was is what the steady sailing either side says: a crossing of the bow that
    // ends on a run is a rounding, not a tack.
    Circular tb, ta;
    for (std::size_t i : s.before) tb.Add(trueAngle[i]);
    for (std::size_t i : s.after) ta.Add(trueAngle[i]);
    const bool ahead = std::fabs(tb.Mean()) < 90 && std::fabs(ta.Mean()) < 90;
    const bool astern = std::fabs(tb.Mean()) > 90 && std::fabs(ta.Mean()) > 90;
    if (!ahead && !astern) {
      leave(kRounding);
      continue;
    }
    tack = ahead;
    Manoeuvre x;
    x.time = at + origin;
    x.tack = tack;
    x.apparentBefore = ab.Mean();
    x.apparentAfter = aa.Mean();
    // A helmsman who sails the same true angle on both sides of the bow (or the stern)
    // sees apparent angles symmetric about the vane's offset.
    x.offset = tack ? (x.apparentBefore + x.apparentAfter) / 2.0
                        : (CompassDegrees(x.apparentBefore) + CompassDegrees(x.apparentAfter)) / 2.0 - 180.0;
    UpwashStretch reach = UpwashStretchOf(
        seconds, trueAngle, at, turnIndex > 0 ? turns[turnIndex - 1].first : kNaN,
        turnIndex + 1 < turns.size() ? turns[turnIndex + 1].first : kNaN, was, ahead);
    if (wander > kSteadyHeadingSd) {  // left out, but the upwash is fitted on it too
      leave("not steady before and after");
      found.wandering.push_back(x);
      found.wanderingStretches.push_back(std::move(s));
      found.wanderingReaches.push_back(std::move(reach));
      continue;
    }
    found.manoeuvres.push_back(x);
    found.stretches.push_back(std::move(s));
    found.reaches.push_back(std::move(reach));
  }
  for (const std::string& r : reasons) found.leftOut.emplace_back(r, leftOut[r]);
  return found;
}

void ReportJumps(const std::vector<ManoeuvresFound::Stretches>& stretches,
                 const std::vector<double>& trueAngle, const DirectionOf& through,
                 const qw_corrections& corrected, const qw_corrections& heldOutCorrected,
                 const std::size_t (&fittedOn)[2], CalibrationFound& out) {
  std::vector<std::pair<double, double>> heldRead, heldCorrected;
  std::vector<double> heldSides;
  // By kind: every one as read; those held out as read and corrected.
  std::vector<std::pair<double, double>> kindRead[2], kindHeld[2][2];
  std::vector<double> kindSides[2], kindHeldSides[2];
  for (std::size_t k = 0; k < out.manoeuvres.size() && k < stretches.size(); ++k) {
    Manoeuvre& x = out.manoeuvres[k];
    const std::vector<std::size_t>* sides[2] = {&stretches[k].before, &stretches[k].after};
    for (int s = 0; s < 2; ++s) {
      through(*sides[s], nullptr, x.direction[s], x.speed[s]);
      through(*sides[s], &corrected, x.correctedDirection[s], x.correctedSpeed[s]);
      Circular angle;
      for (std::size_t i : *sides[s]) angle.Add(trueAngle[i]);
      x.trueAngle[s] = angle.Mean();
    }
    const double side = Sign(x.apparentBefore);
    x.jump = OffBowDegrees(x.direction[1] - x.direction[0]) * side;
    x.correctedJump = OffBowDegrees(x.correctedDirection[1] - x.correctedDirection[0]) * side;
    const int kind = x.tack ? 0 : 1;
    kindRead[kind].emplace_back(x.direction[0], x.direction[1]);
    kindSides[kind].push_back(side);
    x.heldOut = k % 2 == 1;
    if (x.heldOut) {
      double d[2], unused;
      for (int s = 0; s < 2; ++s) through(*sides[s], &heldOutCorrected, d[s], unused);
      heldRead.emplace_back(x.direction[0], x.direction[1]);
      heldCorrected.emplace_back(d[0], d[1]);
      heldSides.push_back(side);
      kindHeld[kind][0].emplace_back(x.direction[0], x.direction[1]);
      kindHeld[kind][1].emplace_back(d[0], d[1]);
      kindHeldSides[kind].push_back(side);
    }
  }
  out.heldOut = heldRead.size();
  Jumps(heldRead, heldSides, out.jump[0], out.steadyJump[0], out.steadyError[0]);
  Jumps(heldCorrected, heldSides, out.jump[1], out.steadyJump[1], out.steadyError[1]);
  for (int kind = 0; kind < 2; ++kind) {
    CalibrationFound::KindJumps& j = out.kinds[kind];
    j.count = kindRead[kind].size();
    j.fittedOn = fittedOn[kind];
    j.heldOut = kindHeldSides[kind].size();
    double median;
    if (j.count > 0) Jumps(kindRead[kind], kindSides[kind], median, j.steady, j.error);
    for (int c = 0; c < 2; ++c) {
      j.heldSteady[c] = j.heldError[c] = kNaN;
      if (j.heldOut > 0) {
        Jumps(kindHeld[kind][c], kindHeldSides[kind], median, j.heldSteady[c], j.heldError[c]);
      }
    }
  }
}

bool ReadingsInOrder(const CalibrationLog& log, std::vector<std::size_t>& timed,
                     std::vector<std::string>& notes, std::string& why) {
  // Readings without a time have no place in the log's stretches; the rest are taken in
  // time order (a log's frames out of order are said, not mixed into the wrong stretch), and
  // a reading that is another's over again (its time and every value) once.
  timed.clear();
  std::size_t backward = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (std::isnan(log.time[i])) continue;
    if (!timed.empty() && log.time[i] < log.time[timed.back()]) ++backward;
    timed.push_back(i);
  }
  std::stable_sort(timed.begin(), timed.end(),
                   [&](std::size_t x, std::size_t y) { return log.time[x] < log.time[y]; });
  {
    auto key = [&](std::size_t i) {
      return std::make_tuple(log.time[i], log.heading[i], log.boatSpeed[i], log.apparentAngle[i],
                             log.apparentSpeed[i], log.course[i], log.groundSpeed[i]);
    };
    auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    auto equal = [&](std::size_t x, std::size_t y) {
      return same(log.time[x], log.time[y]) && same(log.heading[x], log.heading[y]) &&
             same(log.boatSpeed[x], log.boatSpeed[y]) &&
             same(log.apparentAngle[x], log.apparentAngle[y]) &&
             same(log.apparentSpeed[x], log.apparentSpeed[y]) &&
             same(log.course[x], log.course[y]) && same(log.groundSpeed[x], log.groundSpeed[y]);
    };
    // Within each time, the readings in the order of their values, to find the repeats.
    std::vector<std::size_t> byValue = timed;
    std::stable_sort(byValue.begin(), byValue.end(), [&](std::size_t x, std::size_t y) {
      auto kx = key(x), ky = key(y);
      // NaN sorts as the largest, so that equal readings lie side by side.
      auto less = [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); };
      if (std::get<0>(kx) != std::get<0>(ky)) return std::get<0>(kx) < std::get<0>(ky);
      const double ax[6] = {std::get<1>(kx), std::get<2>(kx), std::get<3>(kx), std::get<4>(kx),
                            std::get<5>(kx), std::get<6>(kx)};
      const double ay[6] = {std::get<1>(ky), std::get<2>(ky), std::get<3>(ky), std::get<4>(ky),
                            std::get<5>(ky), std::get<6>(ky)};
      for (int c = 0; c < 6; ++c) {
        if (less(ax[c], ay[c])) return true;
        if (less(ay[c], ax[c])) return false;
      }
      return false;
    });
    std::vector<bool> repeat(log.size(), false);
    std::size_t repeats = 0;
    for (std::size_t k = 1; k < byValue.size(); ++k) {
      if (equal(byValue[k], byValue[k - 1])) repeat[byValue[k]] = true, ++repeats;
    }
    if (repeats > 0 && 2 * repeats >= timed.size()) {
      why = std::to_string(repeats) + " of the " + std::to_string(timed.size()) +
            " readings are another's over again (the same time and values): the same log given "
            "twice? Give each log once";
      return false;
    }
    if (repeats > 0) {
      timed.erase(std::remove_if(timed.begin(), timed.end(), [&](std::size_t i) { return repeat[i]; }),
                  timed.end());
      notes.push_back(std::to_string(repeats) + " reading" + (repeats == 1 ? " was" : "s were") +
                          " another's over again (the same time and values): taken once");
    }
  }
  if (backward > 0) {
    notes.push_back(std::to_string(backward) + " reading" + (backward == 1 ? "" : "s") +
                        " came before the one before in time: the log is taken in time order");
  }
  return true;
}

bool Calibrate(const CalibrationLog& log, std::uint64_t seed, CalibrationFound& out,
               std::string& why) {
  out = CalibrationFound{};
  out.dated = log.dated;
  out.magnetic = log.magnetic;
  if (log.magnetic) {
    out.notes.push_back("the headings are magnetic and the log gives no variation: the directions "
                        "found are to magnetic north, and the compass offset from the GPS takes the "
                        "compass to true north (the variation here with the compass's own error)");
  }
  std::vector<std::size_t> timed;
  if (!ReadingsInOrder(log, timed, out.notes, why)) return false;
  const double origin = timed.empty() ? 0.0 : log.time[timed[0]];
  Motion m;
  std::vector<double> twa, heading, awa;
  MotionOf(log, timed, origin, m, twa, heading, awa);
  const double span = kCalibrationTurn + kCalibrationWindow;
  bool anyHeel = false;
  for (double x : m.heelOverSpeed2) anyHeel = anyHeel || !std::isnan(x);

  // The manoeuvres, with their steady stretches before and after.
  std::vector<double> boatKnots;
  for (std::size_t i : timed) boatKnots.push_back(log.boatSpeed[i] * log.knotsPerUnit);
  ManoeuvresFound selected = SelectManoeuvres(m.seconds, twa, heading, awa, boatKnots, origin);
  out.manoeuvres = std::move(selected.manoeuvres);
  out.leftOut = std::move(selected.leftOut);
  const std::vector<ManoeuvresFound::Stretches>& stretches = selected.stretches;
  // The upwash is fitted on the manoeuvres used and on those left out only for a heading that
  // wandered a little: these come after the others in `fitOn`, `fitStretches`, `reaches`.
  std::vector<Manoeuvre> fitOn = out.manoeuvres;
  fitOn.insert(fitOn.end(), selected.wandering.begin(), selected.wandering.end());
  std::vector<ManoeuvresFound::Stretches> fitStretches = stretches;
  fitStretches.insert(fitStretches.end(), selected.wanderingStretches.begin(),
                      selected.wanderingStretches.end());
  std::vector<UpwashStretch> reaches = selected.reaches;
  reaches.insert(reaches.end(), selected.wanderingReaches.begin(), selected.wanderingReaches.end());
  const std::size_t usable = out.manoeuvres.size();
  if (usable < kLeastManoeuvres) {
    std::string because;
    for (const auto& [reason, count] : out.leftOut) {
      because += (because.empty() ? "" : "; ") + std::to_string(count) + " " + reason;
    }
    why = std::to_string(usable) + " usable manoeuvres (tacks and gybes steady for " +
          Format("%.0f", span) + " s either side), " + std::to_string(kLeastManoeuvres) +
          " at least are needed (" + (because.empty() ? "none left out" : because) + ")";
    return false;
  }
  if (usable < kEnoughManoeuvres) {
    out.notes.push_back("only " + std::to_string(usable) +
                        " manoeuvres: the angle offset rests on few; " +
                        std::to_string(kEnoughManoeuvres) + " or more give a firmer one");
  }

  // The angle offset and its bootstrap over the manoeuvres.
  std::vector<double> offsets;
  for (const Manoeuvre& x : out.manoeuvres) offsets.push_back(x.offset);
  out.angleOffset = AngleOffsetOf(out.manoeuvres, seed);

  FitGpsStage(log, timed, m, anyHeel, out);

  // The cups' factor from the upwind legs' true wind speed against the downwind legs', on
  // the whole log and on the manoeuvres the held-out judgement is fitted on.
  auto cupsOf = [&](std::size_t every, const qw_corrections& with) {
    const double factor = out.boatSpeedFactor.found ? out.boatSpeedFactor.value : 1.0;
    return CupsFactorOf(
        CupsSidesOf(log, timed, m.seconds, out.manoeuvres, stretches, every, with, factor),
        seed + 4);
  };

  // Each manoeuvre as read and corrected; the jump judged on every other manoeuvre, with
  // the angle offset fitted on the rest (the GPS's estimates rest on the whole log, and
  // move the direction the same way before and after).
  double fitted = 0;
  std::size_t fittedOn = 0;
  for (std::size_t k = 0; k < usable; k += 2) fitted += offsets[k], ++fittedOn;
  // The cups' factor applied is found with the upwash table (below), and the table fitted
  // again with it.
  qw_corrections all = CorrectionsOf(out, out.angleOffset.value, 1.0);
  qw_corrections half = CorrectionsOf(out, fitted / static_cast<double>(fittedOn), 1.0);
  // The true wind over the water through a stretch: its mean direction and speed.
  auto through = [&](const std::vector<std::size_t>& stretch, const qw_corrections* c,
                     double& direction, double& speed) {
    WindThrough(log, timed, stretch, c, direction, speed);
  };
  std::vector<std::size_t> everyOne(usable), tacks;
  for (std::size_t k = 0; k < usable; ++k) {
    everyOne[k] = k;
    if (out.manoeuvres[k].tack) tacks.push_back(k);
  }
  // The factor from the wind: the rest of what was found, and the factor that zeroes the jump.
  {
    const Estimate z = BoatSpeedFactorFromWind(everyOne, out.manoeuvres, stretches, through, all,
                                               seed + 1);
    if (z.found) {
      out.boatSpeedFactorFromWind = z;
    } else {
      out.notes.push_back("no boat speed factor from 0.75 to 1.3 takes the jump on tacks away: "
                          "no cross-check of the factor from the wind");
    }
  }
  // The upwash that takes the steady jump away: the tacks give the upwind part, the gybes
  // the downwind part, each from kLeastOfAKind of the kind, by band of true wind speed where
  // the kind has kLeastPerBand in two bands or more, pooled otherwise. What the table takes
  // away is what turns the wind the same way on every tack, whatever its cause: an upwash,
  // cups reading light or heavy, a mast's twist, a leeway not in the chain (without heel),
  // and without the GPS's factor a log's error too.
  std::vector<std::size_t> even;  // those the angle offset of the held-out judgement rests on
  for (std::size_t k = 0; k < usable; k += 2) even.push_back(k);
  // The table's: with the wandering ones (the held-out judgement's table without them, on
  // the manoeuvres used alone, as its angle offset is).
  std::vector<std::size_t> everyFit(fitOn.size());
  for (std::size_t k = 0; k < fitOn.size(); ++k) everyFit[k] = k;
  UpwashTable table, halfTable;
  qw_corrections withUpwash, halfWithUpwash;
  auto fitTables = [&]() {
    std::vector<double> tws(fitOn.size(), kNaN);  // knots, with the rest of what was found
    for (std::size_t k = 0; k < fitOn.size(); ++k) {
      double d, before, after;
      through(fitStretches[k].before, &all, d, before);
      through(fitStretches[k].after, &all, d, after);
      tws[k] = (before + after) / 2.0 * log.knotsPerUnit;
    }
    out.offsetSlope = OffsetSlopeOf(out.manoeuvres, tws, seed + 5);
    double sum = 0;
    std::size_t speeds = 0;
    for (double v : tws) {
      if (!std::isnan(v)) sum += v, ++speeds;
    }
    out.offsetSpeed = speeds > 0 ? sum / static_cast<double>(speeds) : kNaN;
    // Each manoeuvre's signed jump with a table, over the longer stretches (UpwashStretchOf).
    auto jumpsOver = [&](const qw_corrections& base) -> JumpsOfTable {
      return [&, base](const std::vector<std::size_t>& subset, const UpwashTable& t) {
        qw_corrections c = base;
        t.Apply(c);
        std::vector<double> jumps;
        for (std::size_t k : subset) {
          double d[2], unused;
          through(reaches[k].before, &c, d[0], unused);
          through(reaches[k].after, &c, d[1], unused);
          jumps.push_back(OffBowDegrees(d[1] - d[0]) * Sign(fitOn[k].apparentBefore));
        }
        return jumps;
      };
    };
    table = FitUpwash(everyFit, fitOn, tws, jumpsOver(all), seed + 2);
    halfTable = FitUpwash(even, fitOn, tws, jumpsOver(half), seed + 3);
    withUpwash = all, halfWithUpwash = half;
    table.Apply(withUpwash);
    halfTable.Apply(halfWithUpwash);
  };
  fitTables();
  // The cups' factor from the upwind legs' true wind speed against the downwind legs', with
  // the upwash found taken off the angles (an upwash of 5 degrees moves the true wind speed
  // upwind by about 3 %); where it is told closely enough, applied and the table fitted
  // again with it (on the manoeuvres the held-out judgement is fitted on, their own).
  out.cupsFactor = cupsOf(1, withUpwash);
  out.cupsApplied = out.cupsFactor.found && out.cupsFactor.sd <= kCupsUseful;
  if (out.cupsApplied) {
    const Estimate e = cupsOf(2, halfWithUpwash);
    all.speed_factor = out.cupsFactor.value;
    if (e.found && e.sd <= kCupsUseful) half.speed_factor = e.value;
    fitTables();
  }
  if (table.Found()) {
    for (std::size_t k = usable; k < fitOn.size(); ++k) {
      const int kind = fitOn[k].tack ? 0 : 1;
      out.wandering += table.column[kind] >= 0 ? 1 : 0;
    }
    out.upwashAngles = table.angles;
    out.upwashAngle = table.tackAngle;
    out.gybeAngle = table.gybeAngle;
    out.tacksByBand = table.byBand[0];
    out.gybesByBand = table.byBand[1];
    for (std::size_t r = 0; r < table.speeds.size(); ++r) {
      CalibrationFound::Upwash row;
      row.speed = table.speeds[r];
      for (int kind = 0; kind < 2; ++kind) {
        const int c = table.column[kind];
        if (c < 0) continue;
        const std::size_t cell = r * table.angles.size() + static_cast<std::size_t>(c);
        (kind == 0 ? row.value : row.downwind) =
            Estimate{true, table.cells[cell], table.sds[cell], std::to_string(table.restsOn[cell])};
      }
      out.upwash.push_back(row);
    }
    if (!out.boatSpeedFactor.found) {
      out.notes.push_back("the upwash table takes the log's error with the rest (no boat speed "
                          "factor from the GPS to tell them apart)");
    }
  }
  if (out.offsetSlope.found && OffsetSlopeShown(out.offsetSlope)) {
    out.notes.push_back(OffsetSlopeWords(out.offsetSlope, out.offsetSpeed));
  }
  for (int kind = 0; kind < 2; ++kind) {
    const char* what = kind == 0 ? "tacks" : "gybes";
    if (table.used[kind] == 0 && table.seen[kind] > 0) {
      out.notes.push_back("only " + std::to_string(table.seen[kind]) + " " + what + ": " +
                          std::to_string(kLeastOfAKind) + " at least are needed for the " +
                          (kind == 0 ? "upwind" : "downwind") + " part of the upwash table");
    } else if (table.used[kind] > 0 && !table.byBand[kind]) {
      out.notes.push_back(std::string("the ") + (kind == 0 ? "upwind" : "downwind") +
                          " upwash is pooled over every wind speed: fewer than " +
                          std::to_string(kLeastPerBand) + " " + what + " in two bands of " +
                          Format("%.0f", kUpwashBand) + " kn of true wind speed");
    }
  }

  const std::size_t tableFittedOn[2] = {halfTable.used[0], halfTable.used[1]};
  ReportJumps(stretches, twa, through, withUpwash, halfWithUpwash, tableFittedOn, out);
  return true;
}

std::string CalibrationFound::Toml(const std::string& source) const {
  std::size_t left = 0;
  for (const auto& [reason, count] : leftOut) left += count;
  std::string out = "# Found from " + source + ": " + std::to_string(manoeuvres.size()) +
                    " manoeuvres used" + (leftOut.empty() ? "" : ", " + std::to_string(left) + " left out") +
                    ".\n";
  // What a sailor runs it for, first: how far the true direction jumps on every tack and
  // gybe, and what is left of it with these corrections on those held out.
  for (int kind = 0; kind < 2; ++kind) {
    const KindJumps& j = kinds[kind];
    if (j.count == 0) continue;
    const char* one = kind == 0 ? "tack" : "gybe";
    const std::string many = std::string(one) + "s";
    std::string line = "The true direction jumped " + Format("%.1f", std::fabs(j.steady)) +
                       " degrees on every " + one + " (steady part, over " +
                       std::to_string(j.count) + " " + (j.count == 1 ? one : many.c_str()) + ")";
    if (j.heldOut >= 2 && j.fittedOn == 0) {
      line += "; the " + std::to_string(j.count - j.heldOut) + " " + many +
              " not held out are too few to fit on, so the corrections are not judged on them.";
    } else if (j.heldOut >= 2 && !std::isnan(j.heldSteady[1])) {
      line += "; with these corrections " + Format("%.1f", std::fabs(j.heldSteady[1])) +
              " on the " + std::to_string(j.heldOut) + " " + many + " held out (" + Format("%.1f", std::fabs(j.heldSteady[0])) +
              " as read there).";
    } else {
      line += "; too few " + many + " held out to judge the corrections on.";
    }
    out += Commented(line);
  }
  out += "# The true direction's jump through a manoeuvre, on the " + std::to_string(heldOut) +
         " not used to fit the angle offset,\n# as the instruments read and corrected: median " +
         Format("%.1f", jump[0]) + " and " + Format("%.1f", jump[1]) +
         " degrees; its steady part\n# (signed by the side the wind was on before) " +
         Format("%+.1f", steadyJump[0]) + " +- " + Format("%.1f", steadyError[0]) + " and " +
         Format("%+.1f", steadyJump[1]) + " +- " + Format("%.1f", steadyError[1]) + " degrees.\n";
  if (magnetic) {
    out += "# The headings were magnetic, with no variation: the directions below are to magnetic\n"
           "# north, and [heading] offset takes the compass to the GPS's true north (the variation\n"
           "# here with the compass's own error): apply it with a variation of 0.\n";
  }
  auto line = [](const CalibrationKey& key, const Estimate& e, const char* unit, const char* format) {
    return NameOf(key) + Format(format, e.value) + "   # +- " + Format(format, e.sd) +
           unit + " (one standard deviation), from " + e.restsOn + "\n";
  };
  const CalibrationKey& angleKey = KeyOf(&Calibration::angleOffset);
  if (angleOffset.found) out += SectionOf(angleKey) + line(angleKey, angleOffset, " degrees", "%.1f");
  if (angleOffset.found && OffsetSlopeShown(offsetSlope)) {
    std::string words = OffsetSlopeWords(offsetSlope, offsetSpeed);
    words[0] = 'T';
    out += Commented(words + ".");
  }
  if (cupsApplied) {
    out += line(KeyOf(&Calibration::speedFactor), cupsFactor, "", "%.3f") +
           "# (the cups' factor that makes the true wind speed the same upwind and downwind)\n";
  } else if (cupsFactor.found) {
    out += Commented("The cups' factor that would make the true wind speed the same upwind and "
                     "downwind, " + Format("%.3f", cupsFactor.value) + " +- " +
                     Format("%.3f", cupsFactor.sd) + " from " + cupsFactor.restsOn +
                     ", is too uncertain to apply (its deviation over " +
                     Format("%.2f", kCupsUseful) + ").");
  }
  const CalibrationKey& compassKey = KeyOf(&Calibration::compassOffset);
  const CalibrationKey& logKey = KeyOf(&Calibration::boatSpeedFactor);
  if (compassOffset.found) out += SectionOf(compassKey) + line(compassKey, compassOffset, " degrees", "%.1f");
  if (boatSpeedFactor.found) out += SectionOf(logKey) + line(logKey, boatSpeedFactor, "", "%.3f");
  if (boatSpeedFactorFromWind.found) {
    out += "# The factor from the wind instead (the one that takes the steady jump on tacks away):\n# " +
           Format("%.3f", boatSpeedFactorFromWind.value) + " +- " +
           Format("%.3f", boatSpeedFactorFromWind.sd) + ", from " + boatSpeedFactorFromWind.restsOn +
           "; where the two differ, something else turns the\n# wind on tacks (a leeway, an upwash).\n";
  }
  if (!upwash.empty()) {
    std::string speeds, angles, table;
    for (std::size_t i = 0; i < upwashAngles.size(); ++i) {
      angles += (i == 0 ? "" : ", ") + Format("%.0f", upwashAngles[i]);
    }
    for (std::size_t i = 0; i < upwash.size(); ++i) {
      const char* comma = i == 0 ? "" : ", ";
      speeds += comma + Format("%.0f", upwash[i].speed);
      std::string row;
      for (double a : upwashAngles) {
        const Estimate& e = upwash[i].value.found && a == upwashAngle ? upwash[i].value
                            : upwash[i].downwind.found && a == gybeAngle ? upwash[i].downwind
                                                                         : Estimate{};
        row += (row.empty() ? "" : ", ") + Format("%.1f", e.found ? e.value : 0.0);
      }
      table += comma + ("[" + row + "]");
    }
    out += SectionOf(KeyOf(&Calibration::upwash)) + "# What takes the steady jump away, in degrees off the apparent angle: the tacks "
           "give the\n# upwind column, the gybes the downwind one; none head to wind and dead "
           "downwind.\n";
    for (int kind = 0; kind < 2; ++kind) {
      const bool tacks = kind == 0;
      const Estimate& first = tacks ? upwash[0].value : upwash[0].downwind;
      if (!first.found) {
        out += std::string("# ") + (tacks ? "Upwind" : "Downwind") + ": none found (fewer than " +
               std::to_string(kLeastOfAKind) + (tacks ? " tacks" : " gybes") + ").\n";
        continue;
      }
      const bool banded = tacks ? tacksByBand : gybesByBand;
      std::string text = std::string(tacks ? "Upwind, at " : "Downwind, at ") +
             Format("%.0f", tacks ? upwashAngle : gybeAngle) + " degrees apparent, " +
             (banded ? "by band of true wind speed" : "pooled over every wind speed") + ": ";
      for (std::size_t i = 0; i < upwash.size(); ++i) {
        const Estimate& e = tacks ? upwash[i].value : upwash[i].downwind;
        if (banded || i == 0) {
          text += (i == 0 ? "" : "; ") + (banded ? Format("%.0f kn ", upwash[i].speed) : std::string()) +
                 Format("%+.1f", e.value) + " +- " + Format("%.1f", e.sd) + " from " + e.restsOn +
                 (tacks ? " tacks" : " gybes");
        }
      }
      out += Commented(text + " (one standard deviation).");
    }
    if (wandering > 0) {
      out += Commented("Of these, " + std::to_string(wandering) + " left out of the rest as not "
                       "steady: their heading wandered a little (no more than " +
                       Format("%.0f", kWanderingHeadingSd) + " degrees in the half minute either "
                       "side), which the jump does not mind.");
    }
    const bool tacks = upwash[0].value.found, gybes = upwash[0].downwind.found;
    const char* columns = tacks && gybes ? "the tacks', the gybes'"
                          : tacks        ? "the tacks', and none at the beam"
                          : upwashAngles.size() > 1 ? "none at the beam, and the gybes'"
                                                    : "the gybes'";
    out += NameOf(KeyOf(&Calibration::upwashSpeeds)) + "[" + speeds + "]   # knots of true wind: a row each\n" +
           NameOf(KeyOf(&Calibration::upwashAngles)) + "[" + angles + "]   # apparent angles: " + columns +
           "\n" + NameOf(KeyOf(&Calibration::upwash)) + "[" + table + "]\n";
  }
  if (leewayK.found) {
    const CalibrationKey& leewayKey = KeyOf(&Calibration::leewayK);
    out += SectionOf(leewayKey) + line(leewayKey, leewayK, "", "%.1f") +
           NameOf(KeyOf(&Calibration::leewayMinSpeed)) +
           Format("%.0f", kLeewayLeastSpeed) + "   # knots: the slowest it was fitted on\n";
  }
  out += "\n# The manoeuvres: the true wind over the water before and after, direction and speed,\n"
         "# as read and corrected (* not used to fit the angle offset); then the true wind angle\n"
         "# before and after as read, and the direction's jump (signed by the side the wind was\n"
         "# on before) as read and corrected:\n";
  char text[200];
  for (const Manoeuvre& m : manoeuvres) {
    std::snprintf(text, sizeof text,
                  "#   %s  %s %s  %5.1f %5.2f -> %5.1f %5.2f   %5.1f %5.2f -> %5.1f %5.2f   %4.0f -> %4.0f  %+5.1f %+5.1f\n",
                  When(m.time, dated).c_str(), m.tack ? "tack" : "gybe", m.heldOut ? "*" : " ",
                  m.direction[0], m.speed[0], m.direction[1], m.speed[1], m.correctedDirection[0],
                  m.correctedSpeed[0], m.correctedDirection[1], m.correctedSpeed[1],
                  m.trueAngle[0], m.trueAngle[1], m.jump, m.correctedJump);
    out += text;
  }
  return out;
}

}  // namespace qw
