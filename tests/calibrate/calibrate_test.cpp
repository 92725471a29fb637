// The calibration's stages on their own: the manoeuvres found in a true wind angle series,
// the upwash table fitted on jumps of a known form, the angle offset and the steady jump.
#include "calibrate/calibrate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A true wind angle series, `rate` readings a second: +40 degrees, a tack at `at` seconds
// (the angle crossing the bow with the vane's noise: it flips sides every reading for
// `flicker` seconds), -40 after; and a lone flip of `blip` seconds at `blipAt`.
void Series(double rate, double at, double flicker, double blipAt, double blip,
            std::vector<double>& t, std::vector<double>& a) {
  t.clear();
  a.clear();
  for (int i = 0; i < static_cast<int>(180 * rate); ++i) {
    const double s = i / rate;
    double angle = s < at ? 40.0 : -40.0;
    if (s >= at && s < at + flicker) angle = i % 2 == 0 ? 1.0 : -1.0;
    if (s >= blipAt && s < blipAt + blip) angle = -angle;
    t.push_back(s);
    a.push_back(angle);
  }
}

TEST(FindManoeuvres, OneTackThroughTheVanesNoiseAt10HzAsAt1Hz) {
  std::vector<double> t, a;
  for (double rate : {1.0, 10.0}) {
    Series(rate, 90.0, rate > 1 ? 1.5 : 0.0, 1000.0, 0.0, t, a);
    const auto found = qw::FindManoeuvres(t, a, 40.0);
    ASSERT_EQ(found.size(), 1u) << rate;
    EXPECT_EQ(found[0].second, qw::Turn::kTack);
    EXPECT_NEAR(found[0].first, 90.0, 2.0);
  }
}

TEST(FindManoeuvres, AFlipOfASecondIsNoiseNotATurnAndDoesNotHideTheNext) {
  std::vector<double> t, a;
  // A one-second flip 30 s before the tack: before, it counted as two changes of side and
  // left the tack 30 s after the last, short of the 40 s steady, and so missed.
  Series(10.0, 90.0, 0.0, 60.0, 1.0, t, a);
  auto found = qw::FindManoeuvres(t, a, 40.0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].first, 90.0, 0.2);
  // Held for 3 s it is a side of the wind: the tack 30 s later is then not steady before.
  Series(10.0, 90.0, 0.0, 60.0, 3.0, t, a);
  EXPECT_TRUE(qw::FindManoeuvres(t, a, 40.0).empty());
}

qw::Manoeuvre Turn(bool tack, double apparent) {
  qw::Manoeuvre m;
  m.tack = tack;
  m.apparentBefore = apparent;
  m.apparentAfter = -apparent;
  return m;
}

// Jumps of a known form: each manoeuvre's own a_k, less `slope` times (plus `curve` times
// the square of) the table's value at its kind's column and its row (the band of its
// speed, or the one row).
struct Known {
  std::vector<double> own, tws;
  double slope = 2.0, curve = 0.0;
  std::vector<qw::Manoeuvre>* ms;
  std::vector<double> operator()(const std::vector<std::size_t>& members,
                                 const qw::UpwashTable& t) const {
    std::vector<double> out;
    for (std::size_t k : members) {
      const int c = t.column[(*ms)[k].tack ? 0 : 1];
      std::size_t row = 0;
      for (std::size_t r = 1; r < t.speeds.size(); ++r) {
        if (std::fabs(t.speeds[r] - tws[k]) < std::fabs(t.speeds[row] - tws[k])) row = r;
      }
      const double u = c < 0 ? 0.0 : t.cells[row * t.angles.size() + static_cast<std::size_t>(c)];
      out.push_back(own[k] - slope * u - curve * u * u);
    }
    return out;
  }
};

TEST(FitUpwash, FromFourOfAKindPooledTheRootOfTheMeanJump) {
  std::vector<qw::Manoeuvre> ms;
  Known known;
  known.ms = &ms;
  const double tacks[] = {7.0, 9.0, 4.0, 8.0, 6.0, 10.0};
  for (double a : tacks) ms.push_back(Turn(true, 30.0)), known.own.push_back(a), known.tws.push_back(12.0);
  for (double a : {-3.0, 1.0, -2.0}) ms.push_back(Turn(false, 140.0)), known.own.push_back(a), known.tws.push_back(12.0);
  std::vector<std::size_t> all(ms.size());
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
  known.curve = 0.05;
  const qw::UpwashTable t = qw::FitUpwash(all, ms, known.tws, known, 1);
  ASSERT_TRUE(t.Found());
  // The tacks' column only (3 gybes are too few), none at the beam.
  EXPECT_EQ(t.column[0], 0);
  EXPECT_EQ(t.column[1], -1);
  EXPECT_EQ(t.angles, (std::vector<double>{30.0, 90.0}));
  EXPECT_EQ(t.used[0], 6u);
  EXPECT_EQ(t.seen[1], 3u);
  EXPECT_FALSE(t.byBand[0]);
  ASSERT_EQ(t.speeds, std::vector<double>{12.0});
  // mean(a) = 2 u + 0.05 u^2, mean(a) = 44 / 6.
  const double mean = 44.0 / 6.0, u = (-2.0 + std::sqrt(4.0 + 4.0 * 0.05 * mean)) / (2.0 * 0.05);
  EXPECT_NEAR(t.cells[0], u, 1e-3);
  EXPECT_EQ(t.cells[1], 0.0);
  EXPECT_EQ(t.restsOn[0], 6u);
  // The deviation: the mean's standard error through the slope at the root, widened by
  // Student's t for 5 degrees of freedom (2.571 / 1.96); a bootstrap's, within its noise.
  double ss = 0;
  for (double a : tacks) ss += (a - mean) * (a - mean);
  const double se = std::sqrt(ss / 5.0 / 6.0) / (2.0 + 2.0 * 0.05 * u);
  EXPECT_NEAR(t.sds[0], se * 2.571 / 1.96, 0.2 * se * 2.571 / 1.96);
}

