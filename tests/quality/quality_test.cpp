// The quality tests on short runs of readings whose faults are planted by hand: which
// reading gets which letter and code, what stays good, and the limits read from a
// calibration file's sections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "pipeline/calibration.h"
#include "quality/quality.h"

namespace qw::quality {
namespace {

struct Given {
  double angle, speed;
  double age = std::nan("");
};

// The readings a second apart through one anemometer's tests: each one's letter and code,
// in the order they went in.
std::vector<std::pair<char, int>> Flag(const std::vector<Given>& readings,
                                      const SensorLimits& limits = {}, double navigation = 2) {
  SensorChecks checks(limits, navigation);
  std::vector<std::pair<char, int>> out;
  auto take = [&] {
    while (checks.Ready()) {
      const Flags f = checks.Pop();
      out.emplace_back(f.Letter(), f.code);
    }
  };
  double t = 1000;
  for (const Given& g : readings) {
    checks.Add(Observation{t, g.angle, g.speed, g.age});
    t += 1;
    take();
  }
  checks.Finish();
  take();
  return out;
}

using Flagged = std::vector<std::pair<char, int>>;
constexpr std::pair<char, int> Z{'Z', kPass};

// A light, steady wind with a little noise in both speed and angle, so that no value repeats.
std::vector<Given> Steady(int n) {
  std::vector<Given> g;
  for (int i = 0; i < n; ++i) g.push_back({200.0 + (i % 3), 6.0 + 0.07 * (i % 4)});
  return g;
}

TEST(QualityChecks, GoodReadingsPassEveryTest) {
  const Flagged got = Flag(Steady(30));
  EXPECT_EQ(got, Flagged(30, Z));
}

TEST(QualityChecks, EachPlantedFaultGetsItsLetterAndCode) {
  struct Case {
    const char* what;
    std::vector<Given> readings;  // planted at index 3 (and after, for a run)
    Flagged want;                 // from index 3 on
    double level = 0;             // then the wind as before it, this much faster (a step)
  };
  SensorLimits limits;
  const std::vector<Case> cases = {
      {"a sonic's impossible value with a valid checksum", {{201, 99.99}}, {{'B', kFail}}},
      {"a spike in speed, within the fail limit", {{201, 13.5}}, {{'S', kSuspect}}},
      {"a spike in speed beyond it", {{201, 17.0}}, {{'S', kFail}}},
      {"a spike in direction alone: the vector jumps", {{20, 6.1}}, {{'S', kFail}}},
      {"a step that stays: the rate of change, then good again",
       {{201, 18.5}, {202, 18.6}, {200, 18.4}},
       {{'H', kSuspect}, Z, Z},
       12.5},
      {"a spike of two readings: each a spike, the one back good", {{201, 19.0}, {202, 19.2}},
       {{'S', kFail}, {'S', kFail}}},
      {"a spike of three, within the fail limit", {{201, 13.0}, {200, 13.2}, {202, 12.9}},
       {{'S', kSuspect}, {'S', kSuspect}, {'S', kSuspect}}},
      {"four away are a step, and the way back another",
       {{201, 19.0}, {202, 19.2}, {200, 19.1}, {201, 19.0}},
       {{'H', kSuspect}, Z, Z, Z}},
  };
  for (const Case& c : cases) {
    std::vector<Given> readings = Steady(3);
    readings.insert(readings.end(), c.readings.begin(), c.readings.end());
    const std::size_t after = readings.size();
    // Then the wind as before the fault (after the step: at the step's level).
    for (const Given& g : Steady(4)) readings.push_back({g.angle, g.speed + c.level});
    const Flagged got = Flag(readings, limits);
    ASSERT_EQ(got.size(), readings.size()) << c.what;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i], Z) << c.what << ", reading " << i;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(got[3 + i], c.want[i]) << c.what << ", reading " << 3 + i;
    }
    // The readings after the fault are good: the one after a spike is not a step (but the
    // first after a step that came back too late is one).
    const bool back = c.level == 0 && c.want[0].first == 'H';
    for (std::size_t i = after; i < got.size(); ++i) {
      EXPECT_EQ(got[i], back && i == after ? std::make_pair('H', int(kSuspect)) : Z)
          << c.what << ", reading " << i;
    }
  }
}

