// Solve and the calibration file's reader: the corrected path with a magnetic heading and
// no variation, values no instrument gives a sailing boat (causes, never answers), what the
// end says of the upwash, and the files a calibration is refused for. Numbers against
// formulas written here in long double (not the library's code).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pipeline/calibration.h"
#include "pipeline/live.h"
#include "pipeline/solve.h"
#include "pipeline/windows.h"
#include "stream/nmea_engine.h"
#include "support/nmea_text.h"

// docs/calibration.md, embedded at build time.
extern const char kCalibrationDocs[];

namespace {

using qw::Answer;
using qw::Cause;
using qw::Input;
using qw::Reading;
using qwtest::S;

using LD = long double;
const LD kPi = 3.14159265358979323846264338327950288L;

// The true wind's angle off the bow, from the apparent wind and the boat's speed.
LD TrueAngle(LD awa, LD aws, LD boat) {
  const LD x = aws * std::cos(awa * kPi / 180) - boat, y = aws * std::sin(awa * kPi / 180);
  return std::atan2(y, x) * 180 / kPi;
}
LD Compass(LD d) {
  d = std::fmod(d, 360.0L);
  return d < 0 ? d + 360 : d;
}

qw::Calibration Read(const std::string& text) {
  qw::Calibration c;
  std::string why;
  EXPECT_TRUE(qw::ReadCalibration(text, c, why)) << why;
  return c;
}

Reading Apparent(double angle, double speed) {
  Reading r;
  r.angle = {angle, qw::Age::kFresh};
  r.speed = {speed, qw::Age::kFresh};
  return r;
}
void Set(Reading& r, Input i, double v) { r[i] = {v, qw::Age::kFresh}; }

// ---- A magnetic heading without a variation --------------------------------------------

// With a calibration (an all-zero upwash table, or a compass offset, or the vane's offset),
// a magnetic heading and no variation: the water wind's magnetic direction is the
// (corrected) magnetic heading plus the true wind's angle off the bow, as without one.
TEST(Solve, AMagneticHeadingWithoutAVariationGivesTheMagneticDirectionCorrected) {
  const struct {
    const char* why;
    const char* calibration;
    double compassOffset, angleOffset;
  } cases[] = {
      {"no calibration", "", 0, 0},
      {"an all-zero upwash table",
       "[upwash]\nspeeds = [6, 12]\nangles = [30, 90]\ntable = [[0, 0], [0, 0]]\n", 0, 0},
      {"a compass offset", "[heading]\noffset = 1.5\n", 1.5, 0},
      {"the vane's offset", "[wind]\nangle_offset = 2\n", 0, 2},
  };
  for (const auto& t : cases) {
    qw::SolveSettings settings;
    settings.calibration = Read(t.calibration);
    for (const Input heading : {Input::kMagneticHeading, Input::kLogMagneticHeading}) {
      qw::Solver solver(settings);
      Reading r = Apparent(75, 10);
      Set(r, heading, 12);
      Set(r, Input::kWaterSpeed, 5);
      const Answer a = solver.Solve(r);
      const LD angle = TrueAngle(75 - t.angleOffset, 10, 5);
      EXPECT_NEAR(a.magneticDirection, static_cast<double>(Compass(12 + t.compassOffset + angle)),
                  1e-11)
          << t.why;
      EXPECT_NEAR(a.water.angle, static_cast<double>(angle), 1e-11) << t.why;
      EXPECT_TRUE(std::isnan(a.water.direction)) << t.why;  // not a true direction
    }
  }
}

// The same through the NMEA filter: HDM, HDG without a variation, VHW's magnetic heading;
// MWD's magnetic field carries heading plus angle, its true field is empty.
TEST(Solve, MwdCarriesTheMagneticDirectionWithACalibration) {
  for (const std::string& heading : {S("HCHDM,12.0,M"), S("HCHDG,12.0,,,,"), std::string()}) {
    qw::NmeaEngineOptions options;
    options.solve.calibration = Read("[heading]\noffset = 0.0\n[wind]\nspeed_factor = 1.0\n"
                                     "[upwash]\nspeeds = [6]\nangles = [60]\ntable = [[0]]\n");
    qw::NmeaEngine engine(options);
    const std::string log = (heading.empty() ? S("VWVHW,,T,12.0,M,5.0,N,,K")
                                             : heading + S("VWVHW,,T,,M,5.0,N,,K")) +
                            S("WIMWV,75.0,R,10.0,N,A");
    std::string out;
    std::size_t from = 0;
    while (from < log.size()) {
      const std::size_t end = log.find("\r\n", from);
      engine.Line(std::string_view(log).substr(from, end - from), "\r\n", NAN, out);
      from = end + 2;
    }
    engine.Finish(out);  // a log without times: its lines are held until its end
    const std::size_t mwd = out.find("MWD,");
    ASSERT_NE(mwd, std::string::npos) << out;
    char want[16];
    std::snprintf(want, sizeof want, "%.1f", static_cast<double>(12 + TrueAngle(75, 10, 5)));
    const std::string expected = "MWD,,T," + std::string(want) + ",M";
    EXPECT_EQ(out.substr(mwd, expected.size()), expected) << out;
  }
}

// ---- What no instrument gives a sailing boat ------------------------------------------

// A negative or non-finite speed, an angle beyond a turn, a heel beyond the limit (where a
// step needs it): a cause for each wind, never an answer.
TEST(Solve, ValuesOutOfRangeAreCausesNotAnswers) {
  constexpr double kInf = HUGE_VAL;
  const struct {
    const char* why;
    double awa, aws, water, sog, heading, course, heel;
    Cause water_cause, ground_cause;
  } cases[] = {
      {"negative apparent speed", 40, -5, 5, 5, 10, 10, 0, Cause::kSpeedOutOfRange, Cause::kSpeedOutOfRange},
      {"infinite apparent speed", 40, kInf, 5, 5, 10, 10, 0, Cause::kSpeedOutOfRange, Cause::kSpeedOutOfRange},
      {"apparent angle beyond a turn", 400, 10, 5, 5, 10, 10, 0, Cause::kAngleOutOfRange, Cause::kAngleOutOfRange},
      {"negative boat speed", 40, 10, -5, 5, 10, 10, 0, Cause::kWaterSpeedOutOfRange, Cause::kCount},
      {"infinite boat speed", 40, 10, kInf, 5, 10, 10, 0, Cause::kWaterSpeedOutOfRange, Cause::kCount},
      {"negative speed over ground", 40, 10, 5, -1, 10, 10, 0, Cause::kCount, Cause::kGroundSpeedOutOfRange},
      {"course beyond a turn", 40, 10, 5, 5, 10, -1e6, 0, Cause::kCount, Cause::kCourseOutOfRange},
      {"heading beyond a turn", 40, 10, 5, 5, 1e6, 10, 0, Cause::kHeadingOutOfRange, Cause::kHeadingOutOfRange},
      {"heel of 90", 40, 10, 5, 5, 10, 10, 90, Cause::kHeelOutOfRange, Cause::kHeelOutOfRange},
      {"heel of -135", 40, 10, 5, 5, 10, 10, -135, Cause::kHeelOutOfRange, Cause::kHeelOutOfRange},
      {"heel of 1e6", 40, 10, 5, 5, 10, 10, 1e6, Cause::kHeelOutOfRange, Cause::kHeelOutOfRange},
  };
  for (const auto& t : cases) {
    qw::SolveSettings settings;
    settings.waterNeedsHeading = true;
    settings.calibration = Read("[heel]\ncorrect_wind = true\n");
    qw::Solver solver(settings);
    Reading r = Apparent(t.awa, t.aws);
    Set(r, Input::kWaterSpeed, t.water);
    Set(r, Input::kGroundSpeed, t.sog);
    Set(r, Input::kHeading, t.heading);
    Set(r, Input::kCourse, t.course);
    Set(r, Input::kHeel, t.heel);
    const Answer a = solver.Solve(r);
    if (t.water_cause != Cause::kCount) {
      EXPECT_TRUE(std::isnan(a.water.speed)) << t.why;
      EXPECT_TRUE(a.waterCauses.Has(t.water_cause)) << t.why;
      EXPECT_TRUE(a.waterCauses.AnyOutOfRange()) << t.why;
    } else {
      EXPECT_TRUE(std::isfinite(a.water.speed)) << t.why;
    }
    if (t.ground_cause != Cause::kCount) {
      EXPECT_TRUE(std::isnan(a.ground.speed)) << t.why;
      EXPECT_TRUE(a.groundCauses.Has(t.ground_cause)) << t.why;
    } else {
      EXPECT_TRUE(std::isfinite(a.ground.speed)) << t.why;
    }
    EXPECT_STRNE(qw::CauseWords(t.water_cause == Cause::kCount ? t.ground_cause : t.water_cause), "");
  }
  // A heel beyond the limit with no step that needs it: the reading is answered.
  qw::Solver plain{qw::SolveSettings{}};
  Reading r = Apparent(40, 10);
  Set(r, Input::kWaterSpeed, 5);
  Set(r, Input::kHeel, 90);
  EXPECT_TRUE(std::isfinite(plain.Solve(r).water.speed));
}

// The NMEA filter counts them by their cause: a boat speed of -5 kn is not answered.
TEST(Solve, TheNmeaFilterCountsValuesOutOfRange) {
  qw::NmeaEngine engine{qw::NmeaEngineOptions{}};
  std::string out;
  for (const std::string& line : {S("VWVHW,,T,,M,-5.0,N,,K"), S("WIMWV,30.0,R,14.0,N,A")}) {
    engine.Line(std::string_view(line).substr(0, line.size() - 2), "\r\n", NAN, out);
  }
  engine.Finish(out);
  EXPECT_EQ(out.find("IIMWV,"), std::string::npos) << out;  // was $IIMWV,30.4,T,14.0
  std::string notes;
  for (const std::string& n : engine.Notes(qw::kSettingKeys)) notes += n + "\n";
  EXPECT_NE(notes.find("1 of 1 apparent-wind reading unanswered: 1 with a speed through the "
                       "water negative or not finite"),
            std::string::npos)
      << notes;
}

// ---- The upwash, said as it was applied ----------------------------------------------

TEST(Solve, TheEndSaysWhichReadingsTheUpwashWasNotAppliedTo) {
  qw::SolveSettings settings;
  settings.calibration = Read("[upwash]\nspeeds = [6, 12]\nangles = [30]\ntable = [[2], [3]]\n");
  qw::Solver solver(settings);
  Reading with = Apparent(40, 10);
  Set(with, Input::kWaterSpeed, 5);
  solver.Solve(with);
  Reading ground = Apparent(40, 10);  // no log, but a GPS: over the ground
  Set(ground, Input::kHeading, 10);
  Set(ground, Input::kCourse, 10);
  Set(ground, Input::kGroundSpeed, 5);
  const Answer g = solver.Solve(ground);
  EXPECT_LT(g.correctedAngle, 40);
  EXPECT_TRUE(std::isfinite(g.ground.speed));
  solver.Solve(Apparent(40, 10));  // neither
  const std::vector<std::string> notes = solver.CalibrationNotes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1], "1 of 3 readings without a speed through the water or over the ground: "
                      "the upwash not applied to them");
}