TEST(FitUpwash, ByBandWhereTwoBandsHaveEightAndTheGybesTheirOwnColumn) {
  std::vector<qw::Manoeuvre> ms;
  Known known;
  known.ms = &ms;
  for (int k = 0; k < 16; ++k) {
    ms.push_back(Turn(true, 28.0 + (k % 3)));
    known.tws.push_back(k < 8 ? 9.5 : 18.5);  // the bands of 8-12 and 16-20 kn
    known.own.push_back((k < 8 ? 4.0 : 10.0) + (k % 2 == 0 ? 1.0 : -1.0));
  }
  for (int k = 0; k < 4; ++k) {
    ms.push_back(Turn(false, 150.0));
    known.tws.push_back(k < 2 ? 9.5 : 18.5);
    known.own.push_back(-6.0 + k);
  }
  std::vector<std::size_t> all(ms.size());
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
  const qw::UpwashTable t = qw::FitUpwash(all, ms, known.tws, known, 1);
  ASSERT_TRUE(t.byBand[0]);
  EXPECT_FALSE(t.byBand[1]);
  EXPECT_EQ(t.speeds, (std::vector<double>{10.0, 18.0}));
  EXPECT_EQ(t.angles, (std::vector<double>{29.0, 150.0}));
  ASSERT_EQ(t.cells.size(), 4u);
  EXPECT_NEAR(t.cells[0], 2.0, 1e-9);   // 10 kn, tacks: mean 4 over slope 2
  EXPECT_NEAR(t.cells[2], 5.0, 1e-9);   // 18 kn, tacks
  EXPECT_NEAR(t.cells[1], -2.25, 1e-9); // the gybes pooled over both rows: mean -4.5
  EXPECT_NEAR(t.cells[3], -2.25, 1e-9);
  EXPECT_EQ(t.restsOn[0], 8u);
  EXPECT_EQ(t.restsOn[1], 4u);
  // Only half of them: neither band has 8, so the tacks are pooled too.
  std::vector<std::size_t> even;
  for (std::size_t k = 0; k < ms.size(); k += 2) even.push_back(k);
  EXPECT_FALSE(qw::FitUpwash(even, ms, known.tws, known, 1).byBand[0]);
}

TEST(FitUpwash, FewerThanFourOfEitherKindIsNoTable) {
  std::vector<qw::Manoeuvre> ms = {Turn(true, 30), Turn(true, 30), Turn(true, 30),
                                   Turn(false, 150), Turn(false, 150), Turn(false, 150)};
  Known known;
  known.ms = &ms;
  known.own.assign(6, 5.0);
  known.tws.assign(6, 12.0);
  const qw::UpwashTable t = qw::FitUpwash({0, 1, 2, 3, 4, 5}, ms, known.tws, known, 1);
  EXPECT_FALSE(t.Found());
  EXPECT_EQ(t.seen[0], 3u);
  EXPECT_EQ(t.seen[1], 3u);
}

TEST(Stages, TheAngleOffsetAndTheSteadyJump) {
  std::vector<qw::Manoeuvre> ms(5);
  const double offsets[] = {1.0, 2.0, 3.0, 2.5, 1.5};
  for (std::size_t k = 0; k < 5; ++k) ms[k].offset = offsets[k];
  const qw::Estimate e = qw::AngleOffsetOf(ms, 3);
  EXPECT_TRUE(e.found);
  EXPECT_DOUBLE_EQ(e.value, 2.0);
  // The bootstrap's deviation of a mean of 5: sqrt(0.5 / 5) within its noise.
  EXPECT_NEAR(e.sd, std::sqrt(0.5 / 5.0), 0.05);
  EXPECT_EQ(e.restsOn, "5 manoeuvres");
  EXPECT_FALSE(qw::AngleOffsetOf({}, 3).found);
  // Jumps of +3 from starboard and -3 from port are the same steady jump; across 360.
  double median, mean, error;
  qw::SteadyJumps({{358.0, 1.0}, {10.0, 7.0}, {100.0, 104.0}}, {1.0, -1.0, 1.0}, median, mean,
                  error);
  EXPECT_DOUBLE_EQ(median, 3.0);
  EXPECT_NEAR(mean, 10.0 / 3.0, 1e-12);
  EXPECT_NEAR(error, std::sqrt((6.0 / 9.0) / 2.0 / 3.0), 1e-12);  // deviations -1/3, -1/3, 2/3
}

}  // namespace