TEST(QualityChecks, RangeIsEachSensorsOwn) {
  SensorLimits narrow;
  narrow.speedMax = 20;
  std::vector<Given> readings = Steady(3);
  readings.push_back({201, 25});
  readings.push_back({201, 0.0});  // a calm is in range
  EXPECT_EQ(Flag(readings, narrow)[3], std::make_pair('B', int(kFail)));
  EXPECT_EQ(Flag(readings, SensorLimits{})[3].first, 'S');  // 25 m/s is in the default range
  EXPECT_EQ(Flag(readings, narrow)[4].first, 'Z');
}

TEST(QualityChecks, AStuckSensorIsFlaggedFromTheFirstReadingOfItsRun) {
  std::vector<Given> readings = Steady(4);
  for (int i = 0; i < 7; ++i) readings.push_back({233, 7.25});
  readings.push_back({201, 6.1});
  const Flagged got = Flag(readings);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(got[i], Z) << i;
  for (std::size_t i = 4; i < 11; ++i) EXPECT_EQ(got[i], std::make_pair('J', int(kSuspect))) << i;
  // Ten in a row fail, every one of them.
  readings.insert(readings.begin() + 11, 3, Given{233, 7.25});
  const Flagged longer = Flag(readings);
  for (std::size_t i = 4; i < 14; ++i) EXPECT_EQ(longer[i], std::make_pair('J', int(kFail))) << i;
  EXPECT_EQ(longer[14], Z);
  // Four alike are not yet a flat line.
  std::vector<Given> four = Steady(4);
  for (int i = 0; i < 4; ++i) four.push_back({233, 7.25});
  four.push_back({201, 6.1});
  const Flagged short_run = Flag(four);
  EXPECT_EQ(short_run, Flagged(four.size(), Z));
  // Stuck cups: the speed alone repeated while the vane still turns.
  std::vector<Given> cups = Steady(4);
  for (int i = 0; i < 6; ++i) cups.push_back({230.0 + 3 * i, 7.25});
  cups.push_back({201, 6.1});
  const Flagged stuck = Flag(cups);
  for (std::size_t i = 4; i < 10; ++i) EXPECT_EQ(stuck[i], std::make_pair('J', int(kSuspect))) << i;
  EXPECT_EQ(stuck[10], Z);
  // A stuck vane: the direction alone repeated, tested only with counts of its own (whole
  // degrees repeat in a steady wind); a calm has no direction to repeat.
  std::vector<Given> vane = Steady(4);
  for (int i = 0; i < 6; ++i) vane.push_back({233, 7.0 + 0.3 * i});
  vane.push_back({201, 6.1});
  EXPECT_EQ(Flag(vane), Flagged(vane.size(), Z));
  SensorLimits vaneLimits;
  vaneLimits.flatDirectionSuspect = 6;
  const Flagged vaneStuck = Flag(vane, vaneLimits);
  for (std::size_t i = 4; i < 10; ++i) EXPECT_EQ(vaneStuck[i], std::make_pair('J', int(kSuspect))) << i;
  EXPECT_EQ(vaneStuck[3], Z);
  std::vector<Given> calms = Steady(4);
  for (int i = 0; i < 6; ++i) calms.push_back({std::nan(""), 0.1 * (i + 1)});
  EXPECT_EQ(Flag(calms, vaneLimits), Flagged(calms.size(), Z));
}

TEST(QualityChecks, NavigationAgeAndSectors) {
  SensorLimits behind;
  behind.sectors = {{150, 210}, {350, 10}};  // the funnel astern; a mast dead ahead
  // A light wind, so that its turns are neither steps nor spikes.
  std::vector<Given> readings = {{140, 2}, {150, 2.1}, {180, 2.2}, {211, 2.1},
                                 {355, 2.0}, {5, 2.1},   {20, 2.2},  {100, 2.1}};
  const Flagged got = Flag(readings, behind);
  const std::string letters = [&] {
    std::string s;
    for (const auto& f : got) s += f.first;
    return s;
  }();
  EXPECT_EQ(letters, "ZKKZKKZZ");
  EXPECT_EQ(got[2].second, kSuspect);
  // Navigation older than the limit: suspect; at the limit: good.
  const Flagged aged = Flag({{200, 6, 0.4}, {201, 6.1, 2.0}, {202, 6.2, 2.5}, {201, 6.1, 0.4}});
  EXPECT_EQ(aged, (Flagged{Z, Z, {'P', kSuspect}, Z}));
  EXPECT_EQ(Flag({{202, 6.2, 2.5}}, SensorLimits{}, 3.0), Flagged{Z});
}

