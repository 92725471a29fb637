// Calibration from a log, through qw::Calibrate and the file it writes: a boat sailed here
// in a gusty, slowly veering wind, with errors injected into its instruments, and what is
// found checked against what was injected. The boat's physics are this file's own (the
// Python tests' simulator, the same model), apart from the library.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "calibrate/calibrate.h"
#include "pipeline/calibration.h"

namespace {

const double kPi = 3.14159265358979323846;
const double kNaN = std::nan("");
double Rad(double d) { return d * kPi / 180; }
double Deg(double r) { return r * 180 / kPi; }
double Mod360(double d) { return d - 360 * std::floor(d / 360); }
double OffBow(double d) { return Mod360(d + 180) - 180; }
double Sign(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }

struct Boat {
  double angleOffset = 0, speedFactor = 1, compassOffset = 0;
  double currentSpeed = 0.6, currentToward = 200;
  double leewayK = 0;  // 0: `leeway` degrees upwind and downwind, and no heel logged
  double hours = 1.5;
  double leeway[2] = {3, 1};
  double upwash = 0;  // degrees the air bent round the sails widens the vane's angle upwind
  double tackEvery[2] = {150, 330};  // seconds, the least and the most
  int gpsLag = 0;  // seconds the GPS's course and speed come late
};

// An Ornstein-Uhlenbeck series at 1 Hz: time scale tau seconds, deviation sigma.
std::vector<double> Gusts(std::mt19937_64& rng, std::size_t n, double tau, double sigma) {
  std::normal_distribution<double> normal;
  std::vector<double> x(n, 0.0);
  const double a = std::exp(-1.0 / tau), b = sigma * std::sqrt(1 - a * a);
  for (std::size_t i = 1; i < n; ++i) x[i] = a * x[i - 1] + b * normal(rng);
  return x;
}

// One sail upwind, tacking every two and a half to five and a half minutes, logged at 1 Hz
// with the errors as the chain names them: the vane reads the apparent angle plus the
// offset, the log the speed through the water divided by the factor, the compass the
// heading less its offset.
qw::CalibrationLog Sail(const Boat& boat, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  const std::size_t n = static_cast<std::size_t>(boat.hours * 3600);
  const double phase = 6.3 * uniform(rng);
  const std::vector<double> g1 = Gusts(rng, n, 12, 8), g2 = Gusts(rng, n, 600, 4),
                            s1 = Gusts(rng, n, 12, 0.15), s2 = Gusts(rng, n, 900, 1);
  const double ce = boat.currentSpeed * std::sin(Rad(boat.currentToward)),
               cn = boat.currentSpeed * std::cos(Rad(boat.currentToward));
  std::vector<double> twd(n), tws(n), waterDir(n), heading(n), bsp(n);
  for (std::size_t i = 0; i < n; ++i) {
    twd[i] = 225 + 10 * std::sin(2 * kPi * static_cast<double>(i) / 5400 + phase) + g1[i] + g2[i];
    tws[i] = std::max(12 * (1 + s1[i]) + s2[i], 4.0);
    const double we = -tws[i] * std::sin(Rad(twd[i])) - ce, wn = -tws[i] * std::cos(Rad(twd[i])) - cn;
    waterDir[i] = Mod360(Deg(std::atan2(-we, -wn)));
  }
  double side = uniform(rng) < 0.5 ? 1 : -1;
  const double every = boat.tackEvery[0], spread = boat.tackEvery[1] - boat.tackEvery[0];
  double nextTurn = every + spread * uniform(rng), turningUntil = -1, turnFrom = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    const double wind = waterDir[i >= 5 ? i - 5 : 0];  // the helmsman steers by a lagged wind
    if (t >= nextTurn && turningUntil < 0) {
      turnFrom = heading[i - 1];
      side = -side;
      turningUntil = t + 8;
      nextTurn = t + every + spread * uniform(rng);
    }
    const double want = Mod360(wind - side * 42);
    if (turningUntil >= 0) {
      const double f = 1 - (turningUntil - t) / 8;
      heading[i] = Mod360(turnFrom + f * OffBow(want - turnFrom));
      if (t >= turningUntil) turningUntil = -1;
    } else {
      heading[i] = Mod360(want + 1.5 * normal(rng));
    }
  }
  qw::CalibrationLog log;
  std::vector<double> cogs, sogs;
  for (std::size_t i = 0; i < n; ++i) {
    const double twa = OffBow(waterDir[i] - heading[i]);
    const double polar =
        0.55 * tws[i] * std::pow(std::sin(Rad(std::min(std::max(std::fabs(twa), 20.0), 160.0))), 0.6);
    bsp[i] = i == 0 ? polar : bsp[i - 1] + (polar - bsp[i - 1]) / 8;
    double slip, heel = kNaN;
    if (boat.leewayK == 0) {
      slip = -Sign(twa) * (std::fabs(twa) < 90 ? boat.leeway[0] : boat.leeway[1]);
    } else {
      heel = -Sign(twa) * (std::fabs(twa) < 90 ? std::min(std::max(tws[i] - 1, 3.0), 28.0) : 4.0);
      slip = std::min(std::max(boat.leewayK * heel / std::pow(std::max(bsp[i], 1.0), 2), -10.0), 10.0);
    }
    const double track = Rad(heading[i] + slip);
    const double ve = bsp[i] * std::sin(track) + ce, vn = bsp[i] * std::cos(track) + cn;
    const double ae = -tws[i] * std::sin(Rad(twd[i])) - ve, an = -tws[i] * std::cos(Rad(twd[i])) - vn;
    const double awa = OffBow(Deg(std::atan2(-ae, -an)) - heading[i]);
    const double t = 1780308000.0 + static_cast<double>(i);
    const double h = Mod360(heading[i] + 0.5 * normal(rng) - boat.compassOffset);
    const double stw = bsp[i] * (1 + 0.01 * normal(rng)) / boat.speedFactor;
    const double bent = std::fabs(awa) < 90 ? boat.upwash * Sign(awa) : 0.0;
    const double vane = Mod360(awa + bent + normal(rng) + boat.angleOffset);
    const double aws = std::hypot(ae, an) * (1 + 0.02 * normal(rng));
    const double cog = Mod360(Deg(std::atan2(ve, vn)) + normal(rng));
    const double sog = std::hypot(ve, vn) + 0.1 * normal(rng);
    const double logged = std::isnan(heel) ? kNaN : heel + 0.5 * normal(rng);
    cogs.push_back(std::round(cog * 10) / 10);
    sogs.push_back(std::round(sog * 100) / 100);
    log.Add(t, std::round(h * 10) / 10, std::round(stw * 100) / 100, std::round(vane * 10) / 10,
            std::round(aws * 100) / 100, kNaN, kNaN,
            std::isnan(logged) ? kNaN : std::round(logged * 10) / 10);
  }
  // The GPS's values, as late as it gives them.
  const std::size_t lag = static_cast<std::size_t>(boat.gpsLag);
  for (std::size_t i = lag; i < n; ++i) {
    log.course[i] = cogs[i - lag];
    log.groundSpeed[i] = sogs[i - lag];
  }
  return log;
}

