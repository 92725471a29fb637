// The pipeline's C API as a face binds it: only the public headers. The winds are checked
// against vector sums worked out here; the readers' wiring (settings, chunking, merging,
// the live pairing, causes and counts) against what the inputs say.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "quelvarwind_pipeline.h"
#include "quelvarwind_uncertainty.h"

extern "C" double qw_api_c_check(void);
extern const char k_race_nmea[], k_race_calibration_toml[];

namespace {

// Not every C library names pi (M_PI is not standard C++).
constexpr double kPi = 3.14159265358979323846;

// A sentence from its body: "$", the body, its checksum and CR LF.
std::string S(const std::string& body) {
  unsigned sum = 0;
  for (const char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// The true wind from first principles: the apparent wind's velocity (blowing toward, east
// and north) less the wind the boat's own motion makes.
struct Oracle {
  double direction, speed;
};
Oracle TrueWind(double heading, double boat, double angle, double speed) {
  const double k = std::acos(-1.0) / 180;
  const double from = (heading + angle) * k;
  const double east = -speed * std::sin(from) + boat * std::sin(heading * k);
  const double north = -speed * std::cos(from) + boat * std::cos(heading * k);
  double direction = std::atan2(-east, -north) / k;
  if (direction < 0) direction += 360;
  return {direction, std::hypot(east, north)};
}

struct Got {
  std::vector<qw_answer> answers;
  std::vector<std::vector<std::string>> fields;  // each answer's, copied as taken
  std::vector<std::pair<unsigned long, std::string>> problems;
  std::vector<std::string> notes;
  qw_counts counts{};
  std::string output;
};

// A log fed to a reader in pieces of `piece` bytes (0: at once), answers taken as they come.
Got Read(qw_reader* r, const std::string& log, std::size_t piece) {
  Got run;
  auto take = [&] {
    qw_answer a[3];
    for (std::size_t n; (n = qw_reader_take(r, a, 3)) > 0;) {
      for (std::size_t i = 0; i < n; ++i) {
        run.answers.push_back(a[i]);
        run.fields.emplace_back();
        for (std::size_t f = 0; f < a[i].fields; ++f) run.fields.back().emplace_back(a[i].field[f], a[i].field_size[f]);
      }
    }
    unsigned long line;
    const char* what;
    while (qw_reader_problem(r, &line, &what) == 1) run.problems.emplace_back(line, what);
    std::size_t size = 0;
    const char* out = qw_reader_output(r, &size);
    run.output.append(out, size);
  };
  const std::size_t step = piece == 0 ? log.size() : piece;
  for (std::size_t at = 0; at < log.size(); at += step) {
    qw_reader_feed(r, log.data() + at, std::min(step, log.size() - at));
    take();
  }
  char error[200];
  EXPECT_EQ(qw_reader_finish(r, nullptr, error, sizeof error), 1) << error;
  take();
  for (std::size_t i = 0; qw_reader_note(r, i) != nullptr; ++i) run.notes.push_back(qw_reader_note(r, i));
  run.counts = qw_reader_counts(r);
  return run;
}

qw_reader* Nmea(const qw_settings* s = nullptr, const qw_nmea_options* o = nullptr,
                const qw_calibration* c = nullptr) {
  char error[200] = "";
  qw_reader* r = qw_reader_nmea(s, c, o, error, sizeof error);
  EXPECT_NE(r, nullptr) << error;
  return r;
}

TEST(PipelineApi, SettingsTableGivesTheDefaultsAndRanges) {
  const qw_settings s = qw_settings_default();
  EXPECT_EQ(s.damping, 0.0);
  EXPECT_EQ(s.max_age, 5.0);
  EXPECT_TRUE(std::isnan(s.damping_gap));  // follows the max age
  EXPECT_TRUE(std::isnan(s.clock_jump));
  EXPECT_TRUE(std::isnan(s.variation));
  EXPECT_EQ(s.anemometer, nullptr);
  EXPECT_EQ(qw_api_c_check(), 5.0 + QW_CAUSES);  // the header as C sees it
  const qw_setting_info* age = qw_setting(QW_SETTING_MAX_AGE);
  ASSERT_NE(age, nullptr);
  EXPECT_STREQ(age->name, "max_age");
  EXPECT_STREQ(age->unit, "s");
  EXPECT_EQ(age->default_value, s.max_age);
  EXPECT_STREQ(qw_setting(QW_SETTING_VARIATION)->unit, "degrees");
  EXPECT_EQ(qw_setting(QW_SETTING_TIME)->numeric, 0);
  EXPECT_EQ(qw_setting(QW_SETTINGS), nullptr);
  EXPECT_EQ(qw_setting(-1), nullptr);
  for (int i = 0; i < QW_SETTINGS; ++i) EXPECT_GT(std::string(qw_setting(i)->help).size(), 10u) << i;
  struct Case {
    int id;
    double value;
    int holds;
  };
  for (const Case& c : {Case{QW_SETTING_DAMPING, 3600, 1}, Case{QW_SETTING_DAMPING, 3600.001, 0},
                        Case{QW_SETTING_DAMPING, -0.001, 0}, Case{QW_SETTING_DAMPING, 0, 1},
                        Case{QW_SETTING_VARIATION, -180, 1}, Case{QW_SETTING_VARIATION, 180.5, 0},
                        Case{QW_SETTING_AVERAGE, 0, 0}, Case{QW_SETTING_MAX_AGE, NAN, 0},
                        Case{QW_SETTING_TIME, 0, 0}}) {
    EXPECT_EQ(qw_setting_holds(c.id, c.value), c.holds) << c.id << " " << c.value;
  }
}

TEST(PipelineApi, CalibrationFromTomlAndItsKeys) {
  char error[200] = "";
  const std::string bad = "[wind]\nangle_offset = 90\n";
  EXPECT_EQ(qw_calibration_new(bad.data(), bad.size(), error, sizeof error), nullptr);
  EXPECT_EQ(std::string(error).rfind("2: ", 0), 0u) << error;  // its line first
  EXPECT_NE(std::string(error).find("angle_offset"), std::string::npos) << error;
  char tiny[4] = "xyz";
  EXPECT_EQ(qw_calibration_new(bad.data(), bad.size(), tiny, sizeof tiny), nullptr);
  EXPECT_EQ(std::string(tiny), "2: ");  // cut to fit, ended
  qw_calibration* none = qw_calibration_new("", 0, nullptr, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(qw_calibration_any(none), 0);
  qw_calibration_free(none);
  const std::string good = "[wind]\nangle_offset = 3.0\nheight = 10\n";
  qw_calibration* c = qw_calibration_new(good.data(), good.size(), error, sizeof error);
  ASSERT_NE(c, nullptr) << error;
  EXPECT_EQ(qw_calibration_any(c), 1);
  EXPECT_EQ(qw_calibration_has_height(c), 1);
  // The vane's offset taken off: dead ahead at 3 degrees reads as dead ahead.
  const qw_reading r{0, 0, 0, NAN, NAN, 3.0, 10.0, 0, NAN};
  const qw_corrected got = qw_calibration_solve(c, &r);
  EXPECT_NEAR(got.apparent_angle, 0.0, 1e-12);
  qw_calibration_free(c);
  // The heel read as the file says: with invert, a heel to port is one to starboard (the
  // leeway's side shows it).
  const std::string heel = "[leeway]\nk = 10\n";
  const std::string inverted = heel + "[heel]\ninvert = true\n";
  qw_calibration* h = qw_calibration_new(heel.data(), heel.size(), error, sizeof error);
  qw_calibration* hi = qw_calibration_new(inverted.data(), inverted.size(), error, sizeof error);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(hi, nullptr);
  const qw_reading port{0, 0, 5, NAN, NAN, 40.0, 10.0, -20, NAN};
  const qw_reading starboard{0, 0, 5, NAN, NAN, 40.0, 10.0, 20, NAN};
  EXPECT_GT(qw_calibration_solve(hi, &port).leeway, 0.0);
  EXPECT_EQ(qw_calibration_solve(hi, &port).leeway, qw_calibration_solve(h, &starboard).leeway);
  EXPECT_EQ(qw_calibration_solve(hi, &port).leeway, -qw_calibration_solve(h, &port).leeway);
  qw_calibration_free(h);
  qw_calibration_free(hi);

  std::size_t keys = 0;
  const qw_calibration_key* offset = nullptr;
  const qw_calibration_key* correlations = nullptr;
  for (; qw_calibration_key_at(keys) != nullptr; ++keys) {
    const qw_calibration_key* k = qw_calibration_key_at(keys);
    if (std::string(k->section) == "wind" && std::string(k->name) == "angle_offset") offset = k;
    if (std::string(k->section) == "uncertainty" && std::string(k->name) == "correlations") correlations = k;
  }
  EXPECT_EQ(keys, 24u);  // 14 of the correction chain, 10 of the sensors' sigmas
  ASSERT_NE(correlations, nullptr);
  EXPECT_EQ(correlations->shape, QW_SHAPE_CORRELATIONS);
  EXPECT_EQ(correlations->low, -0.99);
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->shape, QW_SHAPE_NUMBER);
  EXPECT_EQ(offset->low, -45);
  EXPECT_EQ(offset->high, 45);
  EXPECT_STREQ(offset->unit, "degrees");
  EXPECT_STREQ(qw_calibration_section_name(0), "wind");
  EXPECT_NE(qw_calibration_section_title(5), nullptr);
  EXPECT_STREQ(qw_calibration_section_name(6), "uncertainty");
  EXPECT_EQ(qw_calibration_section_name(7), nullptr);
}

TEST(PipelineApi, CauseWordsAndNamesAreOneTable) {
  std::vector<std::string> words;
  for (int c = 0; c < QW_CAUSES; ++c) {
    ASSERT_NE(qw_cause_words(c), nullptr) << c;
    for (const std::string& w : words) EXPECT_NE(w, qw_cause_words(c)) << c;
    words.push_back(qw_cause_words(c));
  }
  EXPECT_EQ(qw_cause_words(QW_CAUSES), nullptr);
  EXPECT_NE(std::string(qw_cause_words(QW_CAUSE_HEADING_STALE)).find("heading"), std::string::npos);
  EXPECT_STREQ(qw_input_name(QW_INPUT_MAGNETIC_HEADING), "magnetic_heading");
  EXPECT_STREQ(qw_role_name(QW_ROLE_WIND_ANGLE), "wind_angle");
  EXPECT_EQ(qw_role_name(QW_ROLES), nullptr);
  EXPECT_STREQ(qw_quality_test_name(0), "range");
}

const std::string kLog = S("HEHDT,30.0,T") + S("VWVHW,,T,,M,6.0,N,,K") +
                         S("WIMWV,45.0,R,12.0,N,A") + S("WIMWV,300.0,R,8.0,N,A") +
                         S("VWVHW,,T,,M,-2.0,N,,K") + S("WIMWV,10.0,R,9.0,N,A");

TEST(PipelineApi, NmeaAnswersAgainstVectorSumsInAnyChunking) {
  for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
    qw_reader* r = Nmea();
    const Got run = Read(r, kLog, piece);
    ASSERT_EQ(run.answers.size(), 3u) << piece;
    const double angles[2] = {45.0, 300.0}, speeds[2] = {12.0, 8.0};
    for (int i = 0; i < 2; ++i) {
      const qw_answer& a = run.answers[static_cast<std::size_t>(i)];
      const Oracle want = TrueWind(30, 6, angles[i], speeds[i]);
      EXPECT_NEAR(a.damped_water.direction, want.direction, 1e-9) << piece << " " << i;
      EXPECT_NEAR(a.damped_water.speed, want.speed, 1e-9);
      EXPECT_EQ(a.water_causes, 0u);
      EXPECT_EQ(a.heading, 30.0);
      EXPECT_EQ(a.water_speed, 6.0);
      EXPECT_EQ(a.input[QW_INPUT_HEADING], 30.0);
      EXPECT_EQ(a.apparent_angle, angles[i]);
      EXPECT_EQ(a.line, static_cast<unsigned long>(3 + i));
      EXPECT_TRUE(std::isnan(a.time));
    }
    // A boat speed of -2 kn: no answer over the water, said as its cause.
    const qw_answer& astern = run.answers[2];
    EXPECT_TRUE(std::isnan(astern.damped_water.speed));
    EXPECT_EQ(astern.water_causes, 1u << QW_CAUSE_WATER_SPEED_OUT_OF_RANGE);
    EXPECT_EQ(run.counts.readings, 3u);
    EXPECT_EQ(run.counts.without_water, 1u);
    EXPECT_EQ(run.counts.water_by[QW_CAUSE_WATER_SPEED_OUT_OF_RANGE], 1u);
    EXPECT_FALSE(run.notes.empty());
    EXPECT_TRUE(run.output.empty());  // nothing written unless asked
    qw_reader_free(r);
  }
}

TEST(PipelineApi, NmeaWritesInUnitsAndSettingsAsGiven) {
  qw_nmea_options o = qw_nmea_options_default();
  o.write = 1;
  o.speed_unit = 1.0;  // m/s
  qw_reader* r = Nmea(nullptr, &o);
  const Got run = Read(r, kLog, 5);
  ASSERT_EQ(run.answers.size(), 3u);
  const Oracle want = TrueWind(30, 6, 45, 12);
  EXPECT_NEAR(run.answers[0].damped_water.speed, want.speed * 1852.0 / 3600.0, 1e-9);
  EXPECT_NEAR(run.answers[0].water_speed, 6 * 1852.0 / 3600.0, 1e-12);
  EXPECT_NEAR(run.answers[0].input[QW_INPUT_WATER_SPEED], 6 * 1852.0 / 3600.0, 1e-12);
  EXPECT_NE(run.output.find(S("HEHDT,30.0,T")), std::string::npos) << run.output;  // passed on
  EXPECT_NE(run.output.find("$IIMWV,"), std::string::npos) << run.output;        // written
  qw_reader_free(r);

  // A heading only magnetic: without a variation, the cause; with one, the wind.
  const std::string magnetic = S("HCHDM,20.0,M") + S("VWVHW,,T,,M,6.0,N,,K") + S("WIMWV,45.0,R,12.0,N,A");
  // Over the ground too: the speed over ground in the unit asked for.
  o.answers = QW_ANSWER_BOTH;
  qw_reader* both = Nmea(nullptr, &o);
  const Got ground = Read(both, S("GPRMC,120000,A,5000.0,N,00100.0,W,5.0,90.0,010626,,") + kLog, 0);
  ASSERT_EQ(ground.answers.size(), 3u);
  EXPECT_NEAR(ground.answers[0].ground_speed, 5 * 1852.0 / 3600.0, 1e-12);
  EXPECT_NEAR(ground.answers[0].input[QW_INPUT_GROUND_SPEED], 5 * 1852.0 / 3600.0, 1e-12);
  EXPECT_EQ(ground.answers[0].course, 90.0);
  qw_reader_free(both);

  qw_reader* plain = Nmea();
  const Got without = Read(plain, magnetic, 0);
  ASSERT_EQ(without.answers.size(), 1u);
  EXPECT_NE(without.answers[0].direction_causes & (1u << QW_CAUSE_VARIATION_UNKNOWN), 0u);
  qw_reader_free(plain);
  qw_settings s = qw_settings_default();
  s.variation = 10;
  qw_reader* varied = Nmea(&s);
  const Got with = Read(varied, magnetic, 0);
  ASSERT_EQ(with.answers.size(), 1u);
  EXPECT_NEAR(with.answers[0].damped_water.direction, TrueWind(30, 6, 45, 12).direction, 1e-9);
  qw_reader_free(varied);

  // The settings' own names in the notes unless the face gives its own.
  qw_settings damped = qw_settings_default();
  damped.damping = 10;
  for (const bool own : {false, true}) {
    qw_reader* dr = Nmea(&damped);
    qw_reader_feed(dr, kLog.data(), kLog.size());
    const char* names[QW_SETTINGS] = {};
    names[QW_SETTING_DAMPING] = "--damping";
    ASSERT_EQ(qw_reader_finish(dr, own ? names : nullptr, nullptr, 0), 1);
    std::string notes;
    for (std::size_t i = 0; qw_reader_note(dr, i) != nullptr; ++i) notes += qw_reader_note(dr, i);
    EXPECT_NE(notes.find(own ? "for --damping each" : "for damping each"), std::string::npos) << notes;
    qw_reader_free(dr);
  }

  // A heading and a log speed gone stale by the log's own clock (RMC's times).
  const std::string stale = S("GPRMC,120000,A,5000.0,N,00100.0,W,5.0,90.0,010626,,") +
                            S("HEHDT,30.0,T") + S("VWVHW,,T,,M,6.0,N,,K") +
                            S("GPRMC,120004,A,5000.0,N,00100.0,W,5.0,90.0,010626,,") +
                            S("WIMWV,45.0,R,12.0,N,A") +
                            S("GPRMC,120006,A,5000.0,N,00100.0,W,5.0,90.0,010626,,") +
                            S("WIMWV,45.0,R,12.0,N,A");
  qw_reader* sr = Nmea();
  const Got aged = Read(sr, stale, 11);
  ASSERT_EQ(aged.answers.size(), 2u);
  EXPECT_EQ(aged.answers[0].water_causes, 0u);
  EXPECT_EQ(aged.answers[0].time_is_utc, 1);
  EXPECT_EQ(aged.answers[0].time, 1780315200.0 + 4);  // 2026-06-01 12:00:04 UTC
  EXPECT_EQ(aged.answers[1].water_causes, 1u << QW_CAUSE_WATER_SPEED_STALE);
  EXPECT_EQ(aged.answers[1].direction_causes, 1u << QW_CAUSE_HEADING_STALE);
  EXPECT_EQ(aged.counts.direction_by[QW_CAUSE_HEADING_STALE], 1u);
  EXPECT_EQ(qw_reader_dated(sr), 1);
  qw_reader_free(sr);
}

TEST(PipelineApi, TheDampingGapFollowsTheMaxAgeUnlessGiven) {
  // Two readings 20 s apart, their winds 90 degrees apart, damped over 100 s.
  const std::string log = S("GPRMC,120000,A,5000.0,N,00100.0,W,5.0,90.0,010626,,") +
                          S("HEHDT,0.0,T") + S("VWVHW,,T,,M,0.0,N,,K") + S("WIMWV,0.0,R,10.0,N,A") +
                          S("GPRMC,120020,A,5000.0,N,00100.0,W,5.0,90.0,010626,,") +
                          S("HEHDT,0.0,T") + S("VWVHW,,T,,M,0.0,N,,K") + S("WIMWV,90.0,R,10.0,N,A");
  struct Case {
    double maxAge, gap;
    bool afresh;  // the second reading's damped wind is its own
  };
  for (const Case& c : {Case{10, NAN, true}, Case{30, NAN, false}, Case{10, 30, false},
                        Case{30, 10, true}}) {
    qw_settings s = qw_settings_default();
    s.damping = 100;
    s.max_age = c.maxAge;
    s.damping_gap = c.gap;
    qw_reader* r = Nmea(&s);
    const Got got = Read(r, log, 0);
    ASSERT_EQ(got.answers.size(), 2u);
    const qw_answer& second = got.answers[1];
    EXPECT_EQ(second.water.direction, 90.0);
    EXPECT_EQ(second.damped_water.direction == 90.0, c.afresh) << c.maxAge << " " << c.gap;
    qw_reader_free(r);
  }
}

TEST(PipelineApi, TheClockJumpFollowsTheMaxAgeUnlessGiven) {
  // The log's time jumping 4 s ahead between the inputs and the wind.
  const std::string log = S("GPRMC,120000,A,5000.0,N,00100.0,W,5.0,90.0,010626,,") +
                          S("HEHDT,0.0,T") + S("VWVHW,,T,,M,5.0,N,,K") +
                          S("GPRMC,120004,A,5000.0,N,00100.0,W,5.0,90.0,010626,,") +
                          S("WIMWV,90.0,R,10.0,N,A");
  for (const double jump : {double{NAN}, 2.0, 6.0}) {
    qw_settings s = qw_settings_default();
    s.max_age = 10;
    s.clock_jump = jump;
    qw_reader* r = Nmea(&s);
    const Got got = Read(r, log, 0);
    ASSERT_EQ(got.answers.size(), 1u);
    EXPECT_EQ(got.answers[0].water_causes == 0, !(jump < 4)) << jump;
    qw_reader_free(r);
  }
}

TEST(PipelineApi, MergedLogsAreReadInTimeOrder) {
  const std::string heading = "2026-06-01T12:00:00.0Z " + S("HEHDT,30.0,T") +
                              "2026-06-01T12:00:02.0Z " + S("HEHDT,90.0,T");
  const std::string wind = "2026-06-01T12:00:00.5Z " + S("VWVHW,,T,,M,6.0,N,,K") +
                           "2026-06-01T12:00:01.0Z " + S("WIMWV,45.0,R,12.0,N,A") +
                           "2026-06-01T12:00:03.0Z " + S("WIMWV,45.0,R,12.0,N,A");
  const char* names[] = {"heading.log", "wind.log"};
  char error[200] = "";
  qw_reader* r = qw_reader_merged(nullptr, nullptr, nullptr, names, 2, error, sizeof error);
  ASSERT_NE(r, nullptr) << error;
  const std::string* logs[] = {&heading, &wind};
  std::size_t at[2] = {0, 0};
  for (long w; (w = qw_reader_wanted(r)) >= 0;) {
    const std::size_t log = static_cast<std::size_t>(w);
    if (at[log] >= logs[log]->size()) {
      qw_reader_end_log(r, log);
      continue;
    }
    const std::size_t n = std::min<std::size_t>(9, logs[log]->size() - at[log]);
    qw_reader_feed_log(r, log, logs[log]->data() + at[log], n);
    at[log] += n;
  }
  ASSERT_EQ(qw_reader_finish(r, nullptr, error, sizeof error), 1) << error;
  qw_answer a[4];
  ASSERT_EQ(qw_reader_take(r, a, 4), 2u);
  EXPECT_NEAR(a[0].damped_water.direction, TrueWind(30, 6, 45, 12).direction, 1e-9);
  EXPECT_NEAR(a[1].damped_water.direction, TrueWind(90, 6, 45, 12).direction, 1e-9);
  EXPECT_EQ(a[0].log, 1u);
  EXPECT_NEAR(a[1].time - a[0].time, 2.0, 1e-9);
  qw_reader_free(r);

  // A log without stamps cannot be merged: said at the end, by its name.
  qw_reader* u = qw_reader_merged(nullptr, nullptr, nullptr, names, 2, error, sizeof error);
  const std::string plain = S("HEHDT,30.0,T");
  for (std::size_t i = 0; i < 2000 && qw_reader_wanted(u) >= 0; ++i) {
    const std::size_t log = static_cast<std::size_t>(qw_reader_wanted(u));
    if (i < 1500) {
      qw_reader_feed_log(u, log, plain.data(), plain.size());
    } else {
      qw_reader_end_log(u, log);
    }
  }
  EXPECT_EQ(qw_reader_finish(u, nullptr, error, sizeof error), 0);
  EXPECT_EQ(std::string(error).rfind("heading.log: ", 0), 0u) << error;
  qw_reader_free(u);
}

TEST(PipelineApi, ColumnsWithTheirOptions) {
  qw_column_options o = qw_column_options_default();
  o.column[QW_ROLE_HEADING] = "hdg";
  o.column[QW_ROLE_SPEED] = "stw";
  o.column[QW_ROLE_WIND_ANGLE] = "awa";
  o.column[QW_ROLE_WIND_SPEED] = "aws";
  o.column[QW_ROLE_TIME] = "t";
  o.time_zone = "+02:00";
  o.delimiter = ';';
  o.decimal_comma = 1;
  char error[200] = "";
  qw_reader* r = qw_reader_columns(nullptr, nullptr, &o, error, sizeof error);
  ASSERT_NE(r, nullptr) << error;
  const std::string log =
      "t;hdg;stw;awa;aws;note\n"
      "2026-06-01 12:00:00;30;6,0;45;12;\"a; b\"\n"
      "2026-06-01 12:00:01;30;x;45;12;;;\n"
      "2026-06-01 12:00:02;30;6;45;12;;;extra\n";
  const Got run = Read(r, log, 3);
  ASSERT_EQ(run.answers.size(), 3u);
  const Oracle want = TrueWind(30, 6, 45, 12);
  EXPECT_NEAR(run.answers[0].damped_water.direction, want.direction, 1e-9);
  EXPECT_NEAR(run.answers[0].damped_water.speed, want.speed, 1e-9);
  EXPECT_EQ(run.answers[0].time, 1780308000.0);  // 12:00 at +02:00: 10:00 UTC
  EXPECT_NE(run.answers[1].water_causes & (1u << QW_CAUSE_WATER_SPEED_UNREADABLE), 0u);
  // The fields: unquoted, trailing empty ones beyond the header dropped, others kept.
  using Fields = std::vector<std::string>;
  EXPECT_EQ(run.fields[0], (Fields{"2026-06-01 12:00:00", "30", "6,0", "45", "12", "a; b"}));
  EXPECT_EQ(run.fields[1], (Fields{"2026-06-01 12:00:01", "30", "x", "45", "12", ""}));
  EXPECT_EQ(run.fields[2], (Fields{"2026-06-01 12:00:02", "30", "6", "45", "12", "", "", "extra"}));
  ASSERT_FALSE(run.problems.empty());
  EXPECT_EQ(run.problems[0].first, 3u);
  EXPECT_NE(run.problems[0].second.find("stw"), std::string::npos) << run.problems[0].second;
  EXPECT_STREQ(qw_reader_header(r, 5), "note");
  EXPECT_EQ(qw_reader_header(r, 6), nullptr);
  EXPECT_EQ(qw_reader_delimiter(r), ';');
  double v = 0;
  EXPECT_EQ(qw_reader_number(r, "6,5", 3, &v), 1);
  EXPECT_EQ(v, 6.5);
  EXPECT_EQ(qw_reader_dated(r), 1);
  qw_reader_free(r);

  // Refused: a zone that is none, a form of time that is none; a log without the columns.
  o.time_zone = "+25:00";
  EXPECT_EQ(qw_reader_columns(nullptr, nullptr, &o, error, sizeof error), nullptr);
  EXPECT_EQ(std::string(error).rfind("time_zone: +25:00 ", 0), 0u) << error;
  o.time_zone = nullptr;
  o.time_format = "%Q";
  EXPECT_EQ(qw_reader_columns(nullptr, nullptr, &o, error, sizeof error), nullptr);
  EXPECT_EQ(std::string(error).rfind("time_format: ", 0), 0u) << error;
  o.time_format = nullptr;
  qw_reader* other = qw_reader_columns(nullptr, nullptr, &o, error, sizeof error);
  const std::string wrong = "a;b\n1;2\n";
  qw_reader_feed(other, wrong.data(), wrong.size());
  EXPECT_EQ(qw_reader_finish(other, nullptr, error, sizeof error), 0);
  EXPECT_NE(std::string(error).find("hdg"), std::string::npos) << error;
  qw_reader_free(other);
}

TEST(PipelineApi, QualityFlagsComeWithTheirReadings) {
  qw_nmea_options o = qw_nmea_options_default();
  o.quality = 1;
  o.answers = QW_ANSWER_BOTH;
  std::string log;
  char stamp[64];
  for (int i = 0; i < 40; ++i) {
    std::snprintf(stamp, sizeof stamp, "GPRMC,1200%02d,A,5000.0,N,00100.0,W,5.0,90.0,010626,,", i);
    log += S(stamp) + S("HEHDT,30.0,T") + S("VWVHW,,T,,M,6.0,N,,K") +
           S(i == 20 ? std::string("WIMWV,45.0,R,60.0,N,A")
                     : "WIMWV," + std::to_string(40 + (i * 7) % 11) + ".0,R," +
                           std::to_string(11 + (i * 3) % 5) + ".0,N,A");
  }
  qw_reader* r = Nmea(nullptr, &o);
  const Got run = Read(r, log, 64);
  ASSERT_EQ(run.answers.size(), 40u);
  for (std::size_t i = 0; i < run.answers.size(); ++i) {
    EXPECT_NE(run.answers[i].flag, '\0') << i;
    EXPECT_FALSE(std::isnan(run.answers[i].qc)) << i;
    EXPECT_FALSE(std::isnan(run.answers[i].sigma[0])) << i;
  }
  EXPECT_NE(run.answers[20].failed, 0u);  // the gust of 60 kn among 11 to 15
  std::size_t passed = 0;
  for (const qw_answer& a : run.answers) passed += a.failed == 0 ? 1 : 0;
  EXPECT_GE(passed, 30u);
  qw_reader_free(r);
}

TEST(PipelineApi, LiveReaderPairsTheApparentWindsParts) {
  qw_live* live = qw_live_new(nullptr, nullptr, 1.0, 1, 0);
  qw_live_set(live, QW_INPUT_HEADING, 30, 100.0);
  qw_live_set(live, QW_INPUT_WATER_SPEED, 3.0, 100.0);
  qw_answer a;
  EXPECT_EQ(qw_live_apparent(live, 0, 45, 100.1, 1, 5000, &a), 0);
  EXPECT_EQ(qw_live_apparent(live, 1, 6, 100.1, 1, 6000, &a), 0);  // another reading's part
  EXPECT_EQ(qw_live_apparent(live, 0, 45, 100.2, 1, 6000, &a), 1);
  const Oracle want = TrueWind(30, 3, 45, 6);
  EXPECT_NEAR(a.damped_water.direction, want.direction, 1e-9);
  EXPECT_NEAR(a.damped_water.speed, want.speed, 1e-9);
  // Once the heading is older than the max age, it is stale.
  EXPECT_EQ(qw_live_apparent(live, 0, 45, 106, 1, 7000, &a), 0);
  EXPECT_EQ(qw_live_apparent(live, 1, 6, 106, 1, 7000, &a), 1);
  EXPECT_TRUE(std::isnan(a.damped_water.speed));
  EXPECT_EQ(a.water_causes, 1u << QW_CAUSE_WATER_SPEED_STALE);
  EXPECT_EQ(a.direction_causes, 1u << QW_CAUSE_HEADING_STALE);
  qw_live_free(live);
}

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A text from a function that writes as snprintf does, through a buffer of `room` bytes.
template <typename F>
std::string Written(F write, std::size_t room, std::size_t* whole = nullptr) {
  std::vector<char> out(room + 1, '#');
  const std::size_t n = write(room == 0 ? nullptr : out.data(), room);
  if (whole != nullptr) *whole = n;
  return room == 0 ? std::string() : std::string(out.data());
}

TEST(PipelineApi, TheLiveReadersCurrentIsTheGroundMotionLessTheWaters) {
  // Heading north at 2, over the ground east at 2: the water flows to the south-east at
  // 2 sqrt 2. With the log reading 1.5 times short, the boat moved north at 3.
  struct Case {
    const char* name;
    const char* calibration;
    int fromGround;
    double course, set, drift;
  } cases[] = {
      {"east of the heading", "", 0, 90, 135, 2 * std::sqrt(2.0)},
      {"the log's factor", "[boat_speed]\nfactor = 1.5\n", 0, 90, 180 - std::atan2(2, 3) * 180 / kPi,
       std::sqrt(13.0)},
      {"none where the course is the heading at the log's speed", "", 0, 0, kNone, 0},
      {"none with the GPS as the log", "", 1, 90, kNone, kNone},
  };
  for (const Case& c : cases) {
    qw_settings s = qw_settings_default();
    s.water_from_ground = c.fromGround;
    qw_calibration* cal = qw_calibration_new(c.calibration, std::strlen(c.calibration), nullptr, 0);
    ASSERT_NE(cal, nullptr) << c.name;
    qw_live* live = qw_live_new(&s, cal, 1.0, 1, 1);
    qw_calibration_free(cal);
    qw_live_set(live, QW_INPUT_HEADING, 0, 10);
    qw_live_set(live, QW_INPUT_WATER_SPEED, 2, 10);
    qw_live_set(live, QW_INPUT_COURSE, c.course, 10);
    qw_live_set(live, QW_INPUT_GROUND_SPEED, 2, 10);
    qw_answer a;
    qw_live_apparent(live, 0, 30, 10, 0, -1, &a);
    ASSERT_EQ(qw_live_apparent(live, 1, 8, 10, 0, -1, &a), 1) << c.name;
    double set = 0, drift = 0;
    qw_live_current(live, &a, &set, &drift);
    if (std::isnan(c.set)) {
      EXPECT_TRUE(std::isnan(set)) << c.name << ": " << set;
    } else {
      EXPECT_NEAR(set, c.set, 1e-9) << c.name;
    }
    if (std::isnan(c.drift)) {
      EXPECT_TRUE(std::isnan(drift)) << c.name << ": " << drift;
    } else {
      EXPECT_NEAR(drift, c.drift, 1e-9) << c.name;
    }
    // The course gone stale: no current.
    qw_live_apparent(live, 0, 30, 20, 0, -1, &a);
    ASSERT_EQ(qw_live_apparent(live, 1, 8, 20, 0, -1, &a), 1);
    qw_live_current(live, &a, &set, &drift);
    EXPECT_TRUE(std::isnan(set) && std::isnan(drift)) << c.name;
    qw_live_free(live);
  }
}

TEST(PipelineApi, TheCurrentTakesTheBoatAlongItsLeeway) {
  // Leeway k 10 at 10 degrees of heel and 2 kn: 25 degrees to starboard, the boat moving
  // along 25 degrees at 2 / cos 25 through the water; over the ground north at 2.
  const std::string text = "[leeway]\nk = 10\n";
  qw_calibration* cal = qw_calibration_new(text.data(), text.size(), nullptr, 0);
  ASSERT_NE(cal, nullptr);
  qw_live* live = qw_live_new(nullptr, cal, 1852.0 / 3600, 1, 1);  // knots
  qw_calibration_free(cal);
  const double set[][2] = {{QW_INPUT_HEADING, 0}, {QW_INPUT_WATER_SPEED, 2}, {QW_INPUT_COURSE, 0},
                           {QW_INPUT_GROUND_SPEED, 2}, {QW_INPUT_HEEL, 10}};
  for (const auto& [input, value] : set) qw_live_set(live, static_cast<int>(input), value, 10);
  qw_answer a;
  qw_live_apparent(live, 0, 30, 10, 0, -1, &a);
  ASSERT_EQ(qw_live_apparent(live, 1, 8, 10, 0, -1, &a), 1);
  ASSERT_NEAR(a.leeway, 25, 1e-9);
  const double k = kPi / 180, through = 2 / std::cos(25 * k);
  const double north = 2 - through * std::cos(25 * k), east = -through * std::sin(25 * k);
  double s = 0, d = 0;
  qw_live_current(live, &a, &s, &d);
  EXPECT_NEAR(d, std::hypot(north, east), 1e-9);
  EXPECT_NEAR(s, std::atan2(east, north) / k + 360, 1e-9);
  qw_live_free(live);
}

TEST(PipelineApi, TheLiveReadersSigmasAreTheSensorsThroughTheWinds) {
  // The sensors' sigmas (the file's heading sigma, the rest the defaults) through
  // qw_wind_sigma_n on the reading as read: over the water along the heading at the log's
  // speed, over the ground along the course; speeds' sigmas in the values' unit.
  const std::string text = "[uncertainty]\nheading = 5\n";
  qw_calibration* cal = qw_calibration_new(text.data(), text.size(), nullptr, 0);
  ASSERT_NE(cal, nullptr);
  EXPECT_EQ(qw_calibration_quality(cal, nullptr, 0), 1);
  qw_sensor_sigmas sensors;
  qw_sensor_sigmas_init(&sensors);
  sensors.heading = 5;
  const double knot = 1852.0 / 3600;
  for (const double unit : {1.0, knot}) {
    for (const int fromGround : {0, 1}) {
      qw_settings s = qw_settings_default();
      s.water_from_ground = fromGround;
      qw_live* live = qw_live_new(&s, cal, unit, 1, 1);
      const double set[][2] = {{QW_INPUT_HEADING, 30}, {QW_INPUT_WATER_SPEED, 3 / unit},
                               {QW_INPUT_COURSE, 40}, {QW_INPUT_GROUND_SPEED, 3.5 / unit}};
      for (const auto& [input, value] : set) qw_live_set(live, static_cast<int>(input), value, 10);
      qw_answer a;
      qw_live_apparent(live, 0, 45, 10, 0, -1, &a);
      ASSERT_EQ(qw_live_apparent(live, 1, 6 / unit, 10, 0, -1, &a), 1);
      double got[4];
      qw_live_sigma(live, &a, got);
      const double h = 30, awa = 45, aws = 6, cog = 40, sog = 3.5, stw = 3;
      double want[4];
      qw_wind_sigma_n(&sensors, &h, &awa, &aws, &cog, &sog, 1, &want[2], &want[3]);
      if (fromGround) {
        want[0] = want[2];
        want[1] = want[3];
      } else {
        qw_wind_sigma_n(&sensors, &h, &awa, &aws, nullptr, &stw, 1, &want[0], &want[1]);
      }
      for (int i = 0; i < 4; ++i) {
        const double scale = i % 2 == 1 ? 1 / unit : 1;
        EXPECT_NEAR(got[i], want[i] * scale, 1e-12 * scale) << unit << " " << fromGround << " " << i;
      }
      EXPECT_GT(got[0], 0.0);
      // No ground wind without a course: no sigma for it.
      qw_live_set(live, QW_INPUT_COURSE, kNone, 11);
      qw_live_apparent(live, 0, 45, 11, 0, -1, &a);
      ASSERT_EQ(qw_live_apparent(live, 1, 6 / unit, 11, 0, -1, &a), 1);
      qw_live_sigma(live, &a, got);
      EXPECT_TRUE(std::isnan(got[2]) && std::isnan(got[3]));
      qw_live_free(live);
    }
  }
  qw_calibration_free(cal);
  const std::string bad = "[uncertainty]\nheading = 90\n";
  qw_calibration* wrong = qw_calibration_new(bad.data(), bad.size(), nullptr, 0);
  ASSERT_NE(wrong, nullptr);  // the correction chain's reader leaves the section alone
  char error[200] = "";
  EXPECT_EQ(qw_calibration_quality(wrong, error, sizeof error), 0);
  EXPECT_NE(std::string(error).find("uncertainty.heading"), std::string::npos) << error;
  // Such a file gives the defaults, even for the keys before the wrong one; and a wind not
  // asked for has no sigma.
  const std::string half = "[uncertainty]\nheading = 5\napparent_angle = 90\n";
  qw_calibration* partly = qw_calibration_new(half.data(), half.size(), nullptr, 0);
  ASSERT_NE(partly, nullptr);
  qw_live* live = qw_live_new(nullptr, partly, 1.0, 1, 0);
  qw_calibration_free(partly);
  const double set[][2] = {{QW_INPUT_HEADING, 30}, {QW_INPUT_WATER_SPEED, 3}, {QW_INPUT_COURSE, 40},
                           {QW_INPUT_GROUND_SPEED, 3.5}};
  for (const auto& [input, value] : set) qw_live_set(live, static_cast<int>(input), value, 10);
  qw_answer a;
  qw_live_apparent(live, 0, 45, 10, 0, -1, &a);
  ASSERT_EQ(qw_live_apparent(live, 1, 6, 10, 0, -1, &a), 1);
  double got[4], want[2];
  qw_live_sigma(live, &a, got);
  qw_sensor_sigmas defaults;
  qw_sensor_sigmas_init(&defaults);
  const double h = 30, awa = 45, aws = 6, stw = 3;
  qw_wind_sigma_n(&defaults, &h, &awa, &aws, nullptr, &stw, 1, &want[0], &want[1]);
  EXPECT_EQ(got[0], want[0]);
  EXPECT_EQ(got[1], want[1]);
  EXPECT_TRUE(std::isnan(got[2]) && std::isnan(got[3]));
  qw_live_free(live);
  qw_calibration_free(wrong);
}

// Seconds since 1970 of "YYYY-MM-DDTHH:MM:SS.ssZ" (the civil calendar's days, worked out
// here).
double Epoch(const std::string& t) {
  int y = std::stoi(t.substr(0, 4)), m = std::stoi(t.substr(5, 2)), d = std::stoi(t.substr(8, 2));
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long days = era * 146097L + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  return static_cast<double>(days) * 86400.0 + std::stoi(t.substr(11, 2)) * 3600 + std::stoi(t.substr(14, 2)) * 60 +
         std::stod(t.substr(17, t.size() - 18));
}

// The race log's lines handed to a live reader as a server hands them over (speeds in m/s,
// each with its stamp, arriving at its time).
void Sail(qw_live* live) {
  const double knot = 1852.0 / 3600;
  std::istringstream lines(k_race_nmea);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    const std::size_t star = line.find('*');
    if (space == std::string::npos || star == std::string::npos) continue;
    const double t = Epoch(line.substr(0, space));
    const std::string type = line.substr(space + 4, 3);
    std::vector<std::string> f;
    std::istringstream body(line.substr(space + 8, star - space - 8));
    for (std::string field; std::getline(body, field, ',');) f.push_back(field);
    const auto number = [&](std::size_t i) {
      return i < f.size() && !f[i].empty() ? std::stod(f[i]) : std::nan("");
    };
    qw_answer a;
    if (type == "HDT") qw_live_set(live, QW_INPUT_HEADING, number(0), t);
    if (type == "VHW") qw_live_set(live, QW_INPUT_WATER_SPEED, number(4) * knot, t);
    if (type == "VTG") {
      qw_live_set(live, QW_INPUT_COURSE, number(0), t);
      qw_live_set(live, QW_INPUT_GROUND_SPEED, number(4) * knot, t);
    }
    if (type == "MWV") {
      const double angle = number(0);
      qw_live_apparent(live, 0, angle > 180 ? angle - 360 : angle, t, 0, t * 1000, &a);
      qw_live_apparent(live, 1, number(2) * knot, t, 0, t * 1000, &a);
    }
  }
}

// The lines after the first (which names what the calibration was found from).
std::string Body(const std::string& toml) { return toml.substr(toml.find('\n') + 1); }

// What the estimator finds on a live reader's kept readings, as the calibration file's
// text; "" with why in `why` where nothing was found.
std::string CalibrationOf(qw_live* live, const char* source, std::string* why = nullptr) {
  const double* kept[8];
  const std::size_t n = qw_live_kept(live, kept);
  char error[300] = "";
  qw_found* found = qw_calibrate(n, kept, 0, 1, 1.0, 0, error, sizeof error);
  if (why != nullptr) *why = error;
  if (found == nullptr) return "";
  const std::string toml = qw_found_toml(found, source);
  qw_found_free(found);
  return toml;
}

TEST(PipelineApi, TheLiveReadersKeptReadingsCalibrateAsTheCommandsLog) {
  const std::string expected = k_race_calibration_toml;
  qw_live* live = qw_live_new(nullptr, nullptr, 1.0, 1, 1);
  const double* kept[8];
  EXPECT_EQ(qw_live_kept(live, kept), 0u);
  qw_live_keep(live, 6 * 3600);
  Sail(live);
  ASSERT_EQ(qw_live_kept(live, kept), 1200u);
  EXPECT_EQ(kept[0][0], Epoch("2026-06-01T10:00:00.00Z"));
  // The first reading as race.nmea has it: HDT 186.9, VHW 5.05 kn, MWV 32.1 16.92 kn (the
  // speeds back in knots within their rounding in and out of m/s); its VTG comes after
  // it, and there is no heel in the log.
  const double first[5] = {kept[0][0], 186.9, 5.05, 32.1, 16.92};
  for (int c = 1; c < 5; ++c) EXPECT_NEAR(kept[c][0], first[c], 1e-12) << c;
  for (int c = 5; c < 8; ++c) EXPECT_TRUE(std::isnan(kept[c][0])) << c;
  EXPECT_NEAR(kept[5][1], 186.6, 1e-12);  // the second has the first VTG
  EXPECT_NEAR(kept[6][1], 5.80, 1e-12);
  for (std::size_t i = 1; i < 1200; ++i) ASSERT_GT(kept[0][i], kept[0][i - 1]) << i;
  std::string why;
  const std::string toml = CalibrationOf(live, "the readings of the last 6 hours", &why);
  ASSERT_FALSE(toml.empty()) << why;
  EXPECT_EQ(toml.substr(0, toml.find('\n')),
            "# Found from the readings of the last 6 hours: 8 manoeuvres used, 2 left out.");
  EXPECT_EQ(Body(toml), Body(expected));
  qw_live_free(live);

  // With a calibration in force, what is kept is still what the sensors read: the same file.
  const std::string steps = "[wind]\nangle_offset = 5\n[heading]\noffset = 3\n[boat_speed]\nfactor = 1.1\n";
  qw_calibration* c = qw_calibration_new(steps.data(), steps.size(), nullptr, 0);
  ASSERT_NE(c, nullptr);
  qw_live* calibrated = qw_live_new(nullptr, c, 1.0, 1, 1);
  qw_calibration_free(c);
  qw_live_keep(calibrated, 6 * 3600);
  Sail(calibrated);
  EXPECT_EQ(Body(CalibrationOf(calibrated, "x")), Body(expected));
  qw_live_free(calibrated);

  // Only the last hours are kept; none with nothing to keep, and then nothing is found.
  for (const auto& [hours, readings] : {std::pair<double, std::size_t>{0.1, 361}, {0, 0}}) {
    qw_live* short_ = qw_live_new(nullptr, nullptr, 1.0, 1, 1);
    qw_live_keep(short_, hours * 3600);
    Sail(short_);
    EXPECT_EQ(qw_live_kept(short_, kept), readings) << hours;
    if (readings == 0) {
      EXPECT_EQ(CalibrationOf(short_, "x", &why), "");
      EXPECT_NE(why.find("manoeuvres"), std::string::npos) << why;
    }
    qw_live_free(short_);
  }
}

TEST(PipelineApi, TheLiveReaderKeepsWhatTheSensorsReadWhereFresh) {
  const std::string steps = "[wind]\nangle_offset = 5\n[heading]\noffset = 3\n";
  qw_calibration* c = qw_calibration_new(steps.data(), steps.size(), nullptr, 0);
  ASSERT_NE(c, nullptr);
  qw_settings s = qw_settings_default();
  s.variation = -2;
  qw_live* live = qw_live_new(&s, c, 1852.0 / 3600, 1, 1);  // values in knots
  qw_calibration_free(c);
  qw_live_keep(live, 100);
  qw_answer a;
  const auto reading = [&](double arrival, double stamp) {
    qw_live_apparent(live, 0, 30, arrival, 0, stamp, &a);
    qw_live_apparent(live, 1, 8, arrival, 0, stamp, &a);
  };
  qw_live_set(live, QW_INPUT_HEADING, 100, 0);
  qw_live_set(live, QW_INPUT_MAGNETIC_HEADING, 50, 0);
  qw_live_set(live, QW_INPUT_WATER_SPEED, 6, 0);
  qw_live_set(live, QW_INPUT_HEEL, 12, 0);
  reading(1, -1);  // no stamp: not kept
  reading(1, 1000e3);
  EXPECT_NEAR(a.heading, 103, 1e-12);  // the answer's, corrected
  qw_live_set(live, QW_INPUT_MAGNETIC_HEADING, 50, 8);
  reading(8, 1050e3);  // the true heading and the heel stale: the compass's, as read
  reading(8, 1101e3);  // the first is now older than 100 s
  const double* kept[8];
  ASSERT_EQ(qw_live_kept(live, kept), 2u);
  EXPECT_EQ(kept[0][0], 1050.0);
  EXPECT_EQ(kept[0][1], 1101.0);
  EXPECT_EQ(kept[1][0], 50.0 - 2);  // magnetic less the variation
  EXPECT_TRUE(std::isnan(kept[7][0]));
  EXPECT_TRUE(std::isnan(kept[2][0]));  // the log stale too
  reading(8, 900e3);  // a clock set back: afresh
  ASSERT_EQ(qw_live_kept(live, kept), 1u);
  EXPECT_EQ(kept[0][0], 900.0);
  qw_live_free(live);

  // Fresh, the heading kept is the sensor's true one (not the corrected answer's), the heel
  // as read, the speeds in knots.
  live = qw_live_new(nullptr, nullptr, 1.0, 1, 1);  // m/s
  qw_live_keep(live, 100);
  qw_live_set(live, QW_INPUT_HEADING, 100, 0);
  qw_live_set(live, QW_INPUT_WATER_SPEED, 1852.0 / 3600 * 6, 0);
  qw_live_set(live, QW_INPUT_HEEL, 12, 0);
  reading(1, 1000e3);
  ASSERT_EQ(qw_live_kept(live, kept), 1u);
  EXPECT_EQ(kept[1][0], 100.0);
  EXPECT_NEAR(kept[2][0], 6.0, 1e-12);
  EXPECT_EQ(kept[3][0], 30.0);
  EXPECT_NEAR(kept[4][0], 8 * 3600 / 1852.0, 1e-12);
  EXPECT_EQ(kept[7][0], 12.0);
  qw_live_free(live);
}

TEST(PipelineApi, AFoundCalibrationKeepsTheKeysItDoesNotSet) {
  const std::string found = "# found\n[wind]\nangle_offset = 2.5\n";
  struct Case {
    const char* name;
    std::string current, merged;
  } cases[] = {
      {"a section of its own", "[heel]\ncorrection = true\n",
       found + "# Kept from the calibration this one took the place of:\n[heel]\ncorrection = true\n"},
      {"under the found one's section", "[wind]\nangle_offset = 9\nheight = 12\n",
       "# found\n[wind]\nheight = 12\nangle_offset = 2.5\n"},
      {"nothing the found one sets", "[wind]\nangle_offset = 9\n", found},
      {"not TOML", "[wind\n", found},
  };
  for (const Case& c : cases) {
    std::size_t whole = 0;
    const auto merge = [&](char* out, std::size_t size) {
      return qw_calibration_merge(found.data(), found.size(), c.current.data(), c.current.size(),
                                  out, size);
    };
    EXPECT_EQ(Written(merge, 4096, &whole), c.merged) << c.name;
    EXPECT_EQ(whole, c.merged.size()) << c.name;
    EXPECT_EQ(Written(merge, 5), c.merged.substr(0, 4)) << c.name;  // cut to fit, ended
    Written(merge, 0, &whole);
    EXPECT_EQ(whole, c.merged.size()) << c.name;
  }
}

TEST(PipelineApi, TrueWindSentencesWithTheirChecksums) {
  // 5 m/s is 9.72 knots and 18 km/h.
  struct Case {
    const char* name;
    int which;
    double angle, direction, magnetic, speed;
    std::string want;
  } cases[] = {
      {"each, to starboard", 7, 30, 200, 190, 5,
       S("IIMWV,30.0,T,9.7,N,A") + S("IIMWD,200.0,T,190.0,M,9.7,N,5.0,M") +
           S("IIVWT,30.0,R,9.7,N,5.0,M,18.0,K")},
      {"to port", 5, -30, 200, kNone, 5, S("IIMWV,330.0,T,9.7,N,A") + S("IIVWT,30.0,L,9.7,N,5.0,M,18.0,K")},
      {"MWD alone, no magnetic", 2, 30, 359.96, kNone, 5, S("IIMWD,0.0,T,,M,9.7,N,5.0,M")},
      {"a calm", 7, kNone, kNone, kNone, 0,
       S("IIMWV,,T,0.0,N,A") + S("IIMWD,,T,,M,0.0,N,0.0,M") + S("IIVWT,,,0.0,N,0.0,M,0.0,K")},
      {"no speed", 7, 30, 200, 190, kNone, ""},
  };
  for (const Case& c : cases) {
    const auto write = [&](char* out, std::size_t size) {
      return qw_nmea_true_wind("II", c.which, c.angle, c.direction, c.magnetic, c.speed, 1, out, size);
    };
    EXPECT_EQ(Written(write, 512), c.want) << c.name;
  }
  const auto twoDecimals = [](char* out, std::size_t size) {
    return qw_nmea_true_wind("WI", 1, 30, 0, 0, 5, 2, out, size);
  };
  EXPECT_EQ(Written(twoDecimals, 512), S("WIMWV,30.0,T,9.72,N,A"));
}

TEST(PipelineApi, TheFlatLayoutOfTheCorrectionChain) {
  // All steps off but the vane's offset: the true wind of the apparent angle less it.
  double v[QW_CORRECTION_FIELDS];
  for (double& x : v) x = kNone;
  const double off[] = {4, 1, 0, 1, 0, 0, 0, 0, 0};  // angle_offset 4, factors 1
  std::copy(off, off + 9, v);
  const double reading[] = {30, 0, 6, kNone, kNone, 49, 12, kNone, kNone};  // heading (true), ..., AWA, AWS
  std::copy(reading, reading + 9, v + QW_CORRECTION_FIELDS - 9);
  double r[QW_CORRECTED_RESULTS];
  qw_solve_flat(v, r);
  const Oracle want = TrueWind(30, 6, 45, 12);
  EXPECT_NEAR(r[1], want.direction, 1e-9);
  EXPECT_NEAR(r[2], want.speed, 1e-9);
  EXPECT_NEAR(r[5], 45, 1e-12);  // the corrected apparent angle
  EXPECT_EQ(r[6], 12);
}

}  // namespace