// ---- The calibration as the chain's settings ------------------------------------------

// Each step alone turns the chain on, and the end names the steps applied in the file's
// terms; speeds in km/h reach the leeway (whose k is for knots) in knots.
TEST(Calibration, EachStepAloneIsAppliedAndNamed) {
  const struct {
    const char* text;
    const char* applied;
  } cases[] = {
      {"[wind]\nangle_offset = 2\n", "wind angle offset 2"},
      {"[wind]\nspeed_factor = 1.1\n", "wind speed factor 1.1"},
      {"[wind]\nheight = 25\n", "10 m speeds from 25 m"},
      {"[heading]\noffset = -1.5\n", "compass offset -1.5"},
      {"[heading]\ndeviation = [[0, 1], [180, -1]]\n", "a deviation table of 2"},
      {"[boat_speed]\nfactor = 1.05\n", "boat speed factor 1.05"},
      {"[heel]\ncorrect_wind = true\n", "heel"},
      {"[leeway]\nk = 8\n", "leeway k 8"},
      {"[upwash]\nspeeds = [6, 12]\nangles = [30]\ntable = [[2], [3]]\n", "upwash 2 by 1"},
      {"[wind]\nangle_offset = 2\nspeed_factor = 1.1\nheight = 25\n[heading]\noffset = -1.5\n"
       "[boat_speed]\nfactor = 1.05\n[heel]\ncorrect_wind = true\n[leeway]\nk = 8\n",
       "wind angle offset 2, wind speed factor 1.1, compass offset -1.5, boat speed factor 1.05, "
       "heel, leeway k 8, 10 m speeds from 25 m"},
  };
  for (const auto& t : cases) {
    qw::SolveSettings settings;
    settings.calibration = Read(t.text);
    qw::Solver solver(settings);
    Reading r = Apparent(40, 12);
    Set(r, Input::kHeading, 100);
    Set(r, Input::kWaterSpeed, 6);
    Set(r, Input::kHeel, 10);
    const Answer a = solver.Solve(r);
    EXPECT_TRUE(std::isfinite(a.correctedAngle)) << t.text;  // the chain ran
    const std::vector<std::string> notes = solver.CalibrationNotes();
    ASSERT_FALSE(notes.empty()) << t.text;
    EXPECT_EQ(notes[0], std::string("calibration applied: ") + t.applied);
  }
  // None: the plain functions, no notes.
  qw::Solver plain{qw::SolveSettings{}};
  const Answer a = plain.Solve(Apparent(40, 12));
  EXPECT_TRUE(std::isnan(a.correctedAngle));
  EXPECT_TRUE(plain.CalibrationNotes().empty());
}