namespace {

// Legs of four minutes, about 45 and 315 degrees true in turn (wandering 8 degrees either
// way, or one heading and speed a side could be any factor and current), about 6 kn
// through the water, a north wind of 12 kn over the water, a current of 0.5 kn setting
// east; the log reading 1/1.05 of the speed, the compass 2 degrees less than true, the GPS
// `lag` seconds behind.
qw::CalibrationLog Legs(double lag) {
  qw::CalibrationLog log;
  const double factor = 1.05, offset = 2.0, current = 0.5;
  std::vector<double> course, sog;
  for (int i = 0; i < 3600; ++i) {
    const double wander = 8.0 * std::sin(i * 2.0 * 3.14159265358979323846 / 90.0);
    const double heading = ((i / 240) % 2 == 0 ? 45.0 : 315.0) + wander;
    const double stw = 6.0 + 0.1 * wander;
    const double radians = heading * 3.14159265358979323846 / 180.0;
    const double east = stw * std::sin(radians) + current, north = stw * std::cos(radians);
    course.push_back(std::fmod(std::atan2(east, north) * 180.0 / 3.14159265358979323846 + 360.0, 360.0));
    sog.push_back(std::hypot(east, north));
    const qw_wind a = qw_apparent_wind(heading, stw, 0.0, 12.0);
    const std::size_t late = static_cast<std::size_t>(std::max(0.0, i - lag));
    log.Add(i, heading - offset, stw / factor, a.angle, a.speed, course[late], sog[late],
            std::nan(""));
  }
  return log;
}

TEST(FitGpsOf, TheFactorTheCompassAndTheCurrentOfLegsWithoutNoiseAndTheLagFound) {
  for (double lag : {0.0, 2.0}) {
    qw::CalibrationFound found;
    qw::FitGpsOf(Legs(lag), found);
    ASSERT_TRUE(found.boatSpeedFactor.found) << lag << (found.notes.empty() ? "" : found.notes[0]);
    // The legs' first seconds with a lag pair a turn's GPS with the new leg: a little off.
    const double within = lag == 0.0 ? 1e-9 : 2e-3;
    EXPECT_NEAR(found.boatSpeedFactor.value, 1.05, within);
    EXPECT_NEAR(found.compassOffset.value, 2.0, 100 * within);
    EXPECT_NEAR(found.currentSpeed, 0.5, within);
    EXPECT_NEAR(found.currentToward, 90.0, 100 * within);
    EXPECT_FALSE(found.leewayK.found);
    bool said = false;
    for (const std::string& note : found.notes) said = said || note.find("2 seconds behind") != std::string::npos;
    EXPECT_EQ(said, lag == 2.0);
  }
}

}  // namespace

namespace {

// Legs upwind and downwind in turn, three manoeuvres each (a stretch either side), in a wind
// growing 2 % a minute: the cups reading `cups` times the wind's speed in the boat's own frame
// (the apparent wind the true wind plus the boat's own motion, worked out here apart from
// the estimator), the true wind angle wandering a little within each stretch.
std::vector<qw::CupsSide> Legs(double cups, std::size_t legs) {
  std::vector<qw::CupsSide> sides;
  const double pi = 3.14159265358979323846;
  double t = 0;
  for (std::size_t leg = 0; leg < legs; ++leg) {
    const bool down = leg % 2 == 1;
    for (int side = 0; side < 6; ++side) {
      qw::CupsSide s;
      s.leg = leg;
      s.downwind = down;
      s.time = t;
      const double wind = 12.0 * std::exp(0.02 * t / 60.0);  // the same through a stretch
      for (int i = 0; i < 20; ++i) {
        const double twa = (down ? 150.0 : 45.0) + 3.0 * std::sin(i * 0.7);
        const double angle = (side % 2 == 0 ? twa : -twa) * pi / 180.0;
        const double boat = down ? 7.0 : 6.0;
        const double along = wind * std::cos(angle) + boat, across = wind * std::sin(angle);
        s.apparentAngle.push_back(std::atan2(across, along) * 180.0 / pi);
        s.apparentSpeed.push_back(std::hypot(along, across) / cups);
        s.boatSpeed.push_back(boat);
      }
      sides.push_back(s);
      t += 120.0;
    }
  }
  return sides;
}

}  // namespace

TEST(CupsFactorOf, TheFactorThatMakesUpwindAndDownwindAgreeInADriftingWind) {
  for (double cups : {0.75, 1.0, 1.25}) {
    const qw::Estimate e = qw::CupsFactorOf(Legs(cups, 4), 5);
    ASSERT_TRUE(e.found) << cups;
    EXPECT_NEAR(e.value, cups, 1e-3);
    EXPECT_LT(e.sd, 1e-3);  // without noise every draw of the legs finds it
    EXPECT_EQ(e.restsOn, "6 tacks and 6 gybes on 4 legs");
  }
  // One leg downwind: its step cannot be told from the wind's drift.
  EXPECT_FALSE(qw::CupsFactorOf(Legs(1.2, 3), 5).found);
  // Fewer than four manoeuvres upwind (one of the first leg, two of the third), and four.
  for (int upwind : {2, 3}) {
    std::vector<qw::CupsSide> few;
    for (const qw::CupsSide& s : Legs(1.2, 4)) {
      if (s.downwind || s.time < 240.0 || (s.leg == 2 && s.time < 1440.0 + 240.0 * upwind)) {
        few.push_back(s);
      }
    }
    EXPECT_EQ(qw::CupsFactorOf(few, 5).found, upwind == 3) << upwind;
  }
}