// What was injected is found, within what one sail of an hour and a half shows (the
// Python tests' bounds over many sails: their 95th percentiles), and each estimate's own
// deviation covers its error; the file written reads back as the chain's settings.
TEST(Calibrate, FindsTheErrorsInjectedIntoASimulatedSail) {
  const struct {
    const char* why;
    Boat boat;
    std::uint64_t seed;
  } cases[] = {
      {"no heel logged", {2.0, 1.05, -1.5, 0.6, 200, 0, 1.5}, 11},
      {"the other way", {-3.0, 0.95, 2.5, 0.6, 200, 0, 1.5}, 12},
      {"heeling, with the leeway k heel / STW^2", {1.0, 0.9, -1.0, 0.6, 200, 8.0, 1.5}, 13},
  };
  for (const auto& t : cases) {
    const qw::CalibrationLog log = Sail(t.boat, t.seed);
    qw::CalibrationFound found;
    std::string why;
    ASSERT_TRUE(qw::Calibrate(log, 1, found, why)) << t.why << ": " << why;
    EXPECT_GE(found.manoeuvres.size(), 10u) << t.why;
    ASSERT_TRUE(found.angleOffset.found) << t.why;
    EXPECT_NEAR(found.angleOffset.value, t.boat.angleOffset, 3.0) << t.why;
    EXPECT_LE(std::fabs(found.angleOffset.value - t.boat.angleOffset),
              2 * found.angleOffset.sd + 0.5) << t.why;
    ASSERT_TRUE(found.boatSpeedFactor.found) << t.why;
    EXPECT_NEAR(found.boatSpeedFactor.value / t.boat.speedFactor, 1.0, 0.01) << t.why;
    ASSERT_TRUE(found.compassOffset.found) << t.why;
    EXPECT_NEAR(found.compassOffset.value, t.boat.compassOffset, 0.5) << t.why;
    EXPECT_TRUE(found.current) << t.why;
    EXPECT_NEAR(found.currentSpeed, t.boat.currentSpeed, 0.15) << t.why;
    EXPECT_NEAR(found.currentToward, t.boat.currentToward, 15) << t.why;
    EXPECT_EQ(found.leewayK.found, t.boat.leewayK != 0) << t.why;
    if (t.boat.leewayK != 0) {
      EXPECT_NEAR(found.leewayK.value, t.boat.leewayK, 1.0) << t.why;
      EXPECT_GT(found.leewayK.sd, 0) << t.why;
    }
    // Half the manoeuvres held out to judge the corrections by. (How much the jump through
    // them shrinks varies too much from one sail to the next for a test of one.)
    EXPECT_EQ(found.heldOut, found.manoeuvres.size() / 2) << t.why;

    // The file: its head says how the corrections did on the held-out manoeuvres, as
    // found; the chain's settings as found.
    const std::string text = found.Toml("sim.log");
    const std::size_t head = text.find("median ");
    ASSERT_NE(head, std::string::npos) << text;
    double median[2], steady[2], error[2];
    ASSERT_EQ(std::sscanf(text.c_str() + head, "median %lf and %lf degrees; its steady part\n"
                                               "# (signed by the side the wind was on before) "
                                               "%lf +- %lf and %lf +- %lf",
                          &median[0], &median[1], &steady[0], &error[0], &steady[1], &error[1]),
              6)
        << text;
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(median[k], found.jump[k], 0.05) << t.why;
      EXPECT_NEAR(steady[k], found.steadyJump[k], 0.05) << t.why;
      EXPECT_NEAR(error[k], found.steadyError[k], 0.05) << t.why;
    }
    qw::Calibration read;
    ASSERT_TRUE(qw::ReadCalibration(text, read, why)) << t.why << ": " << why;
    EXPECT_NEAR(read.angleOffset, found.angleOffset.value, 0.05) << t.why;
    EXPECT_NEAR(read.boatSpeedFactor, found.boatSpeedFactor.value, 0.0005) << t.why;
    EXPECT_NEAR(read.compassOffset, found.compassOffset.value, 0.05) << t.why;
    EXPECT_NEAR(read.leewayK, t.boat.leewayK != 0 ? found.leewayK.value : 0.0, 0.05) << t.why;
  }
}

