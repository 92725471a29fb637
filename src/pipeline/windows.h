// Means over windows of time, as research ships report the wind: each window aligned to
// multiples of its length since midnight UTC (a minute's starts on the minute), the winds of
// the readings in it averaged by qw_mean_wind.
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_WINDOWS_H
#define QUELVARWINDSPEED_SRC_PIPELINE_WINDOWS_H

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "quelvarwind.h"

namespace qw {

// What a research table carries beside the winds, as one reading had it fresh (NaN where
// not): the ship's heading and course, its speeds through the water and over ground, its
// position; and the apparent wind as read (off the bow, before any correction).
struct ShipState {
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  double heading = kNone, course = kNone, waterSpeed = kNone, groundSpeed = kNone;
  double latitude = kNone, longitude = kNone;
  double apparentAngle = kNone, apparentSpeed = kNone;
  // The standard deviations of the winds (degrees, the speeds' unit), where known.
  double waterDirectionSigma = kNone, waterSpeedSigma = kNone;
  double groundDirectionSigma = kNone, groundSpeedSigma = kNone;
  // Where the heading, the course and the speed came from (the reader's indexes; -1: not
  // named).
  int sources[3] = {-1, -1, -1};
};

// A window's standard deviation of a wind: the root mean square of its readings' (the
// uncertainty of the mean where the sensors' errors hold over the window, as calibration
// errors and a gyro's offset do; for errors independent from reading to reading, an upper
// bound).
struct WindSigma {
  double direction = ShipState::kNone, speed = ShipState::kNone;
};

// A window's speeds beside their mean: their standard deviation (of the sample, 0 for one
// reading) and the gust (the highest of the 3-second running means whose 3 seconds lie in
// the window; NaN where none does).
struct SpeedStats {
  double sd = ShipState::kNone, gust = ShipState::kNone;
};
constexpr double kGustSeconds = 3;

struct WindowMeans {
  double start = 0;         // seconds, on the readings' timeline
  unsigned long count = 0;  // readings with a wind
  // The true wind's angle off the bow (its vector mean, weighted by speed, as a direction
  // in [0, 360)), its direction and speed; the ground wind's.
  qw_mean trueAngle{}, trueWind{}, groundWind{};
  // The ship: its mean heading (of unit vectors), its mean course (the direction of its
  // mean velocity over ground), its mean speeds, and its last position; NaN where the
  // window's readings had none.
  double heading = ShipState::kNone, course = ShipState::kNone;
  double waterSpeed = ShipState::kNone, groundSpeed = ShipState::kNone;
  double latitude = ShipState::kNone, longitude = ShipState::kNone;
  // The apparent wind's angle off the bow (its vector mean, weighted by speed, as a
  // direction in [0, 360)) and its mean speed.
  qw_mean apparent{};
  WindSigma waterSigma, groundSigma;
  SpeedStats waterStats, groundStats;
  // The sources of the heading, the course and the speed in the window, in the order they
  // came: more than one is a change inside the window.
  std::vector<int> sources[3];
  bool SourceChanged() const {
    return sources[0].size() > 1 || sources[1].size() > 1 || sources[2].size() > 1;
  }
  // Readings flagged by the quality tests: counted in `count`, left out of every mean, and
  // counted by each cause (bit i of the flags given to Add counts in rejectedBy[i]).
  static constexpr std::size_t kCauses = 8;
  unsigned long rejected = 0;
  unsigned long rejectedBy[kCauses] = {};
  // The window's flags, as its writer sets them: a letter ('\0' none) and a code.
  char flag = '\0';
  int code = 0;
};

class Windows {
 public:
  explicit Windows(double seconds) : seconds_(seconds) {}

  enum class Added {
    kIn,     // in the window being filled
    kEnded,  // began a new window: the one before it is in `ended`
    kOlder,  // before the window being filled: its windows are written, it is not used
    kNone,   // no wind to count
  };
  // A reading's winds (NaN speeds for what it lacks) at `time`, and the ship as it had it.
  Added Add(double time, const qw_wind& water, const qw_wind& ground, const ShipState& ship,
            WindowMeans& ended);
  // A reading the quality tests flagged (`causes` not 0): counted in its window, by cause,
  // and left out of the means.
  Added Reject(double time, unsigned causes, WindowMeans& ended);
  // The start of the window being filled, and of the one after a window's start.
  double Open() const { return start_; }
  bool Filling() const { return open_ && count_ > 0; }
  double After(double start) const { return StartOf(start + seconds_); }
  double WindowOf(double time) const { return StartOf(time); }
  // A window without readings: counts 0, every mean empty.
  static WindowMeans Empty(double start);
  // The last window, if any reading went into it.
  bool Finish(WindowMeans& ended);

