// Calibration from the boat's own log: the vane's angle offset from the symmetry of the
// apparent wind across tacks and gybes, and, with a GPS, the boat speed factor and the
// compass offset, each with a standard deviation from the data and what it rests on. The
// manoeuvres are listed with the true wind before and after them, as read and corrected,
// and the corrections are judged on the manoeuvres not used to fit them. Plain C++, no I/O:
// the faces read the log into a CalibrationLog and print what is found.
#ifndef QUELVARWINDSPEED_SRC_CALIBRATE_CALIBRATE_H
#define QUELVARWINDSPEED_SRC_CALIBRATE_CALIBRATE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quelvarwind.h"

namespace qw {

// Seconds: the steady sailing taken before and after a manoeuvre, and the turn between
// them, left out.
inline constexpr double kCalibrationWindow = 30.0;
inline constexpr double kCalibrationTurn = 10.0;
inline constexpr std::size_t kLeastManoeuvres = 4;    // below this nothing is estimated
inline constexpr std::size_t kEnoughManoeuvres = 30;  // below this the result is said to rest on few
// The upwash that takes the steady jump away: found from 4 manoeuvres of a kind (tacks for
// the upwind part, gybes for the downwind part), by band of true wind speed where two bands
// or more have 8 of the kind each, pooled over the bands otherwise.
inline constexpr std::size_t kLeastOfAKind = 4;
inline constexpr std::size_t kLeastPerBand = 8;
inline constexpr double kUpwashBand = 4.0;              // knots of true wind speed a row spans

// The log as its readings, in time order: times in seconds (any origin), heading true in
// degrees, the speeds in one unit; NaN where a reading had no value.
inline constexpr double kLeewayLeastSpeed = 2.0;  // knots: the leeway is fitted at this or more
struct CalibrationLog {
  bool dated = true;  // times are seconds since 1970 (UTC), else since midnight
  // The headings are a magnetic compass's and the log gives no variation: the jumps and the
  // GPS fit need none (a whole log turned by the variation jumps as it did), but the
  // directions are then magnetic and the compass offset found takes in the variation.
  bool magnetic = false;
  double knotsPerUnit = 1.0;  // the speeds' unit, for what is said in knots
  std::vector<double> time, heading, boatSpeed, apparentAngle, apparentSpeed, course,
      groundSpeed, heel;  // heel in degrees, positive with the starboard rail down
  void Add(double t, double h, double stw, double awa, double aws, double cog, double sog,
           double heelDegrees) {
    time.push_back(t);
    heading.push_back(h);
    boatSpeed.push_back(stw);
    apparentAngle.push_back(awa);
    apparentSpeed.push_back(aws);
    course.push_back(cog);
    groundSpeed.push_back(sog);
    heel.push_back(heelDegrees);
  }
  std::size_t size() const { return time.size(); }
};

// The tacks and gybes of a log: where the true wind angle (degrees off the bow) crosses the
// bow (a tack) or the stern (a gybe), having been on the old side for `steady` seconds and
// staying on the new one as long; a change of side across a gap longer than that is not
// one. A crossing from ahead of the beam to abaft it on the other side (or back), as in a
// mark rounding, is neither: it is given as kRounding, for the count of those left out.
enum class Turn { kTack, kGybe, kRounding };
std::vector<std::pair<double, Turn>> FindManoeuvres(const std::vector<double>& seconds,
                                                    const std::vector<double>& trueAngle,
                                                    double steady);

struct Estimate {
  bool found = false;
  double value = 0, sd = 0;
  std::string restsOn;  // "14 manoeuvres", "90 minutes of GPS over 22 legs"
};

struct Manoeuvre {
  double time = 0;
  bool tack = true;
  double apparentBefore = 0, apparentAfter = 0;  // mean apparent angles, degrees off the bow
  double offset = 0;                             // the vane's offset it shows
  // The true wind over the water before and after, as read and with the corrections found.
  double direction[2] = {0, 0}, speed[2] = {0, 0};
  double correctedDirection[2] = {0, 0}, correctedSpeed[2] = {0, 0};
  bool heldOut = false;  // not used to fit the angle offset the jump is judged with
  double trueAngle[2] = {0, 0};  // the true wind angle before and after, as read (off the bow)
  // The direction's jump through it, signed by the side the wind was on before, as read and
  // with the corrections found (from the whole log).
  double jump = 0, correctedJump = 0;
};

struct CalibrationFound {
  Estimate angleOffset, boatSpeedFactor, compassOffset;
  Estimate leewayK;  // with heel in the log: leeway = k heel / STW^2 (degrees, knots)
  // The cups' speed factor the upwind legs' true wind speed against the downwind legs' shows,
  // and whether it is applied and written (its deviation kCupsUseful or less).
  Estimate cupsFactor;
  bool cupsApplied = false;
  // The factor that takes the steady jump on tacks away, as a cross-check of the GPS's: the
  // jump is also the leeway's and the upwash's, so a difference says one is left.
  Estimate boatSpeedFactorFromWind;
  // The upwash (degrees taken off the apparent angle) that takes the steady jump away: a row
  // per band of true wind speed (one, pooled, where no kind has enough in two bands), the
  // tacks' value at their mean apparent angle and the gybes' at theirs, each found where the
  // log has kLeastOfAKind of the kind.
  struct Upwash {
    double speed;  // the band's middle, knots (the pooled row: the manoeuvres' mean)
    Estimate value;     // the tacks': rests on the tacks it pins, a count
    Estimate downwind;  // the gybes': rests on the gybes it pins, a count
  };
  std::vector<Upwash> upwash;
  double upwashAngle = 0;  // the tacks' mean apparent angle: the table's upwind column
  double gybeAngle = 0;    // the gybes' mean apparent angle: its downwind column
  bool tacksByBand = false, gybesByBand = false;  // else pooled over the bands
  std::size_t wandering = 0;  // of the manoeuvres left out as not steady, those it rests on too
  std::vector<double> upwashAngles;  // the table's columns as written
  bool current = false;
  double currentSpeed = 0, currentToward = 0;  // the steady current the GPS fit found
  std::vector<Manoeuvre> manoeuvres;
  std::vector<std::pair<std::string, std::size_t>> leftOut;  // why, how many
  std::vector<std::string> notes;
  // The true direction's jump through the held-out manoeuvres, as read [0] and corrected
  // [1]: its median size; its steady part (the mean of the jumps signed by the side the
  // wind was on before) and that mean's standard error. Degrees.
  std::size_t heldOut = 0;
  double jump[2] = {0, 0}, steadyJump[2] = {0, 0}, steadyError[2] = {0, 0};
  // The same by kind, tacks [0] and gybes [1]: how many, the steady part of the jump over
  // them all as read (and its standard error), and over those held out as read [0] and
  // corrected [1] (and their standard errors); NaN where there are too few.
  struct KindJumps {
    std::size_t count = 0, heldOut = 0;
    double steady = 0, error = 0;
    double heldSteady[2] = {0, 0}, heldError[2] = {0, 0};
    std::size_t fittedOn = 0;  // of the kind not held out, that its part of the table was fitted on
  };
  KindJumps kinds[2];