// leeway = k heel / STW^2 with STW in knots, whatever the unit of the log's speeds; within
// the largest leeway; none below the least speed (knots too). Worked here from the formula
// as the calibration file documents it.
TEST(Calibration, TheLeewayIsInKnotsWhateverTheSpeedsUnit) {
  const LD kKnotsPerKmh = 1000.0L / 1852.0L;
  const struct {
    const char* why;
    const char* text;
    double knotsPerUnit, stw, heel;
    LD leeway;
  } cases[] = {
      {"knots", "[leeway]\nk = 10\n", 1, 5, 10, 10.0L * 10 / 25},
      {"km/h", "[leeway]\nk = 10\n", static_cast<double>(kKnotsPerKmh), 10, 10,
       10.0L * 10 / ((10 * kKnotsPerKmh) * (10 * kKnotsPerKmh))},
      {"to port", "[leeway]\nk = 10\n", 1, 5, -10, -10.0L * 10 / 25},
      {"within the largest", "[leeway]\nk = 10\nmax = 2.5\n", 1, 5, 10, 2.5L},
      {"and to port", "[leeway]\nk = 10\nmax = 2.5\n", 1, 5, -10, -2.5L},
      {"below the least speed (5.4 kn of 6)", "[leeway]\nk = 10\nmin_speed = 6\n",
       static_cast<double>(kKnotsPerKmh), 10, 10, 0},
      {"above it (6.5 kn of 6)", "[leeway]\nk = 10\nmin_speed = 6\n",
       static_cast<double>(kKnotsPerKmh), 12, 10,
       10.0L * 10 / ((12 * kKnotsPerKmh) * (12 * kKnotsPerKmh))},
  };
  for (const auto& t : cases) {
    qw::SolveSettings settings;
    settings.calibration = Read(t.text);
    settings.knots = t.knotsPerUnit;
    qw::Solver solver(settings);
    Reading r = Apparent(40, 12);
    Set(r, Input::kHeading, 100);
    Set(r, Input::kWaterSpeed, t.stw);
    Set(r, Input::kHeel, t.heel);
    const Answer a = solver.Solve(r);
    EXPECT_NEAR(a.leeway, static_cast<double>(t.leeway), 1e-12) << t.why;
    // The boat moves along heading + leeway at STW / cos(leeway): the true wind is the
    // apparent wind less that motion, in the boat's frame.
    const LD l = t.leeway * kPi / 180, stw = t.stw;
    const LD x = 12 * std::cos(40 * kPi / 180) - stw, y = 12 * std::sin(40 * kPi / 180) -
                                                          stw * std::tan(l);
    EXPECT_NEAR(a.water.speed, static_cast<double>(std::sqrt(x * x + y * y)), 1e-11) << t.why;
  }
}

// The speeds at 10 m: U10 = U ln(10 / z0) / ln(z / z0), z0 = 0.0002 m, the factor the
// windows' tables use too.
TEST(Calibration, TheTenMetreFactorIsTheLogarithmicProfiles) {
  for (const double height : {2.0, 10.0, 25.0}) {
    qw::Calibration c;
    c.height = height;
    const LD factor = std::log(10.0L / 0.0002L) / std::log(static_cast<LD>(height) / 0.0002L);
    EXPECT_NEAR(c.TenMetreFactor(), static_cast<double>(factor), 1e-14) << height;
    qw::SolveSettings settings;
    settings.calibration = c;
    qw::Solver solver(settings);
    Reading r = Apparent(40, 12);
    Set(r, Input::kWaterSpeed, 6);
    const Answer a = solver.Solve(r);
    EXPECT_NEAR(a.water10m, a.water.speed * static_cast<double>(factor), 1e-12) << height;
  }
  EXPECT_EQ(qw::Calibration{}.TenMetreFactor(), 0.0);
}

// ---- Windows of means ------------------------------------------------------------------

// Each window starts on a multiple of its length since midnight UTC; a reading past it ends
// the window before, one before it is older (not used); a reading with no wind is none; what
// a window holds (the speeds' sums, the last position) is its own and goes with it. Means
// worked here: two winds of 10 from 100 and 120 have the vector mean's direction 110 and
// speed 10 cos 10.
TEST(Windows, EachWindowHoldsItsOwnReadings) {
  using Added = qw::Windows::Added;
  const qw_wind none = qw::kNoWind;
  auto wind = [](double angle, double direction, double speed) {
    return qw_wind{angle, direction, speed};
  };
  qw::ShipState ship;
  ship.waterSpeed = 4;
  ship.latitude = 50.5;
  ship.longitude = -4.25;
  qw::ShipState bare;  // no ship's values at all
  qw::Windows windows(7);  // 7 s: a length that does not divide a day
  qw::WindowMeans ended;
  const double day = 86400.0 * 20000;
  // 20000 days and 3 s: the window of 7 s since that midnight, not since 1970.
  EXPECT_EQ(windows.Add(day + 3, wind(10, 100, 10), none, ship, ended), Added::kIn);
  EXPECT_EQ(windows.Add(day + 6.9, wind(30, 120, 10), none, bare, ended), Added::kIn);
  EXPECT_EQ(windows.Add(day + 5, none, none, ship, ended), Added::kNone);
  EXPECT_EQ(windows.Add(day + 7, none, wind(0, 200, 6), bare, ended), Added::kEnded);
  EXPECT_EQ(ended.start, day);
  EXPECT_EQ(ended.count, 2u);
  EXPECT_NEAR(ended.trueWind.direction, 110, 1e-12);
  EXPECT_NEAR(ended.trueWind.speed, 10, 1e-12);
  EXPECT_NEAR(ended.trueWind.vector_speed, 10 * std::cos(10 * static_cast<double>(kPi) / 180), 1e-12);
  EXPECT_NEAR(ended.trueAngle.direction, 20, 1e-12);
  EXPECT_EQ(ended.trueWind.count, 2u);
  EXPECT_EQ(ended.groundWind.count, 0u);
  EXPECT_EQ(ended.waterSpeed, 4);  // of the one reading that had it
  EXPECT_EQ(ended.latitude, 50.5);
  EXPECT_EQ(ended.longitude, -4.25);
  // Older than the window being filled: not used, and the window goes on.
  EXPECT_EQ(windows.Add(day + 6, wind(10, 100, 10), none, ship, ended), Added::kOlder);
  EXPECT_EQ(windows.Add(day + 13, none, wind(0, 220, 6), bare, ended), Added::kIn);
  ASSERT_TRUE(windows.Finish(ended));
  EXPECT_EQ(ended.start, day + 7);
  EXPECT_EQ(ended.count, 2u);
  EXPECT_EQ(ended.trueWind.count, 0u);
  EXPECT_EQ(ended.groundWind.count, 2u);
  EXPECT_NEAR(ended.groundWind.direction, 210, 1e-12);
  EXPECT_NEAR(ended.groundWind.speed, 6, 1e-12);
  EXPECT_TRUE(std::isnan(ended.waterSpeed));  // the first window's speeds are not this one's
  EXPECT_TRUE(std::isnan(ended.latitude));     // nor its position
  EXPECT_TRUE(std::isnan(ended.heading));
  EXPECT_FALSE(windows.Finish(ended));  // nothing more
  // Before 1970 (times of day on a timeline that starts earlier): still on the multiples.
  qw::Windows early(60);
  EXPECT_EQ(early.Add(-30, wind(0, 90, 5), none, bare, ended), Added::kIn);
  EXPECT_EQ(early.Add(0, wind(0, 90, 5), none, bare, ended), Added::kEnded);
  EXPECT_EQ(ended.start, -60);
  EXPECT_FALSE(qw::Windows(60).Finish(ended));
}

