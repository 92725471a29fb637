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
#include "pipeline/solve.h"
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

// ---- The calibration file -------------------------------------------------------------

std::string Refused(const std::string& text) {
  qw::Calibration c;
  std::string why;
  EXPECT_FALSE(qw::ReadCalibration(text, c, why)) << text;
  return why;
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
    if (k.shape != qw::CalibrationShape::kNumber) continue;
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
            "[upwash])");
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

}  // namespace