// The stretches the upwash is fitted on, each bound in turn: how far they reach, half way
// to the next turn, a gap, a rounding (the wind abaft the beam on the same side), and a
// reading without an angle passed over. The log: a reading a second, +40 degrees before a
// tack at 300 s and -40 after, with `edit` applied.
TEST(UpwashStretchOf, ReachesAsFarAsTheLogSailsTheSameWay) {
  struct Case {
    const char* what;
    double previous, next;
    void (*edit)(std::vector<double>& t, std::vector<double>& a);
    double first, last;  // seconds of the first reading before and the last after
    std::size_t before, after;
  };
  auto none = [](std::vector<double>&, std::vector<double>&) {};
  const double nan = std::nan("");
  const Case cases[] = {
      {"the reaches, 70 s before and 45 after", nan, nan, none, 220, 355, 70, 45},
      {"half way to the turns either side", 200, 360, none, 250, 330, 40, 20},
      {"a gap of 8 s in the log", nan, nan,
       [](std::vector<double>& t, std::vector<double>&) {
         for (double& s : t) s += s < 250 ? -8.0 : 0.0;
       },
       250, 355, 40, 45},
      {"a rounding: abaft the beam on the same side before", nan, nan,
       [](std::vector<double>& t, std::vector<double>& a) {
         for (std::size_t i = 0; i < t.size(); ++i) a[i] = t[i] < 260 ? 150.0 : a[i];
       },
       260, 355, 30, 45},
      {"the wind on the other side after", nan, nan,
       [](std::vector<double>& t, std::vector<double>& a) {
         for (std::size_t i = 0; i < t.size(); ++i) a[i] = t[i] >= 340 ? 40.0 : a[i];
       },
       220, 339, 70, 29},
      {"a reading without an angle", nan, nan,
       [](std::vector<double>& t, std::vector<double>& a) {
         for (std::size_t i = 0; i < t.size(); ++i) a[i] = t[i] == 270 ? std::nan("") : a[i];
       },
       220, 355, 69, 45},
  };
  for (const Case& c : cases) {
    std::vector<double> t, a;
    for (int i = 0; i < 600; ++i) {
      t.push_back(i);
      a.push_back(i < 300 ? 40.0 : -40.0);
    }
    c.edit(t, a);
    const qw::UpwashStretch s = qw::UpwashStretchOf(t, a, 300.0, c.previous, c.next, 1.0, true);
    ASSERT_FALSE(s.before.empty() || s.after.empty()) << c.what;
    EXPECT_EQ(t[s.before.front()], c.first) << c.what;
    EXPECT_EQ(t[s.before.back()], 289.0) << c.what;
    EXPECT_EQ(t[s.after.front()], 311.0) << c.what;
    EXPECT_EQ(t[s.after.back()], c.last) << c.what;
    EXPECT_EQ(s.before.size(), c.before) << c.what;
    EXPECT_EQ(s.after.size(), c.after) << c.what;
  }
}