// ---- What a binding needs besides the readers (include/quelvarwind_arrays.h, the tables).

#include "quelvarwind_arrays.h"

namespace {

TEST(PipelineApi, StridedWindsGiveTheScalarFunctionsBitsOnEveryKernel) {
  constexpr std::size_t n = 37;  // not a multiple of any vector's width
  std::vector<double> in(5 * 2 * n);  // five inputs, every other double of each used
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::fmod(static_cast<double>(i) * 37.77, 359.0) - 90.0;
  ASSERT_NE(qw_kernel_name(0), nullptr);  // the baseline
  EXPECT_EQ(qw_kernel_supported(0), 1);
  EXPECT_EQ(qw_kernel_supported(qw_kernel_best()), 1);
  for (std::size_t k = 0; qw_kernel_name(k) != nullptr; ++k) {
    if (qw_kernel_supported(k) == 0) continue;
    for (const int which : {QW_WINDS_TRUE, QW_WINDS_GROUND, QW_WINDS_APPARENT}) {
      const std::size_t inputs = which == QW_WINDS_GROUND ? 5 : 4;
      for (const std::ptrdiff_t step : {std::ptrdiff_t{1}, std::ptrdiff_t{2}}) {  // doubles
        for (const std::ptrdiff_t outStep : {std::ptrdiff_t{1}, std::ptrdiff_t{3}}) {
          std::vector<double> out(3 * 3 * n, -1);
          std::vector<char*> args;
          std::vector<std::ptrdiff_t> steps;
          for (std::size_t j = 0; j < inputs; ++j) {
            args.push_back(reinterpret_cast<char*>(in.data() + j * 2 * n));
            steps.push_back(step * static_cast<std::ptrdiff_t>(sizeof(double)));
          }
          for (std::size_t j = 0; j < 3; ++j) {
            args.push_back(reinterpret_cast<char*>(out.data() + j * 3 * n));
            steps.push_back(outStep * static_cast<std::ptrdiff_t>(sizeof(double)));
          }
          qw_winds_strided(which, k, n, args.data(), steps.data());
          for (std::size_t i = 0; i < n; ++i) {
            const auto at = [&](std::size_t j) { return in[j * 2 * n + i * static_cast<std::size_t>(step)]; };
            const qw_wind want = which == QW_WINDS_TRUE ? qw_true_wind(at(0), at(1), at(2), at(3))
                                 : which == QW_WINDS_GROUND ? qw_ground_wind(at(0), at(1), at(2), at(3), at(4))
                                                            : qw_apparent_wind(at(0), at(1), at(2), at(3));
            const double got[3] = {out[i * static_cast<std::size_t>(outStep)],
                                   out[3 * n + i * static_cast<std::size_t>(outStep)],
                                   out[6 * n + i * static_cast<std::size_t>(outStep)]};
            ASSERT_EQ(std::memcmp(&got[0], &want.angle, sizeof(double)), 0) << qw_kernel_name(k) << which << i;
            ASSERT_EQ(std::memcmp(&got[1], &want.direction, sizeof(double)), 0) << qw_kernel_name(k) << which << i;
            ASSERT_EQ(std::memcmp(&got[2], &want.speed, sizeof(double)), 0) << qw_kernel_name(k) << which << i;
          }
        }
      }
    }
  }
}

TEST(PipelineApi, DampingAlongArraysStartsAfreshAfterTheGap) {
  const double t[] = {0, 1, 2, 30};
  const double angle[] = {10, 20, 20, 20}, direction[] = {10, 20, 20, 20}, speed[] = {10, 20, 20, 20};
  double a[4], d[4], s[4];
  qw_damp_n(5, 10, 4, t, angle, direction, speed, a, d, s);
  EXPECT_EQ(s[0], 10.0);
  EXPECT_GT(s[1], 10.0);  // damped towards 20
  EXPECT_LT(s[1], 20.0);
  // A first-order lag of 5 s on the speed rising linearly from 10 to 20 over the second:
  // y(t) = x(t) - 5 * 10 * (1 - exp(-t / 5)).
  EXPECT_NEAR(s[1], 20 - 50 * (1 - std::exp(-1.0 / 5)), 1e-9);
  EXPECT_EQ(s[3], 20.0);  // 28 s after the last: afresh
  EXPECT_EQ(d[3], 20.0);
}

TEST(PipelineApi, TablesABindingReads) {
  double mps = 0;
  ASSERT_STREQ(qw_speed_unit(0, &mps), "kn");
  EXPECT_EQ(mps, 1852.0 / 3600.0);
  ASSERT_STREQ(qw_speed_unit(3, &mps), "mph");
  EXPECT_EQ(mps, 0.44704);
  EXPECT_EQ(qw_speed_unit(4, &mps), nullptr);
  EXPECT_STREQ(qw_quality_failed_names(0), "");
  EXPECT_STREQ(qw_quality_failed_names(1u | 4u), "range+spike");
  // The answers' columns: each name once in each table, each value the answer's own.
  qw_answer a{};
  a.damped_water = {1, 2, 3};
  a.water_speed = 4;
  a.corrected_angle = 5;
  a.sigma[1] = 6;
  const std::vector<std::pair<std::string, double>> want = {
      {"true_angle", 1}, {"true_dir", 2}, {"true_speed", 3}, {"stw", 4}, {"apparent_angle", 5},
      {"true_speed_sigma", 6}};
  for (const int table : {QW_TABLE_NMEA, QW_TABLE_COLUMNS, QW_TABLE_QUALITY}) {
    std::vector<std::string> names;
    for (std::size_t c = 0; qw_answer_column_at(c) != nullptr; ++c) {
      if ((qw_answer_column_at(c)->tables & table) == 0) continue;
      const std::string name = qw_answer_column_at(c)->name;
      for (const std::string& before : names) EXPECT_NE(before, name) << table;
      names.push_back(name);
      for (const auto& [n, v] : want) {
        if (n == name) {
          EXPECT_EQ(qw_answer_value(&a, c), v) << name;
        }
      }
    }
    EXPECT_FALSE(names.empty());
  }
  EXPECT_TRUE(std::isnan(qw_answer_value(&a, 1000)));
  double degrees = 0;
  EXPECT_EQ(qw_read_variation("1.3W", 4, &degrees), 1);
  EXPECT_EQ(degrees, -1.3);
  EXPECT_EQ(qw_read_variation("-1.3E", 5, &degrees), 0);  // a sign and a side
  EXPECT_EQ(qw_read_variation("200", 3, &degrees), 0);
  EXPECT_NE(std::string(qw_variation_words()).find("east"), std::string::npos);
  EXPECT_EQ(qw_is_time_offset("+02:00", 6), 1);
  EXPECT_EQ(qw_is_time_offset("+25:00", 6), 0);
  EXPECT_EQ(qw_is_zone_name("Europe/Paris", 12), 1);
  EXPECT_EQ(qw_is_zone_name("../etc/passwd", 13), 0);
  const std::string nmea = S("WIMWV,45.0,R,12.0,N,A");
  EXPECT_EQ(qw_looks_like_nmea(nmea.data(), nmea.size()), 1);
  EXPECT_EQ(qw_looks_like_nmea("a,b\n1,2\n", 8), 0);
  EXPECT_GE(qw_log_kind_head(), 1024u);
}

TEST(PipelineApi, CorrectionChainAlongArraysAsOneByOne) {
  const std::string toml = "[leeway]\nk = 10\n[heel]\ninvert = true\n[wind]\nangle_offset = 2\n";
  qw_calibration* c = qw_calibration_new(toml.data(), toml.size(), nullptr, 0);
  ASSERT_NE(c, nullptr);
  const double heading[] = {0, 90}, variation[] = {0, 5}, boat[] = {5, 6}, course[] = {10, 100},
               sog[] = {5.5, 6.5}, angle[] = {40, -60}, speed[] = {12, 14}, heel[] = {-15, 20};
  const double* in[8] = {heading, variation, boat, course, sog, angle, speed, heel};
  double out[6][2];
  double* o[6] = {out[0], out[1], out[2], out[3], out[4], out[5]};
  qw_calibration_solve_n(c, 2, in, o);
  for (std::size_t i = 0; i < 2; ++i) {
    const qw_reading r{heading[i], variation[i], boat[i], course[i], sog[i], angle[i], speed[i], heel[i], NAN};
    const qw_corrected want = qw_calibration_solve(c, &r);
    EXPECT_EQ(out[0][i], want.water.angle);
    EXPECT_EQ(out[1][i], want.water.direction);
    EXPECT_EQ(out[2][i], want.water.speed);
    EXPECT_EQ(out[4][i], want.ground.direction);
    EXPECT_EQ(out[5][i], want.ground.speed);
  }
  qw_calibration_free(c);
}

TEST(PipelineApi, FieldsAsColumnsOfNumbersOrText) {
  qw_column_options o = qw_column_options_default();
  o.column[QW_ROLE_HEADING] = "1";
  o.column[QW_ROLE_SPEED] = "2";
  o.column[QW_ROLE_WIND_ANGLE] = "3";
  o.column[QW_ROLE_WIND_SPEED] = "4";
  qw_reader* r = qw_reader_columns(nullptr, nullptr, &o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  const std::string log = "30,6,45,12,1.5,x\n30,6,45,12,,\n30,6,45,12,2.5,y,extra\n";
  qw_reader_feed(r, log.data(), log.size());
  ASSERT_EQ(qw_reader_finish(r, nullptr, nullptr, 0), 1);
  qw_fields* f = qw_fields_new();
  qw_answer a[4];
  const std::size_t n = qw_reader_take(r, a, 4);
  ASSERT_EQ(n, 3u);
  for (std::size_t i = 0; i < n; ++i) qw_fields_add(f, r, &a[i]);
  EXPECT_EQ(qw_fields_rows(f), 3u);
  ASSERT_EQ(qw_fields_columns(f), 7u);
  const double* fifth = qw_fields_numbers(f, 4);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(fifth[0], 1.5);
  EXPECT_TRUE(std::isnan(fifth[1]));  // empty: no number, not 0
  EXPECT_EQ(fifth[2], 2.5);
  EXPECT_EQ(qw_fields_numbers(f, 5), nullptr);  // text
  const auto text = [&](std::size_t column, std::size_t row) {
    std::size_t size = 0;
    const char* t = qw_fields_text(f, column, row, &size);
    return std::string(t, size);
  };
  EXPECT_EQ(text(5, 0), "x");
  EXPECT_EQ(text(5, 1), "");
  EXPECT_EQ(text(5, 2), "y");
  EXPECT_EQ(text(6, 0), "");  // the rows before a column appeared: empty in it
  EXPECT_EQ(text(6, 2), "extra");
  qw_fields_free(f);
  qw_reader_free(r);
}

// A column reader's rows written into an attached table are the table it takes from the
// answers: every column and field, the counts, in any chunking; none left to take.
TEST(PipelineApi, AnAttachedTableIsTheTableOfTheAnswersTaken) {
  qw_column_options o = qw_column_options_default();
  o.column[QW_ROLE_HEADING] = "hdg";
  o.column[QW_ROLE_SPEED] = "stw";
  o.column[QW_ROLE_WIND_ANGLE] = "awa";
  o.column[QW_ROLE_WIND_SPEED] = "aws";
  o.column[QW_ROLE_TIME] = "t";
  const std::string log =
      "t\thdg\tstw\tawa\taws\tnote\n"
      "12:00:00\t30\t6.0\t45\t12\t1.5\n"
      "12:00:01\t31\tx\t46\t11\t\"a \"\"b\"\"\"\t\t\n"
      "12:00:02\t32\t6.5\t-40\t13\t\t\textra\n"
      "\t33\t7\t50\t14\t2\n";
  const auto read = [&](bool attach, std::size_t piece, std::vector<std::vector<double>>& values,
                        std::vector<std::vector<std::string>>& fields, qw_counts& counts) {
    qw_reader* r = qw_reader_columns(nullptr, nullptr, &o, nullptr, 0);
    qw_table* t = qw_table_new(QW_TABLE_COLUMNS);
    qw_table_expect(t, log.size());
    if (attach) qw_table_attach(t, r);
    for (std::size_t at = 0; at < log.size(); at += piece) {
      qw_reader_feed(r, log.data() + at, std::min(piece, log.size() - at));
      if (attach) {
        qw_answer a;
        EXPECT_EQ(qw_reader_take(r, &a, 1), 0u);
      }
      qw_table_take(t, r);
    }
    EXPECT_EQ(qw_reader_finish(r, nullptr, nullptr, 0), 1);
    qw_table_finish(t, r);
    const double* v = nullptr;
    for (std::size_t c = 0; qw_table_column(t, c, &v) != nullptr; ++c) {
      values.emplace_back(v, v + qw_table_rows(t));
    }
    const qw_fields* f = qw_table_fields(t);
    for (std::size_t c = 0; c < qw_fields_columns(f); ++c) {
      fields.emplace_back();
      for (std::size_t row = 0, size = 0; row < qw_fields_rows(f); ++row) {
        const char* text = qw_fields_text(f, c, row, &size);
        fields.back().emplace_back(text, size);
      }
    }
    counts = qw_reader_counts(r);
    qw_table_free(t);
    qw_reader_free(r);
  };
  std::vector<std::vector<double>> taken, written;
  std::vector<std::vector<std::string>> takenFields, writtenFields;
  qw_counts takenCounts{}, writtenCounts{};
  read(false, log.size(), taken, takenFields, takenCounts);
  ASSERT_EQ(takenFields.size(), 8u);
  EXPECT_EQ(takenFields[5], (std::vector<std::string>{"1.5", "a \"b\"", "", "2"}));
  EXPECT_EQ(takenFields[7], (std::vector<std::string>{"", "", "extra", ""}));
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, log.size()}) {
    written.clear(), writtenFields.clear();
    read(true, piece, written, writtenFields, writtenCounts);
    ASSERT_EQ(written.size(), taken.size());
    for (std::size_t c = 0; c < taken.size(); ++c) {
      ASSERT_EQ(written[c].size(), 4u);
      for (std::size_t row = 0; row < 4; ++row) {
        EXPECT_TRUE(std::memcmp(&written[c][row], &taken[c][row], sizeof(double)) == 0)
            << "column " << c << " row " << row << " piece " << piece;
      }
    }
    EXPECT_EQ(writtenFields, takenFields) << piece;
    EXPECT_EQ(writtenCounts.readings, 4u);
    EXPECT_EQ(writtenCounts.without_water, takenCounts.without_water);
    EXPECT_EQ(writtenCounts.water_by[QW_CAUSE_WATER_SPEED_UNREADABLE], 1u);
    EXPECT_EQ(writtenCounts.water_by[QW_CAUSE_TIME_MISSING], 1u);
  }
  EXPECT_NEAR(written[2][2], TrueWind(32, 6.5, -40, 13).speed, 1e-9);  // true_speed
}