// The table's columns: both winds, no ship's columns and no speeds at 10 m unless asked for,
// and always the apparent wind as read at the end.
TEST(Windows, TheTablesColumnsByDefaultAndAsAskedFor) {
  qw::WindowColumns c;
  EXPECT_EQ(qw::WindowHeader(c),
            "window_start,count,true_count,true_angle,true_dir,true_speed,true_vector_speed,"
            "true_dir_sd,ground_count,ground_dir,ground_speed,ground_vector_speed,ground_dir_sd,"
            "awa,aws");
  c.delimiter = ';';
  c.water = false;
  c.sensor = c.heading = c.course = c.waterSpeed = c.groundSpeed = c.position = true;
  c.tenMetreFactor = 0.9;
  EXPECT_EQ(qw::WindowHeader(c),
            "window_start;sensor;count;ground_count;ground_dir;ground_speed;ground_vector_speed;"
            "ground_dir_sd;ground_speed_10m;heading;course;stw;sog;lat;lon;awa;aws");
}

// What the end says of a heel step without a heel, in the singular for one reading.
TEST(Solve, TheEndCountsTheReadingsWithoutAFreshHeel) {
  for (const int n : {1, 2}) {
    qw::SolveSettings settings;
    settings.calibration = Read("[heel]\ncorrect_wind = true\n");
    qw::Solver solver(settings);
    for (int i = 0; i < n; ++i) {
      Reading r = Apparent(40, 10);
      Set(r, Input::kWaterSpeed, 5);
      solver.Solve(r);  // no heel
    }
    const std::vector<std::string> notes = solver.CalibrationNotes();
    ASSERT_EQ(notes.size(), 2u) << n;
    EXPECT_EQ(notes[1], n == 1 ? "1 of 1 reading without a fresh heel: the heel and leeway "
                                 "corrections not applied to them"
                               : "2 of 2 readings without a fresh heel: the heel and leeway "
                                 "corrections not applied to them");
  }
}

// ---- The calibration file -------------------------------------------------------------

std::string Refused(const std::string& text) {
  qw::Calibration c;
  std::string why;
  EXPECT_FALSE(qw::ReadCalibration(text, c, why)) << text;
  return why;
}

// Each anemometer's own chain: the [wind] keys its [sensor.NAME] gives, the rest the file's;
// applied to its readings only, and named by the end.
TEST(CalibrationFile, EachAnemometerHasItsOwnVaneAndSpeedFactor) {
  const qw::Calibration c = Read(
      "[wind]\nangle_offset = 1\nheight = 20\n[heading]\noffset = 0.5\n"
      "[sensor.STBD]\nangle_offset = 2\nspeed_factor = 0.97\nsectors = [[1, 2]]\n"
      "[sensor.PORT]\nspeed_max = 50\n");
  const qw::Calibration& stbd = c.For("STBD");
  EXPECT_EQ(stbd.angleOffset, 2);
  EXPECT_EQ(stbd.speedFactor, 0.97);
  EXPECT_EQ(stbd.height, 20);  // the file's where its section does not say
  EXPECT_EQ(stbd.compassOffset, 0.5);
  EXPECT_EQ(&c.For("PORT"), &c);  // quality limits only: the file's chain
  EXPECT_EQ(&c.For("OTHER"), &c);
  EXPECT_EQ(Refused("[sensor.STBD]\nangle_ofset = 2\n"),
            "2: sensor.STBD.angle_ofset: not a key of an anemometer's section (its calibration: "
            "angle_offset, speed_factor; or its quality limits)");
  EXPECT_EQ(Refused("[sensor.STBD]\nangle_offset = 50\n"),
            "2: sensor.STBD.angle_offset: a number from -45 to 45");
  EXPECT_EQ(Refused("[sensor.STBD]\nheight = 12\n"),
            "2: sensor.STBD.height: not a key of an anemometer's section (its calibration: "
            "angle_offset, speed_factor; or its quality limits)");
  EXPECT_EQ(Refused("[sensor]\nSTBD = 2\n"), "2: sensor.STBD: a section expected");

  qw::SolveSettings settings;
  settings.calibration = c;
  qw::Solver solver(settings);
  solver.SensorCalibration(2, "STBD", settings.calibration.For("STBD"));
  for (const std::size_t sensor : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    Reading r = Apparent(40, 10);
    r.sensor = sensor;
    Set(r, Input::kWaterSpeed, 5);
    Set(r, Input::kHeading, 100);
    const qw::Answer a = solver.Solve(r);
    EXPECT_EQ(a.correctedAngle, sensor == 2 ? 38 : 39) << sensor;
    EXPECT_EQ(a.correctedSpeed, sensor == 2 ? 10 * 0.97 : 10) << sensor;
    EXPECT_EQ(a.heading, 100.5) << sensor;
  }
  EXPECT_EQ(solver.CalibrationNotes()[0],
            "calibration applied: wind angle offset 1, compass offset 0.5, 10 m speeds from 20 m; "
            "STBD: wind angle offset 2, wind speed factor 0.97, compass offset 0.5, 10 m speeds "
            "from 20 m");
}