// Which turns are kept as manoeuvres, and why the others are left out: a log of a reading a
// second, one turn at 300 s (the true wind angle from `before` to `after` degrees), the
// apparent angle 10 degrees narrower (wider downwind) and 1 degree off to starboard, the
// heading steady each side, 6 kn through the water; `edit` spoils it for each case.
TEST(SelectManoeuvres, KeepsTheSteadyTacksAndGybesAndSaysWhyTheRestAreLeftOut) {
  struct Case {
    const char* what;
    double before, after;
    void (*edit)(std::vector<double>& t, std::vector<double>& heading, std::vector<double>& boat);
    const char* leftOut;  // nullptr: kept
    bool tack;
  };
  auto none = [](std::vector<double>&, std::vector<double>&, std::vector<double>&) {};
  const Case cases[] = {
      {"a tack", 40, -40, none, nullptr, true},
      {"a gybe", 150, -150, none, nullptr, false},
      {"a rounding", 40, -150, none, "a turn from ahead of the beam to abaft it", false},
      {"the heading wandering before", 40, -40,
       [](std::vector<double>& t, std::vector<double>& h, std::vector<double>&) {
         for (std::size_t i = 0; i < t.size(); ++i) h[i] += t[i] < 290 && i % 2 == 0 ? 30.0 : 0.0;
       },
       "not steady before and after", true},
      {"the compass stuck", 40, -40,
       [](std::vector<double>&, std::vector<double>& h, std::vector<double>&) {
         for (double& x : h) x = 100.0;
       },
       "the heading the same through it", true},
      {"drifting at half a knot", 40, -40,
       [](std::vector<double>&, std::vector<double>&, std::vector<double>& b) {
         for (double& x : b) x = 0.5;
       },
       "not sailing before and after", true},
      {"no heading for the half minute after", 40, -40,
       [](std::vector<double>& t, std::vector<double>& h, std::vector<double>&) {
         for (std::size_t i = 0; i < t.size(); ++i) h[i] = t[i] > 305 && t[i] < 345 ? std::nan("") : h[i];
       },
       "too little log around it", true},
  };
  for (const Case& c : cases) {
    std::vector<double> t, twa, heading, awa, boat;
    for (int i = 0; i < 600; ++i) {
      const double a = i < 300 ? c.before : c.after;
      t.push_back(i);
      twa.push_back(a);
      heading.push_back(i < 300 ? 100.0 : 180.0);
      const double narrower = std::fabs(a) < 90 ? 10.0 : -10.0;
      awa.push_back((a > 0 ? a - narrower : a + narrower) + 1.0);
      boat.push_back(6.0);
    }
    c.edit(t, heading, boat);
    const qw::ManoeuvresFound f = qw::SelectManoeuvres(t, twa, heading, awa, boat, 1000.0);
    if (c.leftOut == nullptr) {
      ASSERT_EQ(f.manoeuvres.size(), 1u) << c.what;
      EXPECT_TRUE(f.leftOut.empty()) << c.what;
      const qw::Manoeuvre& m = f.manoeuvres[0];
      EXPECT_EQ(m.tack, c.tack) << c.what;
      EXPECT_EQ(m.time, 1300.0) << c.what;
      EXPECT_NEAR(m.offset, 1.0, 1e-9) << c.what;
      EXPECT_EQ(f.stretches[0].before.size(), 30u) << c.what;  // 260 to 289 s
      EXPECT_EQ(f.stretches[0].after.size(), 30u) << c.what;   // 311 to 340 s
      EXPECT_EQ(f.reaches[0].before.size(), 70u) << c.what;
      EXPECT_EQ(f.reaches[0].after.size(), 45u) << c.what;
    } else {
      EXPECT_TRUE(f.manoeuvres.empty()) << c.what;
      ASSERT_EQ(f.leftOut.size(), 1u) << c.what;
      EXPECT_EQ(f.leftOut[0].first.rfind(c.leftOut, 0), 0u) << c.what << ": " << f.leftOut[0].first;
      EXPECT_EQ(f.leftOut[0].second, 1u) << c.what;
    }
  }
}

// The vane's offset against the wind speed: a known slope through a scatter that does not
// lean, and none from too few or from speeds that do not spread.
TEST(OffsetSlopeOf, TheSlopeOfTheOffsetAgainstTheWindSpeedAndWhenThereIsNone) {
  std::vector<qw::Manoeuvre> ms;
  std::vector<double> tws;
  for (int k = 0; k < 40; ++k) {
    qw::Manoeuvre m;
    tws.push_back(8.0 + 0.2 * k);                           // 8 to 15.8 kn
    m.offset = 1.0 + 0.3 * (tws.back() - 12.0) + (k % 2 == 0 ? 0.5 : -0.5);  // +0.3 a knot
    ms.push_back(m);
  }
  const qw::Estimate e = qw::OffsetSlopeOf(ms, tws, 1);
  ASSERT_TRUE(e.found);
  EXPECT_NEAR(e.value, 0.3, 0.01);
  EXPECT_GT(e.sd, 0.0);
  EXPECT_LT(e.sd, 0.05);
  EXPECT_EQ(e.restsOn, "40 manoeuvres");
  // The same offsets without the lean: a slope within its deviations of none.
  for (std::size_t k = 0; k < ms.size(); ++k) ms[k].offset -= 0.3 * (tws[k] - 12.0);
  const qw::Estimate flat = qw::OffsetSlopeOf(ms, tws, 1);
  ASSERT_TRUE(flat.found);
  EXPECT_LT(std::fabs(flat.value), 2.0 * flat.sd + 0.01);
  // A speed missing is left out; three with a speed are too few; one speed tells no slope.
  std::vector<double> three(tws.size(), std::nan(""));
  three[0] = 8, three[1] = 9, three[2] = 10;
  EXPECT_FALSE(qw::OffsetSlopeOf(ms, three, 1).found);
  EXPECT_FALSE(qw::OffsetSlopeOf(ms, std::vector<double>(tws.size(), 12.0), 1).found);
}

// A heading that wanders a little (10 degrees in the half minute before) leaves the turn out
// of the estimates, as any that is not steady, but keeps it for the upwash, whose jump does
// not mind; one that wanders more (30) is out of both.
TEST(SelectManoeuvres, AHeadingThatWandersALittleIsKeptForTheUpwashAlone) {
  for (double wander : {10.0, 30.0}) {
    std::vector<double> t, twa, heading, awa, boat;
    for (int i = 0; i < 600; ++i) {
      t.push_back(i);
      twa.push_back(i < 300 ? 40.0 : -40.0);
      heading.push_back((i < 300 ? 100.0 : 180.0) + (i < 290 && i % 2 == 0 ? wander : 0.0) -
                        (i < 290 && i % 2 == 1 ? wander : 0.0));
      awa.push_back(i < 300 ? 30.0 : -30.0);
      boat.push_back(6.0);
    }
    const qw::ManoeuvresFound f = qw::SelectManoeuvres(t, twa, heading, awa, boat, 0.0);
    EXPECT_TRUE(f.manoeuvres.empty()) << wander;
    ASSERT_EQ(f.leftOut.size(), 1u) << wander;
    EXPECT_EQ(f.leftOut[0].first, "not steady before and after") << wander;
    ASSERT_EQ(f.wandering.size(), wander < 12 ? 1u : 0u) << wander;
    if (wander < 12) {
      EXPECT_TRUE(f.wandering[0].tack);
      EXPECT_EQ(f.wanderingStretches.size(), 1u);
      EXPECT_EQ(f.wanderingReaches[0].before.size(), 70u);
    }
  }
}