  // The vane's offset's change with the true wind speed (degrees a knot, OffsetSlopeOf), and
  // the manoeuvres' mean true wind speed it is about; said where beyond three deviations.
  Estimate offsetSlope;
  double offsetSpeed = 0;

  bool dated = true;  // as the log's times were
  bool magnetic = false;  // as the log's headings were

  // The calibration file of the correction chain: each value with its deviation and what
  // it rests on as a comment, a head saying how much the corrections help, and the
  // manoeuvres listed at the end.
  std::string Toml(const std::string& source) const;
};

// The estimator's stages, each on its own (Calibrate puts them together):

// The angle offset from the manoeuvres' own (the mean of the offsets each shows), its
// deviation by a bootstrap over them with `seed`'s draws; not found for none.
Estimate AngleOffsetOf(const std::vector<Manoeuvre>& manoeuvres, std::uint64_t seed);

// How the vane's offset changes with the true wind speed: the least-squares slope of the
// offset each manoeuvre shows against its true wind speed (`tws`, knots; NaN left out),
// degrees a knot, its deviation by a bootstrap over the manoeuvres (`seed`), widened for few.
// A vane that is turned one way on both tacks as the rig is loaded (a mast that twists, a
// vane mount that gives) reads an offset that grows with the wind; the correction chain has
// one angle offset, so what this finds is said, not applied. A port/starboard asymmetry that
// does not change with the wind is an angle offset and an upwash exactly (a vane reading a
// degrees more on starboard and b on port is an offset of (a + b) / 2 and a widening of
// (a - b) / 2), and those the chain applies. Not found for fewer than kLeastManoeuvres with
// a speed, or where their speeds do not spread.
Estimate OffsetSlopeOf(const std::vector<Manoeuvre>& manoeuvres, const std::vector<double>& tws,
                       std::uint64_t seed);

// The GPS fit with its lag (the course and speed over ground taken as 0 to 3 seconds behind
// the heading or 1 or 2 ahead, the one whose fit leaves least): the boat speed factor, the
// compass offset, the current and, with heel, the leeway coefficient, each with its
// deviation (a jackknife over the legs), into `out`, and what it could not do in its notes.
// The readings are taken in time order; the side of the wind each leg is on from the true
// wind as read.
void FitGpsOf(const CalibrationLog& log, CalibrationFound& out);

// The corrections the rest of what was found gives (the compass offset, the log's factor,
// the leeway coefficient, each where found) with the vane's `angleOffset` and the cups'
// factor `cups`; no upwash table.
qw_corrections CorrectionsOf(const CalibrationFound& found, double angleOffset, double cups);

// The true wind over the water through a stretch of the log (`stretch`: indices into
// `timed`, which are indices into the log), as the chain gives it with `corrections` (as
// read with nullptr): its mean direction (degrees, the circular mean) and speed (the log's
// unit; the chain's leeway takes knots), NaN both where no reading in it gives a wind.
void WindThrough(const CalibrationLog& log, const std::vector<std::size_t>& timed,
                 const std::vector<std::size_t>& stretch, const qw_corrections* corrections,
                 double& direction, double& speed);

// The jumps of the direction through manoeuvres, (before, after) each, signed by the side
// the wind was on before (`sides`, +1 or -1): their median size, their mean (the steady
// part) and its standard error (NaN for fewer than two).
void SteadyJumps(const std::vector<std::pair<double, double>>& directions,
                 const std::vector<double>& sides, double& median, double& mean, double& error);

// The cups' speed factor. Upwind the apparent wind is the true wind and the boat's speed
// added, downwind the true wind less it: cups reading k times the wind give a true wind
// speed that differs between upwind and downwind legs sailed in the same wind unless k is
// 1. A steady stretch of sailing either side of a manoeuvre, as the factor is found on:
struct CupsSide {
  double time = 0;  // seconds, its middle
  bool downwind = false;
  std::size_t leg = 0;  // the stretches of one leg (manoeuvres of a kind in a row) are drawn together
  // Each reading's apparent angle (the vane's offset taken off), apparent speed and speed
  // through the water (the log's factor applied), degrees and knots.
  std::vector<double> apparentAngle, apparentSpeed, boatSpeed;
};
inline constexpr double kCupsUseful = 0.05;  // the cups' factor is applied with this deviation or less (a twentieth of the wind)
// The factor that makes the true wind speed the same upwind and downwind (the logarithm of
// each stretch's mean speed fitted with a level, a drift in time and a step downwind; the
// factor the step is none at), its deviation by a bootstrap over the legs (`seed`), widened
// for few. Not found without 2 legs each way and kLeastOfAKind stretches' manoeuvres each way.
Estimate CupsFactorOf(const std::vector<CupsSide>& sides, std::uint64_t seed);

// The readings the upwash is fitted on around a manoeuvre whose wind crossed the bow or
// the stern at `at` (seconds): the sailing either side from kCalibrationTurn seconds off
// the crossing, kUpwashReach seconds of it before and kUpwashReachAfter after where the log
// has them, but no further than half way to the crossing before (`previous`) or after
// (`next`, NaN where there is none), than a gap in the log of more than kUpwashGap seconds,
// or than the first reading with the wind on the other side of the bow or of the beam from
// the side's own (`side`: the sign of the true wind angle before, off the bow; `ahead`:
// whether it was ahead of the beam). Readings without a true wind angle are passed over.
// More of a leg's steady sailing holds more of the gusts than the kCalibrationWindow
// seconds next to the turn, so the jump it gives scatters less from one manoeuvre to the
// next. After the turn the boat is still gathering way, and what turns the wind with its
// speed (the cups' error, the leeway) turns it otherwise then: the stretch after reaches
// less far, so as not to weigh that part of the jump less than the seconds next to the
// turn do.
inline constexpr double kUpwashReach = 70.0;
inline constexpr double kUpwashReachAfter = 45.0;
inline constexpr double kUpwashGap = 5.0;
struct UpwashStretch {
  std::vector<std::size_t> before, after;  // indices into `seconds`, in time order
};
UpwashStretch UpwashStretchOf(const std::vector<double>& seconds,
                              const std::vector<double>& trueAngle, double at, double previous,
                              double next, double side, bool ahead);

// The upwash table being fitted: rows by true wind speed, a column at the tacks' mean
// apparent angle and one at the gybes'; the value of each cell, its deviation, and how many
// manoeuvres it rests on.
struct UpwashTable {
  std::vector<double> speeds, angles, cells, sds;
  std::vector<std::size_t> restsOn;
  int column[2] = {-1, -1};  // the tacks' and the gybes' columns, -1 where not found
  double tackAngle = 0, gybeAngle = 0;
  bool byBand[2] = {false, false};
  std::size_t used[2] = {0, 0}, seen[2] = {0, 0};  // manoeuvres of each kind fitted, and seen
  bool Found() const { return column[0] >= 0 || column[1] >= 0; }
  // Into corrections, pointing at this table's own arrays.
  void Apply(qw_corrections& c) const {
    if (!Found()) return;
    c.upwash_speeds = speeds.data();
    c.n_upwash_speeds = speeds.size();
    c.upwash_angles = angles.data();
    c.n_upwash_angles = angles.size();
    c.upwash = cells.data();
  }
};

// Each member's signed jump through the chain with a table (members: indices into the
// manoeuvres).
using JumpsOfTable =
    std::function<std::vector<double>(const std::vector<std::size_t>&, const UpwashTable&)>;

// The upwash table that takes the steady jump away over the manoeuvres `subset` (indices
// into `manoeuvres`; `tws` the true wind speed of each, knots): from kLeastOfAKind of a kind,
// tacks for the upwind column and gybes for the downwind one, by band or pooled; each value
// the one that makes its manoeuvres' mean jump (as `jumpsOf` gives it) none, its deviation
// by a bootstrap over them (`seed`), widened by Student's t for few. Not Found() where no
// kind has enough.
UpwashTable FitUpwash(const std::vector<std::size_t>& subset, const std::vector<Manoeuvre>& manoeuvres,
                      const std::vector<double>& tws, const JumpsOfTable& jumpsOf,
                      std::uint64_t seed);

// The log's readings that have a time, in time order (`timed`: indices into the log; the
// order of readings at one time kept), each that is another's over again (its time and every
// value) taken once; what was done said in `notes`. False with why where half the readings
// or more are repeats (the same log given twice).
bool ReadingsInOrder(const CalibrationLog& log, std::vector<std::size_t>& timed,
                     std::vector<std::string>& notes, std::string& why);

// The usable tacks and gybes of a log's readings in time order (seconds from `origin`; the
// true wind angle, heading and apparent angle as read, degrees; the speed through the
// water in knots; NaN where a reading has none): each found by FindManoeuvres and kept
// where kCalibrationWindow seconds either side of its turn are steady sailing on one side
// of the wind (enough readings, the heading steady, the compass not stuck, sailing at 1 kn
// and 20 degrees off the wind or more, ahead of the beam both sides or abaft it both), its
// steady stretches (indices into the readings) and the longer ones the upwash is fitted on
// (UpwashStretchOf); the others counted by why they were left out, in the order first met.
struct ManoeuvresFound {
  struct Stretches {
    std::vector<std::size_t> before, after;
  };
  std::vector<Manoeuvre> manoeuvres;  // their time (origin added), kind, apparent angles, offset
  std::vector<Stretches> stretches;
  std::vector<UpwashStretch> reaches;
  std::vector<std::pair<std::string, std::size_t>> leftOut;
  // Of those left out as not steady, the ones whose heading wandered no more than the upwash
  // allows (its fit takes them too): each as the ones kept.
  std::vector<Manoeuvre> wandering;
  std::vector<Stretches> wanderingStretches;
  std::vector<UpwashStretch> wanderingReaches;
};
ManoeuvresFound SelectManoeuvres(const std::vector<double>& seconds,
                                 const std::vector<double>& trueAngle,
                                 const std::vector<double>& heading,
                                 const std::vector<double>& apparentAngle,
                                 const std::vector<double>& boatKnots, double origin);

// The steady stretches either side of every `every`-th manoeuvre (the first, then each
// `every` on; `stretches` are the manoeuvres': indices into `timed` and `seconds`, the
// readings in time order, `timed` holding their indices into the log) as the cups' factor
// is found on them: the stretch's middle time, whether downwind (a gybe's), its leg
// (counted over every manoeuvre: a new one where the kind changes), and each reading's
// apparent angle as the chain takes it with `with`, the cups as they read, and the speed
// through the water times the log's `factor`, in knots.
std::vector<CupsSide> CupsSidesOf(const CalibrationLog& log, const std::vector<std::size_t>& timed,
                                  const std::vector<double>& seconds,
                                  const std::vector<Manoeuvre>& manoeuvres,
                                  const std::vector<ManoeuvresFound::Stretches>& stretches,
                                  std::size_t every, const qw_corrections& with, double factor);

// The report's figures, into `out`: each manoeuvre (of `out.manoeuvres`, whose stretches
// these are) with the true wind before and after as read and with `corrected`, its true
// wind angles as read (`trueAngle`, by reading), its jump as read and corrected, and every
// other one (the second, the fourth, ...) held out; the held-out ones' jump as read and
// with `heldOutCorrected` (the corrections fitted on the others), over them all and by
// kind, with how many of each kind the held-out judgement's table was fitted on
// (`fittedOn`, tacks and gybes). `through(stretch, corrections or nullptr, direction,
// speed)` gives a stretch's mean true wind over the water, as read with nullptr.
using DirectionOf = std::function<void(const std::vector<std::size_t>&, const qw_corrections*,
                                       double&, double&)>;
// The boat speed factor that takes the steady jump away over the manoeuvres `subset`
// (indices into `manoeuvres`, whose stretches these are), with the rest as `base` has it: the
// root of their mean signed jump (`through`, as ReportJumps takes it) on a grid of the factor
// from 0.75 to 1.30 by 0.01, linear between its points, the one nearest 1 where there are
// several; its deviation by a bootstrap over the manoeuvres (`seed`), a grid step at least
// where a draw has no root. Not found where the grid holds none: a cross-check of the
// GPS's factor, what else turns the wind on tacks (a leeway, an upwash) in it too.
Estimate BoatSpeedFactorFromWind(const std::vector<std::size_t>& subset,
                                 const std::vector<Manoeuvre>& manoeuvres,
                                 const std::vector<ManoeuvresFound::Stretches>& stretches,
                                 const DirectionOf& through, const qw_corrections& base,
                                 std::uint64_t seed);

void ReportJumps(const std::vector<ManoeuvresFound::Stretches>& stretches,
                 const std::vector<double>& trueAngle, const DirectionOf& through,
                 const qw_corrections& corrected, const qw_corrections& heldOutCorrected,
                 const std::size_t (&fittedOn)[2], CalibrationFound& out);

// What the log shows, or false with why (fewer than kLeastManoeuvres usable: how many, and
// why the others were left out). `seed` fixes the bootstrap's draws.
bool Calibrate(const CalibrationLog& log, std::uint64_t seed, CalibrationFound& found,
               std::string& why);

}  // namespace qw

#endif