// With no leeway, the jump on tacks is the slow log's, which the factor from the wind
// finds; with an upwash widening the vane's angle upwind, the table finds it a row per
// band of true wind speed (the GPS holding the factor), and the factor from the wind then
// takes the upwash's jump for the log's. Three hours, tacking every one and a half to
// two and a half minutes.
TEST(Calibrate, TheUpwashByBandsOfWindSpeedAndTheFactorFromTheWind) {
  Boat boat;
  boat.speedFactor = 1.05;
  boat.hours = 3;
  boat.leeway[0] = boat.leeway[1] = 0;
  boat.tackEvery[0] = 90;
  boat.tackEvery[1] = 150;
  qw::CalibrationFound clean, bent;
  std::string why;
  ASSERT_TRUE(qw::Calibrate(Sail(boat, 21), 1, clean, why)) << why;
  ASSERT_TRUE(clean.boatSpeedFactorFromWind.found);
  EXPECT_LT(std::fabs(clean.boatSpeedFactorFromWind.value - 1.05),
            std::max(0.03, 2 * clean.boatSpeedFactorFromWind.sd));
  for (const auto& row : clean.upwash) {
    EXPECT_LT(std::fabs(row.value.value), std::max(1.0, 2 * row.value.sd)) << row.speed;
  }
  boat.upwash = 3;
  ASSERT_TRUE(qw::Calibrate(Sail(boat, 21), 1, bent, why)) << why;
  ASSERT_GE(bent.upwash.size(), 2u);
  for (const auto& row : bent.upwash) {
    EXPECT_LT(std::fabs(row.value.value - 3), std::max(1.0, 2 * row.value.sd)) << row.speed;
    EXPECT_GE(std::stoul(row.value.restsOn), qw::kLeastPerBand) << row.speed;
    // A band's middle, on the bands' grid.
    EXPECT_EQ(std::fmod(row.speed, qw::kUpwashBand), qw::kUpwashBand / 2) << row.speed;
  }
  ASSERT_TRUE(bent.boatSpeedFactorFromWind.found);
  EXPECT_LT(bent.boatSpeedFactorFromWind.value, 0.95);
  EXPECT_NEAR(bent.boatSpeedFactor.value, 1.05, 0.0105);
  // The file's table: the bands' speeds, a row each; the tacks' column at their mean
  // apparent angle holds what was found for them.
  qw::Calibration read;
  ASSERT_TRUE(qw::ReadCalibration(bent.Toml("sim.log"), read, why)) << why;
  ASSERT_EQ(read.upwashSpeeds.size(), bent.upwash.size());
  const std::size_t columns = read.upwashAngles.size();
  ASSERT_EQ(read.upwash.size(), bent.upwash.size() * columns);
  EXPECT_GT(bent.upwashAngle, 20);
  EXPECT_LT(bent.upwashAngle, 45);
  std::size_t tacks = columns;
  for (std::size_t c = 0; c < columns; ++c) {
    if (read.upwashAngles[c] == bent.upwashAngle) tacks = c;
  }
  ASSERT_LT(tacks, columns);
  for (std::size_t i = 0; i < bent.upwash.size(); ++i) {
    EXPECT_NEAR(read.upwashSpeeds[i], bent.upwash[i].speed, 0.5) << i;
    EXPECT_NEAR(read.upwash[i * columns + tacks], bent.upwash[i].value.value, 0.05) << i;
  }
}