TEST(QualityChecks, ReadingsComeOutInOrderOnlyOnceDecided) {
  SensorChecks checks(SensorLimits{}, 2);
  checks.Add({0, 200, 6, std::nan("")});
  EXPECT_FALSE(checks.Ready());  // its spike waits for the next
  for (int i = 1; i < 9; ++i) {
    checks.Add({double(i), 200.0 + i, 6, std::nan("")});
    EXPECT_FALSE(checks.Ready()) << i;  // a flat run could still reach back to it
  }
  checks.Add({9, 220, 6.5, std::nan("")});
  EXPECT_TRUE(checks.Ready());
  checks.Pop();
  EXPECT_FALSE(checks.Ready());
  checks.Finish();
  int n = 0;
  while (checks.Ready()) {
    checks.Pop();
    ++n;
  }
  EXPECT_EQ(n, 9);
}

TEST(QualityMinutes, TheMinutesFlagFromItsReadings) {
  const unsigned long none[kTests] = {};
  unsigned long twoSpikes[kTests] = {};
  twoSpikes[static_cast<int>(quality::Test::kSpike)] = 2;
  unsigned long allOut[kTests] = {};
  allOut[static_cast<int>(quality::Test::kRange)] = 55;
  allOut[static_cast<int>(quality::Test::kFlat)] = 60;
  struct Case {
    unsigned long count, rejected;
    const unsigned long (&by)[kTests];
    bool agreement;
    char letter;
    int code;
    bool sourceChanged = false, reported = false;
  };
  const Case cases[] = {
      {0, 0, none, false, '\0', kMissing},  {60, 0, none, false, 'Z', kPass},
      {60, 2, twoSpikes, false, 'S', kSuspect}, {60, 60, allOut, false, 'J', kFail},
      {60, 0, none, true, 'U', kSuspect},   {60, 2, twoSpikes, true, 'S', kSuspect},
      // The log's reported true wind apart from ours: E, after the rejected readings' own
      // letter and a source change, before the other anemometer's disagreement.
      {60, 0, none, false, 'E', kSuspect, false, true}, {60, 0, none, true, 'E', kSuspect, false, true},
      {60, 2, twoSpikes, false, 'S', kSuspect, false, true}, {60, 0, none, false, 'P', kSuspect, true, true},
      {0, 0, none, false, '\0', kMissing, false, true},
  };
  for (const Case& c : cases) {
    const MinuteFlag f = MinuteFlagOf(c.count, c.rejected, c.by, c.agreement, c.sourceChanged, c.reported);
    EXPECT_EQ(f.letter, c.letter) << c.count << " " << c.rejected;
    EXPECT_EQ(f.code, c.code) << c.count << " " << c.rejected;
  }
  Settings s;
  EXPECT_FALSE(Disagree(s, 8.0, 359.0, 10.4, 1.0));  // 2 degrees apart, across north
  EXPECT_TRUE(Disagree(s, 8.0, 359.0, 10.6, 1.0));
  EXPECT_TRUE(Disagree(s, 8.0, 100.0, 8.0, 121.0));
  EXPECT_FALSE(Disagree(s, 0.0, std::nan(""), 0.3, 12.0));  // a calm has no direction
  // A minute is a neighbour to compare with while at least half its readings are good: the
  // few left beside a sector or a stuck run are not its wind.
  EXPECT_TRUE(Comparable(s, 60, 0));
  EXPECT_TRUE(Comparable(s, 60, 30));
  EXPECT_FALSE(Comparable(s, 60, 31));
  EXPECT_FALSE(Comparable(s, 0, 0));
  EXPECT_FALSE(Comparable(s, 5, 5));
  s.agreementMinGood = 0;
  EXPECT_TRUE(Comparable(s, 60, 59));
  EXPECT_FALSE(Comparable(s, 60, 60));
  s.agreementMinGood = 0.5;
  // The reported wind's own limits, not the anemometers' agreement's.
  s.agreementSpeed = 100;
  s.agreementDirection = 180;
  EXPECT_FALSE(DisagreeReported(s, 8.0, 350.0, 10.4, 9.0));
  EXPECT_TRUE(DisagreeReported(s, 8.0, 350.0, 8.0, 11.0));  // 21 degrees, across north
  EXPECT_TRUE(DisagreeReported(s, 8.0, std::nan(""), 10.6, 0.0));
  s.reportedSpeed = 3;
  EXPECT_FALSE(DisagreeReported(s, 8.0, 0.0, 10.6, 0.0));
}