// The report's figures from stretches whose true wind is known: four tacks and two gybes,
// the direction jumping 6 degrees as read (signed by the side the wind was on before),
// half a degree with the corrections, one with the held-out judgement's; every other one
// held out.
TEST(ReportJumps, EachManoeuvreAndTheHeldOutOnesAsReadAndCorrectedByKind) {
  qw::CalibrationFound out;
  std::vector<qw::ManoeuvresFound::Stretches> stretches;
  std::vector<double> twa;
  for (int k = 0; k < 6; ++k) {
    const double side = k % 2 == 0 ? 1.0 : -1.0;
    qw::Manoeuvre m = Turn(k < 4, 30.0 * side);
    out.manoeuvres.push_back(m);
    stretches.push_back({{twa.size()}, {twa.size() + 1}});
    twa.push_back((k < 4 ? 40.0 : 150.0) * side);
    twa.push_back(-(k < 4 ? 40.0 : 150.0) * side);
  }
  qw_corrections corrected, heldOut;
  qw_corrections_init(&corrected);
  qw_corrections_init(&heldOut);
  const qw::DirectionOf through = [&](const std::vector<std::size_t>& stretch,
                                      const qw_corrections* c, double& direction,
                                      double& speed) {
    const std::size_t i = stretch[0];
    const double side = out.manoeuvres[i / 2].apparentBefore > 0 ? 1.0 : -1.0;
    const double jump = c == nullptr ? 6.0 : c == &corrected ? 0.5 : 1.0;
    direction = 200.0 + (i % 2 == 1 ? jump * side : 0.0);
    speed = c == nullptr ? 12.0 : 13.0;
  };
  const std::size_t fittedOn[2] = {2, 0};
  qw::ReportJumps(stretches, twa, through, corrected, heldOut, fittedOn, out);
  for (std::size_t k = 0; k < 6; ++k) {
    const qw::Manoeuvre& m = out.manoeuvres[k];
    EXPECT_EQ(m.heldOut, k % 2 == 1) << k;
    EXPECT_NEAR(m.jump, 6.0, 1e-9) << k;
    EXPECT_NEAR(m.correctedJump, 0.5, 1e-9) << k;
    EXPECT_EQ(m.speed[0], 12.0) << k;
    EXPECT_EQ(m.correctedSpeed[1], 13.0) << k;
    EXPECT_NEAR(m.trueAngle[0], -m.trueAngle[1], 1e-9) << k;
    EXPECT_NEAR(std::fabs(m.trueAngle[0]), k < 4 ? 40.0 : 150.0, 1e-9) << k;
  }
  EXPECT_EQ(out.heldOut, 3u);
  EXPECT_NEAR(out.steadyJump[0], 6.0, 1e-9);
  EXPECT_NEAR(out.steadyJump[1], 1.0, 1e-9);
  EXPECT_NEAR(out.jump[0], 6.0, 1e-9);
  EXPECT_NEAR(out.steadyError[1], 0.0, 1e-9);
  const auto& tacks = out.kinds[0];
  const auto& gybes = out.kinds[1];
  EXPECT_EQ(tacks.count, 4u);
  EXPECT_EQ(tacks.heldOut, 2u);
  EXPECT_EQ(tacks.fittedOn, 2u);
  EXPECT_NEAR(tacks.steady, 6.0, 1e-9);
  EXPECT_NEAR(tacks.heldSteady[0], 6.0, 1e-9);
  EXPECT_NEAR(tacks.heldSteady[1], 1.0, 1e-9);
  EXPECT_EQ(gybes.count, 2u);
  EXPECT_EQ(gybes.heldOut, 1u);
  EXPECT_EQ(gybes.fittedOn, 0u);
  EXPECT_NEAR(gybes.heldSteady[1], 1.0, 1e-9);
  EXPECT_TRUE(std::isnan(gybes.heldError[1]));  // one held out: no standard error
}