 private:
  double StartOf(double time) const;
  void End(WindowMeans& ended);
  Added Enter(double time, WindowMeans& ended);

  double seconds_;
  double start_ = 0;
  bool open_ = false;
  unsigned long count_ = 0, rejected_ = 0;
  unsigned long rejectedBy_[WindowMeans::kCauses] = {};
  std::vector<double> trueAngle_, trueDir_, trueSpeed_, groundDir_, groundSpeed_;
  std::vector<double> heading_, ones_, course_, courseWeight_, apparentAngle_, apparentSpeed_;
  double waterSpeedSum_ = 0, groundSpeedSum_ = 0;
  unsigned long waterSpeeds_ = 0, groundSpeeds_ = 0;
  double latitude_ = ShipState::kNone, longitude_ = ShipState::kNone;
  struct SigmaSums {
    double direction = 0, speed = 0;
    unsigned long n = 0;
    void Add(double d, double v);
    WindSigma Mean() const;
  } waterSigma_, groundSigma_;
  std::vector<int> sources_[3];
  std::vector<double> trueTime_, groundTime_;
  SpeedStats Stats(const std::vector<double>& times, const std::vector<double>& speeds) const;
};

// The table of window means as the command writes it: which columns, and how.
struct WindowColumns {
  char delimiter = ',';
  bool decimalComma = false;
  int angleDecimals = 1, directionDecimals = 1, speedDecimals = 2;
  bool sensor = false;        // a column naming the anemometer, after window_start
  bool water = true, ground = true;
  // The ship's columns: heading, course, stw, sog, and lat and lon (decimal degrees).
  bool heading = false, course = false, waterSpeed = false, groundSpeed = false;
  bool position = false;
  // With the anemometer's height: U10 / U, and the mean speeds also at 10 m
  // (true_speed_10m, ground_speed_10m after each wind's speed columns); 0: none.
  double tenMetreFactor = 0;
  // Every table ends with the apparent wind as read: awa and aws; then, with quality
  // flags, `rejected`, `rejected_NAME` for each cause's name, `flag` and `qc`.
  bool quality = false;
  std::vector<std::string> causeNames;
  // The winds' standard deviations, after aws: true_dir_sigma, true_speed_sigma (with the
  // water wind's columns), ground_dir_sigma, ground_speed_sigma.
  bool sigmas = false;
  // The sources, before `rejected`: heading_source, course_source, speed_source (their
  // names joined by '+' where they changed in the window).
  const std::vector<std::string>* sourceNames = nullptr;
  // The speeds' standard deviation and gust, after aws: true_speed_sd, true_gust,
  // ground_speed_sd, ground_gust.
  bool speedStats = false;
};
constexpr int kPositionDecimals = 6;  // a tenth of a metre

// The header, without a line end.
std::string WindowHeader(const WindowColumns& columns);
// Each column's unit, as a table of its own ("column,unit" and a line for each column, each
// ending in '\n'): `speedUnit` the speeds' ("m/s").
std::string WindowUnits(const WindowColumns& columns, std::string_view speedUnit);
// One window's row, without a line end: its start as an ISO 8601 UTC time where `dated`,
// else as a time of day.
std::string WindowRow(const WindowColumns& columns, const WindowMeans& means, bool dated,
                      std::string_view sensor = {});

// Each reading's quality flags as --reading-flags writes them: the header (with its '\n'),
// and one reading's row (appended, with its '\n'): its time (ISO 8601 UTC where `dated`,
// else a time of day), the sensor, the apparent wind as read (awa from -180 to 180), the
// winds worked out, their sigmas (in `ship`), the letter, the code and the tests failed
// (joined by '+').
std::string ReadingFlagsHeader();
void AppendReadingFlags(std::string& row, const WindowColumns& columns, double time, bool dated,
                        std::string_view sensor, const qw_wind& water, const qw_wind& ground,
                        const ShipState& ship, char letter, int code, std::string_view failed);

}  // namespace qw

#endif
