// Quality flags for a research ship's wind readings, in the two schemes its users read: the
// research-vessel programmes' one-letter flags (Z good) and the real-time codes of the ocean
// observing systems' manuals (1 pass, 2 not evaluated, 3 suspect, 4 fail, 9 missing).
//
// Each anemometer's readings go through the tests in time order: gross range, spike, rate
// of change (a step), flat line (a stuck sensor), the age of the navigation the wind was
// worked out from, and the relative-direction sectors where the ship's structure distorts
// the flow. A spike and a flat line are only known once later readings have come, so a
// reading is decided a few readings late (at most the flat line's fail count). Two
// anemometers' minute means are compared as neighbours. Plain C++, no I/O.
#ifndef QUELVARWINDSPEED_SRC_QUALITY_QUALITY_H
#define QUELVARWINDSPEED_SRC_QUALITY_QUALITY_H

#include <cstddef>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quelvarwind_uncertainty.h"

namespace qw::quality {

// The tests, in the order a reading's letter is chosen when several fail.
enum class Test : int {
  kRange,       // B: outside the sensor's range
  kFlat,        // J: the same value repeated (a stuck sensor)
  kSpike,       // S: one reading off both its neighbours
  kStep,        // H: a change faster than the rate allows (a discontinuity)
  kSector,      // K: the wind through a sector the superstructure distorts
  kNavigation,  // P: heading, course or speed older than allowed
  kAgreement,   // U: two anemometers' minute means apart (a minute's flag, not a reading's)
  kCount
};
constexpr std::size_t kTests = static_cast<std::size_t>(Test::kCount);
// Each test's letter and name (the name as the table's rejected_NAME column and the
// configuration's words use it).
constexpr char kLetters[kTests] = {'B', 'J', 'S', 'H', 'K', 'P', 'U'};
constexpr const char* kNames[kTests] = {"range",  "flat",       "spike",    "step",
                                        "sector", "navigation", "agreement"};
constexpr char kGoodLetter = 'Z';
// A minute whose true wind, recomputed, is apart from the one the log reports itself (MWV
// T, MWD, VWT) by more than Settings' reported limits: suspect (3). A minute's flag: its
// readings stay in its means (which of the two winds is wrong is not known).
constexpr char kReportedLetter = 'E';
constexpr unsigned Bit(Test t) { return 1u << static_cast<int>(t); }

// The real-time codes.
enum Code : int { kPass = 1, kNotEvaluated = 2, kSuspect = 3, kFail = 4, kMissing = 9 };

// One reading's flags: which tests failed, and the worst code.
struct Flags {
  unsigned failed = 0;  // Bit(test) for each test failed
  int code = kNotEvaluated;
  bool Good() const { return failed == 0; }
  // The letter of the first failed test in Test's order, else Z.
  char Letter() const;
  void Fail(Test t, int c) {
    failed |= Bit(t);
    if (code < kSuspect || c > code) code = c;
  }
  void Passed() {
    if (code == kNotEvaluated) code = kPass;
  }
};

// An anemometer's limits; every default below is what the documentation states.
struct SensorLimits {
  // Gross range of the apparent speed, m/s: outside fails (4).
  double speedMin = 0, speedMax = 60;
  // Spike: the reading's apparent wind vector off the mean of its two neighbours' by more
  // than this, m/s, and by more than the neighbours are apart (else it is a step): suspect
  // (3) above the first, fail (4) above the second.
  double spikeSuspect = 5, spikeFail = 10;
  // A spike of up to this many readings: a jump of the apparent wind vector by more than
  // spikeSuspect whose readings stay together (each nearer the first of them than the
  // reading before the jump) and away (more than spikeSuspect from that reading) and that
  // comes back (to within half
  // the jump of that reading) within as many readings; each reading of it flagged a spike
  // (suspect, fail above spikeFail),
  // the one it came back with good. A jump that stays is a step: H where it was faster
  // than the rate allows. 1: single readings only.
  int spikeWidth = 3;
  // Rate of change: the apparent wind vector changing faster than this, m/s per second,
  // from the last reading that was neither out of range nor a spike: suspect (3).
  double rateMax = 10;
  // Flat line: this many readings in a row with the same speed (within the tolerance, m/s),
  // whatever their directions (a stuck sonic repeats its whole message; stuck cups, their
  // speed alone): suspect (3) at the first count, fail (4) at the second; every reading of
  // the run is flagged.
  int flatSuspect = 5, flatFail = 10;
  double flatSpeedTolerance = 0.005;
  // The same for the direction (within the angle's tolerance, degrees: a stuck vane), off
  // unless counts are given (0): whole-degree directions repeat in a steady wind too often
  // for the speed's counts.
  int flatDirectionSuspect = 0, flatDirectionFail = 0;
  double flatAngleTolerance = 0.5;
  // Sectors of the apparent wind's angle off the bow (clockwise, degrees, [from, to]
  // going clockwise from `from`) through which the flow to this sensor is distorted:
  // suspect (3). None by default: they belong to each ship.
  std::vector<std::pair<double, double>> sectors;
  // Neighbours further apart than this (seconds) are not compared (spike, rate).
  double maxGap = 5;
};

struct Settings {
  SensorLimits defaults;                                    // [quality]
  std::vector<std::pair<std::string, SensorLimits>> sensors;  // [sensor.NAME]
  // The navigation (heading; course and speed over ground; speed through the water) older
  // than this when the wind was read, seconds: suspect (3).
  double navigationMaxAge = 2;
  // Two anemometers' minute means over the same minute apart by more than these (m/s,
  // degrees) on both minutes' rows: suspect (3), letter U. As the research-vessel
  // programmes' recomputed-wind check takes them.
  double agreementSpeed = 2.5, agreementDirection = 20;
  // Only minutes with at least this part of their readings good are compared: the mean of
  // the few readings left beside a sector or a stuck run is not that minute's wind.
  double agreementMinGood = 0.5;
  // A minute's recomputed true wind and the mean of the true winds the log reports in it
  // apart by more than these (m/s, degrees): suspect (3), letter E.
  double reportedSpeed = 2.5, reportedDirection = 20;
  // The limits of a sensor by its name (the defaults where it has no section).
  const SensorLimits& For(std::string_view sensor) const;
  // [uncertainty]: the sensors' sigmas (speeds in m/s) for the wind over the ground (the
  // boat's speed over ground) and over the water (through it), qw_sensor_sigmas_init's
  // unless given; the correlations are the same in both.
  qw_sensor_sigmas ground = Defaults(), water = Defaults();
  static qw_sensor_sigmas Defaults();
};

// The [quality] and [sensor.NAME] sections of a calibration file's text (TOML) into `out`
// (defaults kept for keys not given); false with "LINE: KEY: what is wrong" in `error` for
// a key not known or out of range. Other sections are left to the calibration's reader.
bool ReadQuality(std::string_view text, Settings& out, std::string& error);

// One reading as the tests see it: its time (seconds), the apparent wind as read (angle off
// the bow, degrees, speed m/s), and the age of the navigation its wind was worked out from
// (seconds; NaN where unknown).
struct Observation {
  double time = 0;
  double angle = 0, speed = 0;
  double navigationAge = std::numeric_limits<double>::quiet_NaN();
};

// One anemometer's readings through the tests, in time order. Add a reading, then Pop the
// readings that are decided while Ready; after the last, Finish and Pop the rest. Readings
// come out in the order they went in.
class SensorChecks {
 public:
  SensorChecks(const SensorLimits& limits, double navigationMaxAge);
  void Add(const Observation& o);
  void Finish();
  bool Ready() const;
  Flags Pop();