TEST(QualityFile, LimitsFromTheCalibrationFilesSections) {
  const std::string text =
      "[wind]\nangle_offset = 1.5\n"
      "[quality]\nspeed_max = 50\nnavigation_max_age = 3\nagreement_speed = 1.5\n"
      "agreement_min_good = 0.75\n"
      "reported_speed = 1.25\nreported_direction = 12\n"
      "[sensor.PUS]\nspeed_max = 30\nsectors = [[160, 200]]\n"
      "[sensor.STBD]\nflat_suspect = 8\nflat_fail = 20\n";
  Settings s;
  std::string error;
  ASSERT_TRUE(ReadQuality(text, s, error)) << error;
  EXPECT_EQ(s.For("PUS").speedMax, 30);
  EXPECT_EQ(s.For("PUS").sectors.size(), 1u);
  EXPECT_EQ(s.For("STBD").speedMax, 50);  // the [quality] defaults, then its own
  EXPECT_EQ(s.For("STBD").flatFail, 20);
  EXPECT_EQ(s.For("OTHER").speedMax, 50);
  EXPECT_EQ(s.navigationMaxAge, 3);
  EXPECT_EQ(s.agreementSpeed, 1.5);
  EXPECT_EQ(s.agreementMinGood, 0.75);
  EXPECT_EQ(s.reportedSpeed, 1.25);
  EXPECT_EQ(s.reportedDirection, 12);
  // The calibration's reader leaves these sections to this one.
  Calibration c;
  ASSERT_TRUE(ReadCalibration(text, c, error)) << error;
  EXPECT_EQ(c.angleOffset, 1.5);

  const std::pair<const char*, const char*> wrong[] = {
      {"[quality]\nspeed_maxx = 3\n", "2: quality.speed_maxx: not a key of an anemometer's quality limits"},
      {"[sensor.PUS]\nspeed_max = -3\n", "2: sensor.PUS.speed_max: a number from 0 to 200"},
      {"[sensor.PUS]\nflat_fail = 2.5\n", "2: sensor.PUS.flat_fail: a whole number from 2 to 100000"},
      {"[sensor.PUS]\nsectors = [[1, 2, 3]]\n", "2: sensor.PUS.sectors: pairs of [from, to] angles off the bow"},
      {"[quality]\nspeed_min = 9\nspeed_max = 5\n", "1: quality: speed_min below speed_max"},
      {"[quality]\nflat_suspect = 9\nflat_fail = 5\n", "1: quality: flat_suspect at most flat_fail"},
      {"[quality]\nflat_direction_fail = 8\n", "1: quality: flat_direction_suspect at most flat_direction_fail"},
      {"[quality]\nflat_direction_suspect = 1\n",
       "2: quality.flat_direction_suspect: 0 (not tested) or a whole number from 2 to 100000"},
      {"[sensor]\nPUS = 3\n", "2: sensor.PUS: a section expected"},
      {"[quality]\nreported_direction = 200\n", "2: quality.reported_direction: a number from 0 to 180"},
      {"[quality]\nagreement_min_good = 1.5\n", "2: quality.agreement_min_good: a number from 0 to 1"},
      // A key the file made up reaches the terminal escaped, as the calibration's keys do.
      {"[quality]\n\"a\\u001b[2Jb\" = 3\n",
       "2: quality.a\\x1b[2Jb: not a key of an anemometer's quality limits"},
      {"[sensor.\"P\\u0007S\"]\nspeed_max = -3\n", "2: sensor.P\\x07S.speed_max: a number from 0 to 200"},
      {"[uncertainty]\n\"g\\ny\" = 1\n", "2: uncertainty.g\\x0ay: not a key of [uncertainty]"},
  };
  // [sensor.NAME] holds the anemometer's own calibration beside its limits (the calibration's
  // reader reads those keys); [quality] does not. Every limit the calibration's reader leaves
  // to this one is one this one reads.
  {
    Settings own;
    EXPECT_TRUE(ReadQuality("[sensor.STBD]\nangle_offset = 2\nspeed_factor = 0.97\nspeed_max = 40\n",
                            own, error))
        << error;
    EXPECT_EQ(own.For("STBD").speedMax, 40);
    EXPECT_FALSE(ReadQuality("[quality]\nangle_offset = 2\n", own, error));
    EXPECT_EQ(error, "2: quality.angle_offset: not a key of an anemometer's quality limits");
    for (std::string_view key : qw::kSensorLimitKeys) {
      const std::string value = key == "sectors" ? "[[1, 2]]" : key.substr(0, 4) == "flat" && key.find("tolerance") == std::string_view::npos ? "12" : "0.5";
      Settings one;
      const std::string limit = "[sensor.S]\n" + std::string(key) + " = " + value + "\n";
      ReadQuality(limit, one, error);
      EXPECT_EQ(error.find("not a key"), std::string::npos) << limit << error;
    }
  }
  // The sensors' sigmas and their correlations, in both winds'.
  Settings u;
  ASSERT_TRUE(ReadQuality("[uncertainty]\nheading = 1.5\ncourse = 2\nwater_speed_fraction = 0.03\n"
                          "correlations = [[\"course\", \"heading\", 0.6]]\n",
                          u, error))
      << error;
  EXPECT_EQ(u.ground.heading, 1.5);
  EXPECT_EQ(u.water.heading, 1.5);
  EXPECT_EQ(u.ground.course, 2);
  EXPECT_EQ(u.water.boat_speed_fraction, 0.03);
  EXPECT_EQ(u.ground.boat_speed_fraction, 0);
  EXPECT_EQ(u.ground.correlation[0 * 5 + 3], 0.6);
  EXPECT_EQ(u.water.correlation[3 * 5 + 0], 0.6);
  EXPECT_EQ(u.ground.apparent_angle, 2.0);  // the default kept
  const std::pair<const char*, const char*> wrongSigmas[] = {
      {"[uncertainty]\nheading = -1\n", "2: uncertainty.heading: a number from 0 to 45"},
      {"[uncertainty]\ngyro = 1\n", "2: uncertainty.gyro: not a key of [uncertainty]"},
      {"[uncertainty]\ncorrelations = [[\"heading\", \"heading\", 0.5]]\n",
       "2: uncertainty.correlations: triples [input, input, correlation], the inputs among "
       "heading, apparent_angle, apparent_speed, course, boat_speed"},
      {"[uncertainty]\ncorrelations = [[\"heading\", \"course\", 1.5]]\n",
       "2: uncertainty.correlations: a number from -0.99 to 0.99"},
  };
  for (const auto& [file, said] : wrongSigmas) {
    Settings kept;
    error.clear();
    EXPECT_FALSE(ReadQuality(file, kept, error)) << file;
    EXPECT_EQ(error, said) << file;
  }
  for (const auto& [file, said] : wrong) {
    Settings kept;
    error.clear();
    EXPECT_FALSE(ReadQuality(file, kept, error)) << file;
    EXPECT_EQ(error, said) << file;
  }
}