TEST(CalibrationFile, RefusesAnUpwashTableOfTheWrongShape) {
  const std::string axes = "[upwash]\nspeeds = [6, 12]\nangles = [30, 90]\n";
  const struct {
    const char* why;
    std::string text, error;
  } cases[] = {
      {"one row of four for 2 x 2", axes + "table = [[1, 2, 3, 4]]\n",
       "4: upwash.table: a row for each of the 2 speeds, each with a value for each of the 2 "
       "angles, not 1 row"},
      {"a row per angle instead of per speed (3 angles, 2 speeds)",
       "[upwash]\nspeeds = [6, 12]\nangles = [30, 60, 90]\ntable = [[1, 2], [3, 4], [5, 6]]\n",
       "4: upwash.table: a row for each of the 2 speeds, each with a value for each of the 3 "
       "angles, not 3 rows"},
      {"rows of the right number, one too short", axes + "table = [[1, 2],\n  [3]]\n",
       "5: upwash.table: a row for each of the 2 speeds, each with a value for each of the 2 "
       "angles, not a row of 1 value"},
      {"rows of the right number, the first too long, the total right",
       axes + "table = [\n  [1, 2, 3],\n  [4]]\n",
       "5: upwash.table: a row for each of the 2 speeds, each with a value for each of the 2 "
       "angles, not a row of 3 values"},
      {"a value at 180 degrees", "[upwash]\nspeeds = [6]\nangles = [90, 180]\ntable = [[2, 1]]\n",
       "4: upwash.table: none (0) at 0 and 180 degrees"},
      {"a value at 0 degrees", "[upwash]\nspeeds = [6]\nangles = [0, 90]\ntable = [[3, 1]]\n",
       "4: upwash.table: none (0) at 0 and 180 degrees"},
      {"a value past the bow", "[upwash]\nspeeds = [6]\nangles = [10, 90]\ntable = [[12, 1]]\n",
       "4: upwash.table: at most the angle of its column either way (the wind turned no further "
       "than the bow or the stern)"},
  };
  for (const auto& t : cases) EXPECT_EQ(Refused(t.text), t.error) << t.why;
  // The right shape is read a row per speed.
  const qw::Calibration c = Read(axes + "table = [[1, 2], [3, 4]]\n");
  EXPECT_EQ(c.upwash, (std::vector<double>{1, 2, 3, 4}));
}

TEST(CalibrationFile, TextOutsideCommentsAndQuotedStrings) {
  // A '#' inside a quoted string starts no comment: the byte after it is outside one.
  EXPECT_EQ(Refused("'#'\xC2\xBF"), "1: only ASCII outside comments");
  EXPECT_EQ(Refused("\"#\"\xC2\xBF"), "1: only ASCII outside comments");
  EXPECT_EQ(Refused("[wind]\n\"a#b\" = 1 \xC2\xBF\n"), "2: only ASCII outside comments");
  EXPECT_EQ(Refused("[wind]\n'''#\n'''\xC2\xBF = 1\n"), "3: only ASCII outside comments");
  // A quoted key with a '#' is a key like any other.
  EXPECT_EQ(Refused("[wind]\n\"angle#offset\" = 1\n"),
            "2: wind.angle#offset: not a key of a calibration file");
  // Non-ASCII in comments is text.
  Read("# Kalibrierung f\xC3\xBCr das Boot\n[wind] # \xC2\xBF\nangle_offset = 1 # \xE2\x80\x94\n");
  // A byte order mark at the start is not text.
  const qw::Calibration c = Read("\xEF\xBB\xBF[wind]\nangle_offset = 1.5\n");
  EXPECT_EQ(c.angleOffset, 1.5);
  EXPECT_EQ(Refused("[wind]\n\xEF\xBB\xBF"), "2: only ASCII outside comments");
}