 private:
  struct Pending {
    Observation o;
    double x = 0, y = 0;  // the apparent wind as a vector, m/s
    Flags flags;
    bool spikeDone = false;
  };
  void Middle(Pending& p, const Pending* next);
  void Rate(Pending& p, bool before);
  void CloseExcursion(bool spike);

  SensorLimits limits_;
  double navigationMaxAge_;
  std::size_t hold_;
  std::deque<Pending> pending_;
  std::size_t decided_ = 0;  // of pending_, from the front: the spike test done
  // The last reading the rate of change and the spikes are taken from.
  bool haveReference_ = false;
  Pending reference_;
  // The readings in the current runs of the same speed and of the same direction (the
  // newest last), and their first readings' values.
  std::size_t run_ = 0, directionRun_ = 0;
  double runSpeed_ = 0, runAngle_ = 0;
  bool Flat(std::size_t run, int suspect, int fail);
  // A jump not yet known to be a step or a spike: the reading before it, how far it
  // jumped, and the readings since (the jump first; their flags wait for the answer).
  bool excursion_ = false;
  Pending before_;
  double jump_ = 0;
  bool fast_ = false;  // the jump faster than the rate allows
  std::vector<Pending*> away_;
  bool finished_ = false;
};

// The names of the tests a reading failed, joined by '+' in Test's order ("" for none).
std::string FailedNames(const Flags& flags);

// What the end of a run says of the flags: "N of M readings with a wind flagged by the
// quality tests and left out of the means (TEST n, ...); K windows without readings written
// with qc 9".
std::string FlaggedNote(unsigned long tested, unsigned long rejected,
                        const unsigned long (&flagged)[kTests], unsigned long emptyWindows);

// A minute's flags from its readings: `count` readings with a wind, `rejected` of them
// flagged (by test in `byTest`), `agreement` set where the other anemometer disagreed.
struct MinuteFlag {
  char letter = kGoodLetter;  // '\0' for a minute without readings
  int code = kPass;
};
// `sourceChanged`: the heading's, course's or speed's source changed inside the minute
// (suspect, letter P, as navigation uncertain); `reported`: the log's own true wind apart
// from ours (E). Rejected readings' letter first, then P, E, U.
MinuteFlag MinuteFlagOf(unsigned long count, unsigned long rejected,
                        const unsigned long (&byTest)[kTests], bool agreement,
                        bool sourceChanged = false, bool reported = false);

// Whether two minute means disagree by the settings: speeds (m/s) and directions (degrees).
bool Disagree(const Settings& s, double speed1, double direction1, double speed2,
              double direction2);
// Whether a minute of `count` readings, `rejected` of them flagged, is one to compare with
// another anemometer's (Settings' agreementMinGood).
bool Comparable(const Settings& s, unsigned long count, unsigned long rejected);
// Whether a minute's recomputed true wind and the log's reported one disagree by the
// settings' reported limits (a direction NaN where unknown: the speeds alone).
bool DisagreeReported(const Settings& s, double speed, double direction, double reportedSpeed,
                      double reportedDirection);

}  // namespace qw::quality

#endif