// Each sensor sigma of [uncertainty] at its bounds and just past them (the ranges written
// here, as the files read before the key table held them): the bounds read into the
// wind over the ground's sigmas, the water's or both, past them one message with the key
// and its range; a correlation likewise.
TEST(QualityFile, EachSensorSigmaIsReadWithinItsRangeIntoItsWinds) {
  using M = double qw_sensor_sigmas::*;
  const struct {
    const char* name;
    double high;
    M ground, water;
  } keys[] = {
      {"heading", 45, &qw_sensor_sigmas::heading, &qw_sensor_sigmas::heading},
      {"apparent_angle", 45, &qw_sensor_sigmas::apparent_angle, &qw_sensor_sigmas::apparent_angle},
      {"apparent_speed", 10, &qw_sensor_sigmas::apparent_speed, &qw_sensor_sigmas::apparent_speed},
      {"apparent_speed_fraction", 1, &qw_sensor_sigmas::apparent_speed_fraction,
       &qw_sensor_sigmas::apparent_speed_fraction},
      {"course", 45, &qw_sensor_sigmas::course, nullptr},
      {"ground_speed", 10, &qw_sensor_sigmas::boat_speed, nullptr},
      {"ground_speed_fraction", 1, &qw_sensor_sigmas::boat_speed_fraction, nullptr},
      {"water_speed", 10, nullptr, &qw_sensor_sigmas::boat_speed},
      {"water_speed_fraction", 1, nullptr, &qw_sensor_sigmas::boat_speed_fraction},
  };
  const Settings defaults;
  std::string error;
  for (const auto& k : keys) {
    for (double v : {0.0, k.high}) {
      Settings s;
      const std::string file = "[uncertainty]\n" + std::string(k.name) + " = " + std::to_string(v) + "\n";
      ASSERT_TRUE(ReadQuality(file, s, error)) << file << error;
      for (const auto& [sigmas, at, kept] : {std::make_tuple(&s.ground, k.ground, &defaults.ground),
                                            std::make_tuple(&s.water, k.water, &defaults.water)}) {
        // The key's own field is set; every other field of both winds keeps its default.
        for (M m : {&qw_sensor_sigmas::heading, &qw_sensor_sigmas::apparent_angle,
                    &qw_sensor_sigmas::apparent_speed, &qw_sensor_sigmas::apparent_speed_fraction,
                    &qw_sensor_sigmas::course, &qw_sensor_sigmas::boat_speed,
                    &qw_sensor_sigmas::boat_speed_fraction}) {
          EXPECT_EQ((*sigmas).*m, m == at ? v : (*kept).*m) << file;
        }
      }
    }
    for (double v : {-k.high / 1000, k.high * 1.001}) {
      Settings s;
      char file[96], said[96];
      std::snprintf(file, sizeof file, "[uncertainty]\n%s = %.17g\n", k.name, v);
      std::snprintf(said, sizeof said, "2: uncertainty.%s: a number from 0 to %g", k.name, k.high);
      EXPECT_FALSE(ReadQuality(file, s, error)) << file;
      EXPECT_EQ(error, said) << file;
    }
  }
  Settings s;
  ASSERT_TRUE(ReadQuality("[uncertainty]\ncorrelations = [[\"apparent_angle\", \"apparent_speed\", -0.99], "
                          "[\"boat_speed\", \"course\", 0.99]]\n",
                          s, error))
      << error;
  for (const qw_sensor_sigmas* sigmas : {&s.ground, &s.water}) {
    EXPECT_EQ(sigmas->correlation[1 * 5 + 2], -0.99);
    EXPECT_EQ(sigmas->correlation[2 * 5 + 1], -0.99);
    EXPECT_EQ(sigmas->correlation[4 * 5 + 3], 0.99);
    EXPECT_EQ(sigmas->correlation[3 * 5 + 4], 0.99);
    EXPECT_EQ(sigmas->correlation[0 * 5 + 3], 0);
  }
  for (const char* r : {"-0.991", "0.991"}) {
    EXPECT_FALSE(ReadQuality(std::string("[uncertainty]\ncorrelations = [[\"heading\", \"course\", ") + r + "]]\n",
                             s, error));
    EXPECT_EQ(error, "2: uncertainty.correlations: a number from -0.99 to 0.99") << r;
  }
  // The calibration's own reader leaves the section to this one, and so a key of it in
  // another section is not one.
  Calibration c;
  EXPECT_TRUE(ReadCalibration("[uncertainty]\nheading = 1\ncorrelations = [[\"heading\", \"course\", 0.5]]\n", c, error))
      << error;
  EXPECT_FALSE(ReadCalibration("[wind]\nheading = 1\n", c, error));
  EXPECT_EQ(error, "2: wind.heading: not a key of a calibration file");
}

}  // namespace
}  // namespace qw::quality