// A multi-line string may end in one or two quotes of its own before its closing three:
// the scanner that finds comments closes it where TOML does, at the last three of a run of
// three to five. Each value stands before a comment with a non-ASCII letter; `read` says
// whether Python's tomllib reads that file (the string it gives is in the comment beside
// each), so the comment is taken as one and what is refused is the unknown key.
TEST(CalibrationFile, AMultiLineStringClosesAtTheLastThreeOfItsQuotes) {
  const struct {
    const char* value;
    bool read;
  } cases[] = {
      {R"("""a""")", true},         // a
      {R"("""a"""")", true},        // a"
      {R"("""a""""")", true},       // a""
      {R"("""a"""""")", false},     // six: a quote after the string
      {R"("""""")", true},          // the empty string
      {R"(""""""")", true},         // "
      {R"("""""""")", true},        // ""
      {R"("""a\"""")", true},       // a" (an escaped quote, then the closing three)
      {R"("""a\""""")", true},      // a""
      {R"("""a\\"""")", true},      // a\"
      {"\"\"\"\na\"\"\"\"", true},  // a", over two lines
      {R"('''a''')", true},         // a
      {R"('''a'''')", true},        // a'
      {R"('''a''''')", true},       // a''
      {R"('''a'''''')", false},     // six
      {R"('''''''')", true},        // ''
      {"'''\na''''", true},         // a', over two lines
      {R"("""a'''""")", true},      // a''': the other quote closes nothing
      {R"('''a"""''')", true},      // a"""
  };
  for (const auto& t : cases) {
    const std::string error = Refused(std::string("[wind]\nnote = ") + t.value + " # f\xC3\xBCr\n");
    if (t.read) {
      EXPECT_EQ(error, "2: wind.note: not a key of a calibration file") << t.value;
    } else {
      EXPECT_EQ(error.rfind("2: ", 0), 0u) << t.value << ": " << error;
      EXPECT_EQ(error.find("not a key"), std::string::npos) << t.value << ": " << error;
    }
  }
}

TEST(CalibrationFile, MessagesShowWhatTheFileHoldsEscaped) {
  // A syntax error comes back with its line, as a result in every build.
  const std::string syntax = Refused("[wind]\nangle_offset = = 1\n");
  EXPECT_EQ(syntax.rfind("2: ", 0), 0u) << syntax;
  // Keys the file made up, with control characters, escaped.
  EXPECT_EQ(Refused("[wind]\n\"a\\u001b[31mb\" = 1\n"),
            "2: wind.a\\x1b[31mb: not a key of a calibration file");
  EXPECT_EQ(Refused("\"w\\nx\" = 1\n").substr(0, 9), "1: w\\x0ax");
  // toml++'s own words about what it saw, with a control character: escaped.
  const std::string control = Refused("[wind]\nangle_offset = \x01\n");
  EXPECT_EQ(control.find('\x01'), std::string::npos) << control;
  EXPECT_EQ(control.rfind("2: ", 0), 0u) << control;
  for (const char c : control) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << control;
}

// ---- The table of keys ---------------------------------------------------------------

// Every key the table holds read into its own place: a file with each number set to a
// value of its own, checked field by field (by name here, not through the table).
TEST(CalibrationFile, EachKeyIsReadIntoItsOwnPlace) {
  const qw::Calibration c = Read(
      "[wind]\nangle_offset = 1.5\nspeed_factor = 1.1\nheight = 12\n"
      "[heading]\noffset = -2.5\ndeviation = [[10, 3], [200, -4]]\n"
      "[boat_speed]\nfactor = 0.9\n"
      "[heel]\ncorrect_wind = true\ninvert = true\n"
      "[leeway]\nk = 7\nmax = 9\nmin_speed = 1.5\n"
      "[upwash]\nspeeds = [5, 15]\nangles = [40, 90]\ntable = [[1, 2], [3, 4]]\n");
  EXPECT_EQ(c.angleOffset, 1.5);
  EXPECT_EQ(c.speedFactor, 1.1);
  EXPECT_EQ(c.height, 12);
  EXPECT_EQ(c.compassOffset, -2.5);
  EXPECT_EQ(c.deviationAt, (std::vector<double>{10, 200}));
  EXPECT_EQ(c.deviation, (std::vector<double>{3, -4}));
  EXPECT_EQ(c.boatSpeedFactor, 0.9);
  EXPECT_TRUE(c.heelCorrection);
  EXPECT_TRUE(c.heelInvert);
  EXPECT_EQ(c.leewayK, 7);
  EXPECT_EQ(c.leewayMax, 9);
  EXPECT_EQ(c.leewayMinSpeed, 1.5);
  EXPECT_EQ(c.upwashSpeeds, (std::vector<double>{5, 15}));
  EXPECT_EQ(c.upwashAngles, (std::vector<double>{40, 90}));
  EXPECT_EQ(c.upwash, (std::vector<double>{1, 2, 3, 4}));
  // Each flag alone sets only itself.
  EXPECT_FALSE(Read("[heel]\ninvert = true\n").heelCorrection);
  EXPECT_FALSE(Read("[heel]\ncorrect_wind = true\n").heelInvert);
}

// Each number of the table at its bounds and just past them: the bounds read, past them
// one message with the key and its range.
TEST(CalibrationFile, EachNumberIsReadWithinItsRangeBoundsIncluded) {
  int numbers = 0;
  for (const qw::CalibrationKey& k : qw::kCalibrationKeys) {
    // (A sensor's sigma is [uncertainty]'s, read by src/quality: tests/quality.)
    if (k.shape != qw::CalibrationShape::kNumber || k.number == nullptr) continue;
    ++numbers;
    const std::string key = std::string(k.section) + "." + std::string(k.name);
    auto file = [&](double v) {
      char text[128];
      std::snprintf(text, sizeof text, "[%.*s]\n%.*s = %.17g\n", static_cast<int>(k.section.size()),
                    k.section.data(), static_cast<int>(k.name.size()), k.name.data(), v);
      return std::string(text);
    };
    EXPECT_EQ(Read(file(k.low)).*(k.number), k.low) << key;
    EXPECT_EQ(Read(file(k.high)).*(k.number), k.high) << key;
    char range[96];
    std::snprintf(range, sizeof range, "2: %s: a number from %g to %g", key.c_str(), k.low, k.high);
    const double step = (k.high - k.low) / 1000;
    EXPECT_EQ(Refused(file(k.low - step)), range);
    EXPECT_EQ(Refused(file(k.high + step)), range);
  }
  EXPECT_EQ(numbers, 8);
  // The deviation table: headings of the compass, deviations in the table's range.
  // (A compass heading below 360 however close, said as such: "from 0 to 360" would name
  // 360 as one.)
  EXPECT_EQ(Read("[heading]\ndeviation = [[0, 1], [359.9999999, 2]]\n").deviationAt.back(),
            359.9999999);
  for (const char* heading : {"360", "-0.5", "400"}) {
    EXPECT_EQ(Refused(std::string("[heading]\ndeviation = [[") + heading + ", 1]]\n"),
              "2: heading.deviation: a compass heading, from 0 to below 360");
  }
  EXPECT_EQ(Refused("[heading]\ndeviation = [[0, 46]]\n"),
            "2: heading.deviation: a number from -45 to 45");
  EXPECT_EQ(Refused("[rudder]\nangle = 1\n"), "2: rudder.angle: not a key of a calibration file");
  EXPECT_EQ(Refused("wind = 1\n"),
            "1: wind: a section expected ([wind], [heading], [boat_speed], [heel], [leeway], "
            "[upwash], [uncertainty])");
}

// docs/calibration.md's example file lists every key of the table, each under its
// section, in the table's order; and every section, in its order.
TEST(CalibrationFile, TheDocsListEveryKeyOfTheTableInItsOrder) {
  const std::string docs = kCalibrationDocs;
  const std::size_t begin = docs.find("```toml\n");
  ASSERT_NE(begin, std::string::npos);
  const std::size_t end = docs.find("```", begin + 7);
  ASSERT_NE(end, std::string::npos);
  std::vector<std::string> keys, sections;
  std::string section;
  std::size_t at = begin + 8;
  while (at < end) {
    const std::size_t next = docs.find('\n', at);
    const std::string line = docs.substr(at, next - at);
    at = next + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      sections.push_back(section);
    } else {
      keys.push_back(section + "." + line.substr(0, line.find_first_of(" =")));
    }
  }
  std::vector<std::string> want, wantSections;
  for (const qw::CalibrationKey& k : qw::kCalibrationKeys) {
    want.push_back(std::string(k.section) + "." + std::string(k.name));
  }
  for (const qw::CalibrationSection& s : qw::kCalibrationSections) {
    wantSections.emplace_back(s.name);
  }
  EXPECT_EQ(keys, want);
  EXPECT_EQ(sections, wantSections);
}

// ---- The live reader (values one at a time, as a data server hands them over) --------

// The true wind, long double, from the apparent wind, the heading and the boat's speed:
// its speed and FROM direction.
struct TrueWind {
  LD speed, direction;
};
TrueWind Expected(LD awa, LD aws, LD heading, LD boat) {
  const LD x = aws * std::cos(awa * kPi / 180) - boat, y = aws * std::sin(awa * kPi / 180);
  return {std::sqrt(x * x + y * y), Compass(heading + TrueAngle(awa, aws, boat))};
}

using Part = qw::LiveReader::Part;

// The two parts of the apparent wind are paired only when they name one reading (one
// source, one time stamp); a part of another reading drops the one waiting; a second part
// of the same kind replaces the first; a pair once solved is gone.
TEST(LiveReader, PairsTheApparentWindsPartsOfOneReadingOnly) {
  struct Call {
    Part part;
    double value, source, stamp;
    bool solved;
  };
  const struct {
    const char* why;
    std::vector<Call> calls;
    double awa, aws;  // of the last reading solved
  } cases[] = {
      {"angle then speed", {{Part::kAngle, 60, 1, 10, false}, {Part::kSpeed, 12, 1, 10, true}}, 60, 12},
      {"speed then angle", {{Part::kSpeed, 12, 1, 10, false}, {Part::kAngle, 60, 1, 10, true}}, 60, 12},
      {"another source: the first is dropped, the next pairs with the second",
       {{Part::kAngle, 60, 1, 10, false},
        {Part::kSpeed, 12, 2, 10, false},
        {Part::kAngle, 45, 2, 10, true}},
       45, 12},
      {"another stamp: the same",
       {{Part::kSpeed, 12, 1, 10, false},
        {Part::kAngle, 60, 1, 11, false},
        {Part::kSpeed, 9, 1, 11, true}},
       60, 9},
      {"a dropped part does not come back",
       {{Part::kAngle, 60, 1, 10, false},
        {Part::kSpeed, 12, 1, 11, false},
        {Part::kSpeed, 12, 1, 10, false}},
       NAN, NAN},
      {"a second angle replaces the first",
       {{Part::kAngle, 60, 1, 10, false},
        {Part::kAngle, 70, 1, 10, false},
        {Part::kSpeed, 12, 1, 10, true}},
       70, 12},
      {"a pair solved is gone",
       {{Part::kAngle, 60, 1, 10, false},
        {Part::kSpeed, 12, 1, 10, true},
        {Part::kSpeed, 12, 1, 10, false},
        {Part::kAngle, 30, 1, 12, false}},
       60, 12},
  };
  for (const auto& t : cases) {
    qw::LiveReader live(5, qw::SolveSettings{});
    live.Set(Input::kHeading, 100, 0);
    live.Set(Input::kWaterSpeed, 5, 0);
    Answer solved;
    for (std::size_t i = 0; i < t.calls.size(); ++i) {
      const Call& c = t.calls[i];
      Answer a;
      EXPECT_EQ(live.Apparent(c.part, c.value, 1, c.source, c.stamp, a), c.solved)
          << t.why << ", call " << i;
      if (c.solved) solved = a;
    }
    if (std::isnan(t.awa)) {
      EXPECT_TRUE(std::isnan(solved.water.speed)) << t.why;
      continue;
    }
    const TrueWind w = Expected(t.awa, t.aws, 100, 5);
    EXPECT_NEAR(solved.water.speed, static_cast<double>(w.speed), 1e-12) << t.why;
    EXPECT_NEAR(solved.water.direction, static_cast<double>(w.direction), 1e-11) << t.why;
    EXPECT_EQ(solved.apparentAngle, t.awa) << t.why;
    EXPECT_EQ(solved.apparentSpeed, t.aws) << t.why;
  }
}

// What each input is made of as it arrives: aged on the arrival clock (fresh at the
// longest age, stale past it); a null makes it unknown (the value before it is not used);
// a negative speed is no speed; a negative heading is an angle like any other; the
// variation never ages, and a null one leaves a magnetic heading without one.
TEST(LiveReader, KeepsEachInputWithItsArrival) {
  const double kNone = NAN;
  struct Set {
    Input input;
    double value, arrival;
  };
  const struct {
    const char* why;
    std::vector<Set> sets;
    double at;                   // when the apparent wind comes
    double heading, boat;        // what the water wind must have been worked out from
    Cause cause;                 // else why there is none (kCount: a direction expected)
    Cause directionCause;        // a water wind without a direction, and why
  } cases[] = {
      {"fresh", {{Input::kHeading, 100, 0}, {Input::kWaterSpeed, 5, 0}}, 3, 100, 5,
       Cause::kCount, Cause::kCount},
      {"at the longest age: fresh", {{Input::kHeading, 100, 0}, {Input::kWaterSpeed, 5, 0}}, 5,
       100, 5, Cause::kCount, Cause::kCount},
      {"past it: stale",
       {{Input::kHeading, 100, 4}, {Input::kWaterSpeed, 5, 0}}, 5.5, 0, 0,
       Cause::kWaterSpeedStale, Cause::kCount},
      {"a newer value ages afresh",
       {{Input::kHeading, 100, 4}, {Input::kWaterSpeed, 5, 0}, {Input::kWaterSpeed, 6, 4}}, 8,
       100, 6, Cause::kCount, Cause::kCount},
      {"a null: unknown from then on",
       {{Input::kHeading, 100, 0}, {Input::kWaterSpeed, 5, 0}, {Input::kWaterSpeed, kNone, 1}},
       2, 0, 0, Cause::kWaterSpeedStale, Cause::kCount},
      {"a negative speed through the water: no speed (whichever cause says so)",
       {{Input::kHeading, 100, 0}, {Input::kWaterSpeed, 5, 0}, {Input::kWaterSpeed, -5, 1}}, 2,
       0, 0, Cause::kSpeedMissing, Cause::kCount},
      {"a negative heading: the same as 260", {{Input::kHeading, -100, 0}, {Input::kWaterSpeed, 5, 0}},
       1, 260, 5, Cause::kCount, Cause::kCount},
      {"a magnetic heading and a variation that does not age",
       {{Input::kVariation, -3, 0}, {Input::kMagneticHeading, 103, 9}, {Input::kWaterSpeed, 5, 9}},
       10, 100, 5, Cause::kCount, Cause::kCount},
      {"a null variation: none",
       {{Input::kVariation, -3, 0}, {Input::kVariation, kNone, 1}, {Input::kMagneticHeading, 103, 1},
        {Input::kWaterSpeed, 5, 1}},
       2, 0, 5, Cause::kCount, Cause::kVariationUnknown},
  };
  for (const auto& t : cases) {
    qw::LiveReader live(5, qw::SolveSettings{});
    for (const Set& s : t.sets) live.Set(s.input, s.value, s.arrival);
    Answer a;
    ASSERT_FALSE(live.Apparent(Part::kAngle, 60, t.at, 0, 0, a)) << t.why;
    ASSERT_TRUE(live.Apparent(Part::kSpeed, 12, t.at, 0, 0, a)) << t.why;
    if (t.cause != Cause::kCount) {
      EXPECT_TRUE(std::isnan(a.water.speed)) << t.why;
      // (kSpeedMissing stands for any cause: the apparent wind's speed is there.)
      if (t.cause != Cause::kSpeedMissing) {
        EXPECT_TRUE(a.waterCauses.Has(t.cause)) << t.why;
      }
      EXPECT_FALSE(a.waterCauses.Empty()) << t.why;
      continue;
    }
    const TrueWind w = Expected(60, 12, t.heading, t.boat);
    EXPECT_NEAR(a.water.speed, static_cast<double>(w.speed), 1e-12) << t.why;
    if (t.directionCause == Cause::kCount) {
      EXPECT_NEAR(a.water.direction, static_cast<double>(w.direction), 1e-11) << t.why;
    } else {
      EXPECT_TRUE(std::isnan(a.water.direction)) << t.why;
      EXPECT_TRUE(a.directionCauses.Has(t.directionCause)) << t.why;
    }
  }
}

// With damping, the winds are damped by the readings' arrival (the server's values carry
// no log time): a reading 3 s after the first, with a time constant of 10 s. The damper
// filters the line between the two samples exactly: y1 = x1 - s tau + e^(-dt/tau) s tau,
// s = (x1 - x0) / dt, from y0 = x0.
TEST(LiveReader, DampsByTheReadingsArrival) {
  qw::SolveSettings settings;
  settings.damping = 10;
  qw::LiveReader live(5, settings);
  live.Set(Input::kHeading, 0, 0);
  live.Set(Input::kWaterSpeed, 0, 0);  // at rest: the true wind is the apparent wind
  Answer a;
  live.Apparent(Part::kAngle, 90, 0, 0, 0, a);
  ASSERT_TRUE(live.Apparent(Part::kSpeed, 10, 0, 0, 0, a));
  EXPECT_EQ(a.dampedWater.speed, 10);
  live.Set(Input::kWaterSpeed, 0, 3);
  live.Set(Input::kHeading, 0, 3);
  live.Apparent(Part::kAngle, 90, 3, 0, 1, a);
  ASSERT_TRUE(live.Apparent(Part::kSpeed, 16, 3, 0, 1, a));
  const LD slope = (16.0L - 10) / 3, tau = 10;
  EXPECT_NEAR(a.dampedWater.speed, static_cast<double>(16 - slope * tau + std::exp(-3 / tau) * slope * tau),
              1e-12);
  EXPECT_EQ(a.water.speed, 16);
}

// The apparent wind's own values: an angle that is not finite or a negative speed is no
// wind; a negative angle (to port) is one.
TEST(LiveReader, TheApparentWindsValues) {
  const struct {
    double awa, aws;
    Cause cause;
  } cases[] = {
      {-60, 12, Cause::kCount},
      {60, 0, Cause::kCount},
      {NAN, 12, Cause::kAngleMissing},
      {HUGE_VAL, 12, Cause::kAngleMissing},
      {60, -12, Cause::kSpeedMissing},
      {60, NAN, Cause::kSpeedMissing},
  };
  for (const auto& t : cases) {
    qw::LiveReader live(5, qw::SolveSettings{});
    live.Set(Input::kHeading, 100, 0);
    live.Set(Input::kWaterSpeed, 5, 0);
    Answer a;
    live.Apparent(Part::kSpeed, t.aws, 1, 0, 0, a);
    ASSERT_TRUE(live.Apparent(Part::kAngle, t.awa, 1, 0, 0, a));
    if (t.cause == Cause::kCount) {
      const TrueWind w = Expected(t.awa, t.aws, 100, 5);
      EXPECT_NEAR(a.water.speed, static_cast<double>(w.speed), 1e-12) << t.awa << " " << t.aws;
      EXPECT_NEAR(a.water.direction, static_cast<double>(w.direction), 1e-11) << t.awa;
    } else {
      EXPECT_TRUE(std::isnan(a.water.speed)) << t.awa << " " << t.aws;
      EXPECT_TRUE(a.waterCauses.Has(t.cause)) << t.awa << " " << t.aws;
    }
  }
}

// A deviation table of [compass heading, deviation] pairs in increasing headings; a text
// after a multi-line string is outside it (a comment there may say anything); a file of at
// most a MiB, however much of it is comment.
TEST(CalibrationFile, DeviationPairsMultiLineStringsAndTheSize) {
  const struct {
    std::string text, error;
  } cases[] = {
      {"[heading]\ndeviation = [[90, 1], [45, 2]]\n",
       "2: heading.deviation: compass headings each greater than the one before"},
      {"[heading]\ndeviation = [[90, 1], [90, 2]]\n",
       "2: heading.deviation: compass headings each greater than the one before"},
      {"[heading]\ndeviation = [[90, 1, 2]]\n", "2: heading.deviation: pairs of [compass heading, deviation]"},
      {"[heading]\ndeviation = [[90]]\n", "2: heading.deviation: pairs of [compass heading, deviation]"},
      {"[wind]\nnote = \"\"\"a\nb\"\"\" # f\xC3\xBCr\n", "2: wind.note: not a key of a calibration file"},
      {"[wind]\nnote = \"a\" # f\xC3\xBCr\n", "2: wind.note: not a key of a calibration file"},
      {std::string(qw::kMaxCalibrationBytes + 1, '\n'), "larger than 1 MiB: not a calibration file"},
  };
  for (const auto& t : cases) EXPECT_EQ(Refused(t.text), t.error) << t.text.substr(0, 60);
  const qw::Calibration c = Read("[heading]\ndeviation = [[0, 1.5], [180, -1]]\n");
  EXPECT_EQ(c.deviationAt, (std::vector<double>{0, 180}));
  EXPECT_EQ(c.deviation, (std::vector<double>{1.5, -1}));
  // Three quarters of a MiB of comments, and a MiB exactly, are read.
  for (const std::size_t size : {std::size_t{3} << 18, std::size_t{1} << 20}) {
    std::string big = "[wind]\nangle_offset = 1.5\n";
    while (big.size() + 12 <= size) big += "# comment..\n";
    big.append(size - big.size(), '\n');
    ASSERT_EQ(big.size(), size);
    EXPECT_EQ(Read(big).angleOffset, 1.5) << size;
  }
}

}  // namespace