// The readings as the estimator takes them: in time order, a repeat once, one without a
// time left out, two at one time with different values both kept in the order read; and a
// log given twice refused.
TEST(ReadingsInOrder, InTimeOrderEachRepeatOnceAndALogTwiceRefused) {
  qw::CalibrationLog log;
  const double nan = std::nan("");
  auto add = [&](double t, double heading) { log.Add(t, heading, 6, 30, 12, 200, 6.2, nan); };
  add(0, 100);    // 0
  add(1, 101);    // 1
  add(5, 105);    // 2: out of order (the next two come before it)
  add(3, 103);    // 3: before the one before
  add(3, 113);    // 4: the same time, another heading: kept, after 3
  add(1, 101);    // 5: 1 over again, and before the one before
  add(nan, 90);   // 6: no time
  add(4, 104);    // 7
  std::vector<std::size_t> timed;
  std::vector<std::string> notes;
  std::string why;
  ASSERT_TRUE(qw::ReadingsInOrder(log, timed, notes, why));
  EXPECT_EQ(timed, (std::vector<std::size_t>{0, 1, 3, 4, 7, 2}));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], "1 reading was another's over again (the same time and values): taken once");
  EXPECT_EQ(notes[1], "2 readings came before the one before in time: the log is taken in time order");
  // The same log twice over: refused, saying why.
  const qw::CalibrationLog once = log;
  for (std::size_t i = 0; i < once.size(); ++i) {
    log.Add(once.time[i], once.heading[i], once.boatSpeed[i], once.apparentAngle[i],
            once.apparentSpeed[i], once.course[i], once.groundSpeed[i], once.heel[i]);
  }
  notes.clear();
  EXPECT_FALSE(qw::ReadingsInOrder(log, timed, notes, why));
  EXPECT_NE(why.find("the same log given twice? Give each log once"), std::string::npos) << why;
}

TEST(CorrectionsOf, WhatWasFoundInItsPlaceAndTheRestAsTheChainStarts) {
  qw::CalibrationFound found;
  found.compassOffset = qw::Estimate{true, 1.5, 0.1, "GPS"};
  found.leewayK = qw::Estimate{true, 7.0, 0.5, "heel"};
  found.boatSpeedFactor = qw::Estimate{false, 1.2, 0.0, ""};  // not found: not applied
  const qw_corrections c = qw::CorrectionsOf(found, -2.5, 1.1);
  qw_corrections plain;
  qw_corrections_init(&plain);
  EXPECT_EQ(c.angle_offset, -2.5);
  EXPECT_EQ(c.speed_factor, 1.1);
  EXPECT_EQ(c.compass_offset, 1.5);
  EXPECT_EQ(c.boat_speed_factor, plain.boat_speed_factor);
  EXPECT_EQ(c.leeway_k, 7.0);
  EXPECT_EQ(c.leeway_min_speed, qw::kLeewayLeastSpeed);
  EXPECT_EQ(c.upwash, nullptr);
  found.boatSpeedFactor.found = true;
  found.leewayK.found = false;
  const qw_corrections d = qw::CorrectionsOf(found, 0.0, 1.0);
  EXPECT_EQ(d.boat_speed_factor, 1.2);
  EXPECT_EQ(d.leeway_k, plain.leeway_k);
  EXPECT_EQ(d.leeway_min_speed, plain.leeway_min_speed);
}

TEST(WindThrough, TheMeanTrueWindOfAStretchAsReadAndCorrectedInTheLogsUnit) {
  // Heading north at 5 kn, the apparent wind 45 degrees on the bow at 5 sqrt 2: the true
  // wind is 5 kn from the east (the triangle by hand); heading east, from the south.
  const double nan = std::nan(""), aws = 5.0 * std::sqrt(2.0);
  for (double unit : {1.0, 2.0}) {  // knots, and a unit of two knots
    qw::CalibrationLog log;
    log.knotsPerUnit = unit;
    log.Add(0, 0.0, nan, 45.0, aws / unit, nan, nan, nan);          // no speed: no wind
    log.Add(1, 0.0, 5.0 / unit, 45.0, aws / unit, nan, nan, nan);   // from 90
    log.Add(2, 90.0, 5.0 / unit, 45.0, aws / unit, nan, nan, nan);  // from 180
    const std::vector<std::size_t> timed = {2, 0, 1};  // the stretch's indices are into these
    double direction = 0, speed = 0;
    qw::WindThrough(log, timed, {0, 1, 2}, nullptr, direction, speed);
    EXPECT_NEAR(direction, 135.0, 1e-9);  // the circular mean of 90 and 180
    EXPECT_NEAR(speed, 5.0 / unit, 1e-9);
    qw_corrections c;
    qw_corrections_init(&c);
    c.compass_offset = 10.0;
    qw::WindThrough(log, timed, {2, 0}, &c, direction, speed);
    EXPECT_NEAR(direction, 145.0, 1e-9);
    EXPECT_NEAR(speed, 5.0 / unit, 1e-9);
    qw::WindThrough(log, timed, {1}, nullptr, direction, speed);  // the reading without a speed
    EXPECT_TRUE(std::isnan(direction) && std::isnan(speed));
  }
}