TEST(PipelineApi, ManoeuvresAndTheEstimatorsRefusal) {
  std::vector<double> t, angle;
  for (int i = 0; i <= 200; ++i) {
    t.push_back(i);
    angle.push_back(i < 100 ? 45.0 : -45.0);  // a tack at 100 s
  }
  std::vector<double> at(t.size());
  std::vector<int> tack(t.size());
  const qw_calibrate_limits limits = qw_calibrate_limits_get();
  EXPECT_GT(limits.window, 0);
  ASSERT_EQ(qw_manoeuvres(t.size(), t.data(), angle.data(), limits.window, at.data(), tack.data()), 1u);
  EXPECT_NEAR(at[0], 100, 1);
  EXPECT_EQ(tack[0], 1);
  for (double& a : angle) a = a > 0 ? 150 : -150;  // the same turn downwind: a gybe
  ASSERT_EQ(qw_manoeuvres(t.size(), t.data(), angle.data(), limits.window, at.data(), tack.data()), 1u);
  EXPECT_EQ(tack[0], 0);
  // Too little sailing to estimate anything: why, not a result.
  const std::vector<double> nothing(t.size(), NAN);
  const double* in[8] = {t.data(), nothing.data(), nothing.data(), nothing.data(),
                         nothing.data(), nothing.data(), nothing.data(), nothing.data()};
  char why[200] = "";
  EXPECT_EQ(qw_calibrate(t.size(), in, 1, 1, 1.0, 0, why, sizeof why), nullptr);
  EXPECT_GT(std::strlen(why), 5u) << why;
}

}  // namespace