// A GPS whose course and speed come a few seconds late: the lag is found and said, and
// the factor and the compass offset are those of the same sail logged on time.
TEST(Calibrate, AGpsThatComesLateIsTakenAsItsLag) {
  Boat boat;
  boat.speedFactor = 0.95;
  boat.compassOffset = 1.0;
  qw::CalibrationFound onTime;
  std::string why;
  ASSERT_TRUE(qw::Calibrate(Sail(boat, 31), 1, onTime, why)) << why;
  for (const std::string& note : onTime.notes) {
    EXPECT_EQ(note.find("behind the heading"), std::string::npos) << note;
  }
  for (const int lag : {1, 3}) {
    boat.gpsLag = lag;
    qw::CalibrationFound late;
    ASSERT_TRUE(qw::Calibrate(Sail(boat, 31), 1, late, why)) << why;
    EXPECT_NEAR(late.boatSpeedFactor.value, onTime.boatSpeedFactor.value, 0.001) << lag;
    EXPECT_NEAR(late.compassOffset.value, onTime.compassOffset.value, 0.05) << lag;
    std::string notes;
    for (const std::string& note : late.notes) notes += note + "\n";
    const std::string said = "taken as " + std::to_string(lag) + (lag > 1 ? " seconds" : " second") +
                             " behind the heading";
    EXPECT_NE(notes.find(said), std::string::npos) << notes;
  }
}

// The same heeling sail logged in km/h: the same offsets, factor and leeway k (whose unit
// is knots), and the current in the log's unit.
TEST(Calibrate, ASailLoggedInKmhIsFoundAsInKnots) {
  Boat boat;
  boat.speedFactor = 0.9;
  boat.leewayK = 8;
  const qw::CalibrationLog knots = Sail(boat, 41);
  qw::CalibrationLog kmh = knots;
  kmh.knotsPerUnit = 1000.0 / 1852.0;
  for (auto* v : {&kmh.boatSpeed, &kmh.apparentSpeed, &kmh.groundSpeed}) {
    for (double& x : *v) x *= 1.852;
  }
  qw::CalibrationFound a, b;
  std::string why;
  ASSERT_TRUE(qw::Calibrate(knots, 1, a, why)) << why;
  ASSERT_TRUE(qw::Calibrate(kmh, 1, b, why)) << why;
  EXPECT_NEAR(b.angleOffset.value, a.angleOffset.value, 1e-6);
  EXPECT_NEAR(b.boatSpeedFactor.value, a.boatSpeedFactor.value, 1e-9);
  EXPECT_NEAR(b.compassOffset.value, a.compassOffset.value, 1e-6);
  ASSERT_TRUE(b.leewayK.found);
  EXPECT_NEAR(b.leewayK.value, a.leewayK.value, 1e-6);
  EXPECT_NEAR(b.currentSpeed, a.currentSpeed * 1.852, 1e-6);
  ASSERT_EQ(b.manoeuvres.size(), a.manoeuvres.size());
  for (std::size_t i = 0; i < a.manoeuvres.size(); ++i) {
    EXPECT_NEAR(b.manoeuvres[i].speed[0], a.manoeuvres[i].speed[0] * 1.852, 1e-6) << i;
    EXPECT_NEAR(b.manoeuvres[i].correctedDirection[1], a.manoeuvres[i].correctedDirection[1], 1e-6) << i;
  }
  EXPECT_NEAR(b.jump[1], a.jump[1], 1e-6);
}

}  // namespace