TEST(CupsSidesOf, EveryOtherManoeuvresStretchesTheirLegsAndTheReadingsAsTheChainTakesThem) {
  // Ten readings in a unit of two knots, the log's j-th with the vane at 30 + j degrees;
  // `timed` takes them backwards, so the stretches' index i is the log's 9 - i.
  const double nan = std::nan("");
  qw::CalibrationLog log;
  log.knotsPerUnit = 2.0;
  for (int j = 0; j < 10; ++j) log.Add(j, 0.0, 3.0, 30.0 + j, 5.0, nan, nan, nan);
  std::vector<std::size_t> timed;
  std::vector<double> seconds;
  for (int i = 0; i < 10; ++i) timed.push_back(static_cast<std::size_t>(9 - i)), seconds.push_back(10.0 * i);
  // Tack, gybe, tack, tack, tack: the legs over them all are 0, 1, 2, 2, 2.
  std::vector<qw::Manoeuvre> manoeuvres(5);
  manoeuvres[1].tack = false;
  std::vector<qw::ManoeuvresFound::Stretches> stretches(5);
  for (std::size_t k = 0; k < 5; ++k) stretches[k] = {{2 * k}, {2 * k + 1}};
  stretches[0].before = {0, 1};
  qw_corrections with;
  qw_corrections_init(&with);
  with.angle_offset = 2.0;
  const std::vector<qw::CupsSide> all =
      qw::CupsSidesOf(log, timed, seconds, manoeuvres, stretches, 1, with, 1.1);
  ASSERT_EQ(all.size(), 10u);
  const std::size_t legs[5] = {0, 1, 2, 2, 2};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(all[2 * k].leg, legs[k]);
    EXPECT_EQ(all[2 * k + 1].leg, legs[k]);
    EXPECT_EQ(all[2 * k].downwind, k == 1);
  }
  EXPECT_DOUBLE_EQ(all[0].time, 5.0);  // the middle of 0 and 10 seconds
  ASSERT_EQ(all[0].apparentAngle.size(), 2u);
  EXPECT_NEAR(all[0].apparentAngle[0], 30.0 + 9 - 2.0, 1e-9);  // the vane's offset taken off
  EXPECT_NEAR(all[0].apparentAngle[1], 30.0 + 8 - 2.0, 1e-9);
  EXPECT_NEAR(all[0].apparentSpeed[0], 10.0, 1e-12);  // knots, as the cups read
  EXPECT_NEAR(all[0].boatSpeed[0], 6.6, 1e-12);       // knots, the log's factor applied
  // Every other one: the first, the third and the fifth, with the legs counted over all.
  const std::vector<qw::CupsSide> even =
      qw::CupsSidesOf(log, timed, seconds, manoeuvres, stretches, 2, with, 1.0);
  ASSERT_EQ(even.size(), 6u);
  EXPECT_EQ(even[2].leg, 2u);
  EXPECT_EQ(even[4].leg, 2u);
  EXPECT_DOUBLE_EQ(even[2].time, 40.0);
  EXPECT_NEAR(even[5].apparentAngle[0], 30.0 + 0 - 2.0, 1e-9);
}

TEST(BoatSpeedFactorFromWind, TheFactorWhoseMeanJumpIsNoneAndItsBootstrap) {
  // Four manoeuvres whose jump grows by 10 degrees for each tenth of the factor, none at
  // 0.9, 1.0, 1.1 and 1.2 each: their mean jump is none at 1.05 (the jumps are linear in the
  // factor, as the grid's interpolation is). Stretch {2k} is the k-th's before, {2k + 1} after;
  // the wind from port before (a negative apparent angle) flips the sign of the second.
  const double none[4] = {0.9, 1.0, 1.1, 1.2};
  std::vector<qw::Manoeuvre> manoeuvres(4);
  manoeuvres[1].apparentBefore = -30.0;
  for (std::size_t k = 0; k < 4; ++k) {
    if (k != 1) manoeuvres[k].apparentBefore = 30.0;
  }
  std::vector<qw::ManoeuvresFound::Stretches> stretches(4);
  for (std::size_t k = 0; k < 4; ++k) stretches[k] = {{2 * k}, {2 * k + 1}};
  double shift = 0.0;  // moves every manoeuvre's root by as much
  const qw::DirectionOf through = [&](const std::vector<std::size_t>& stretch,
                                      const qw_corrections* c, double& direction, double& speed) {
    const std::size_t k = stretch[0] / 2;
    const double jump = (c->boat_speed_factor - none[k] - shift) * 100.0;
    const double sign = manoeuvres[k].apparentBefore > 0 ? 1.0 : -1.0;
    direction = stretch[0] % 2 == 0 ? 200.0 : 200.0 + sign * jump;
    speed = 10.0;
  };
  qw_corrections base;
  qw_corrections_init(&base);
  const std::vector<std::size_t> all = {0, 1, 2, 3};
  const qw::Estimate e = qw::BoatSpeedFactorFromWind(all, manoeuvres, stretches, through, base, 7);
  ASSERT_TRUE(e.found);
  EXPECT_NEAR(e.value, 1.05, 1e-9);
  // A bootstrap of the mean of four roots 0.1 apart: about their deviation over 2.
  EXPECT_GT(e.sd, 0.03);
  EXPECT_LT(e.sd, 0.08);
  EXPECT_EQ(e.restsOn, "4 manoeuvres");
  const qw::Estimate two = qw::BoatSpeedFactorFromWind({0, 3}, manoeuvres, stretches, through, base, 7);
  ASSERT_TRUE(two.found);
  EXPECT_NEAR(two.value, 1.05, 1e-9);
  shift = 0.5;  // none at 1.4 to 1.7: beyond the grid
  EXPECT_FALSE(qw::BoatSpeedFactorFromWind(all, manoeuvres, stretches, through, base, 7).found);
}