namespace {

TEST(PipelineApi, TableOfAnswersPutsTimesOfDayOnTheDatedTimeline) {
  const std::string log =
      S("GPGGA,120000,5000.0,N,00100.0,W,1,08,1.0,10.0,M,50.0,M,,") + S("HEHDT,30.0,T") +
      S("VWVHW,,T,,M,6.0,N,,K") + S("WIMWV,45.0,R,12.0,N,A") +
      S("GPRMC,120001,A,5000.0,N,00100.0,W,5.0,90.0,010626,,") + S("WIMWV,45.0,R,12.0,N,A");
  qw_nmea_options o = qw_nmea_options_default();
  o.quality = 1;
  qw_reader* r = Nmea(nullptr, &o);
  qw_table* t = qw_table_new(QW_TABLE_NMEA | QW_TABLE_QUALITY);
  for (std::size_t at = 0; at < log.size(); at += 13) {
    qw_reader_feed(r, log.data() + at, std::min<std::size_t>(13, log.size() - at));
    qw_table_take(t, r);
  }
  ASSERT_EQ(qw_reader_finish(r, nullptr, nullptr, 0), 1);
  qw_table_finish(t, r);
  ASSERT_EQ(qw_table_rows(t), 2u);
  const double* time = nullptr;
  const double* speed = nullptr;
  const double* qc = nullptr;
  for (std::size_t c = 0; const char* name = qw_table_column(t, c, nullptr); ++c) {
    const double* values = nullptr;
    qw_table_column(t, c, &values);
    if (std::string(name) == "time") time = values;
    if (std::string(name) == "true_speed") speed = values;
    if (std::string(name) == "qc") qc = values;
  }
  ASSERT_NE(time, nullptr);
  ASSERT_NE(speed, nullptr);
  ASSERT_NE(qc, nullptr);
  EXPECT_EQ(time[0], 1780315200.0);  // 12:00:00 of the day RMC dates: 2026-06-01
  EXPECT_EQ(time[1], 1780315201.0);
  EXPECT_EQ(qw_table_utc(t), 1);
  EXPECT_NEAR(speed[0], TrueWind(30, 6, 45, 12).speed, 1e-9);
  EXPECT_FALSE(std::isnan(qc[1]));
  EXPECT_EQ(qw_table_column(t, 1000, nullptr), nullptr);
  qw_table_free(t);
  qw_reader_free(r);
}

}  // namespace
