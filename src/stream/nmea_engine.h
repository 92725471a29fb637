// The true wind as a filter on an NMEA 0183 stream, with no I/O of its own: lines in; the
// lines to pass on, the true-wind sentences after each apparent-wind reading, and the
// readings themselves out; and at the end what could not be answered and why.
//
// Every value read is kept with the time of the line that brought it: its per-line stamp,
// else the log's own UTC time, and on live input also the moment it arrived. A value older
// than the longest age by any of those clocks is stale and not used.
#ifndef QUELVARWINDSPEED_SRC_STREAM_NMEA_ENGINE_H
#define QUELVARWINDSPEED_SRC_STREAM_NMEA_ENGINE_H

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quelvarwind.h"
#include "stream/nmea_clock.h"
#include "stream/nmea_sentence.h"

namespace qw {

struct NmeaEngineOptions {
  std::string talker = "II";   // of the sentences written: two capitals or digits
  bool replace = false;        // drop the input's own true wind (MWV T, MWD, VWT); write VWT
  bool ground = false;         // MWD over the ground instead of over the water
  double maxAge = 5.0;         // seconds before a value is stale
  bool liveInput = false;      // lines come with their arrival times (a pipe, a terminal)
  double variation = NAN;      // degrees east, for a magnetic heading when the stream has none
  double damping = 0;          // seconds: the time constant of the winds written (0: none)
};

// One apparent-wind reading and what was made of it. NaN for what was not there or stale.
struct NmeaReading {
  unsigned long line = 0;
  double time = NAN;  // on the log's clock (see timeIsUtc); NaN when the log has no time
  bool timeIsUtc = false;  // seconds since 1970-01-01T00:00:00Z; else seconds on the log's
                           // own timeline (times of day without a date)
  double heading = NAN;    // degrees true
  double magneticHeading = NAN;
  double waterSpeed = NAN, course = NAN, groundSpeed = NAN;  // knots, degrees true
  double apparentAngle = NAN, apparentSpeed = NAN;           // off the bow; knots
  qw_wind water{NAN, NAN, NAN}, ground{NAN, NAN, NAN};       // speeds in knots
  // With damping: the damped winds (what is written), and the time they were damped by.
  qw_wind dampedWater{NAN, NAN, NAN}, dampedGround{NAN, NAN, NAN};
  double dampingTime = NAN;
};

// Why a reading went unanswered, or answered without a direction.
enum class Missing : int {
  kWaterSpeedNotSeen, kWaterSpeedStale,
  kHeadingNotSeen, kHeadingStale, kVariationUnknown,
  kCourseNotSeen, kCourseStale, kGroundSpeedNotSeen, kGroundSpeedStale,
  kInvalidApparent, kUnknownUnit, kTooLongToWrite,
  kCount
};

class NmeaEngine {
 public:
  explicit NmeaEngine(NmeaEngineOptions options);

  // Called with every reading, answered or not (for a log read into a table).
  void OnReading(std::function<void(const NmeaReading&)> callback) { onReading_ = std::move(callback); }

  // One line, without its end, and how it ended; `arrival` in seconds on a steady clock
  // (NaN unless the input is live). Appends to `out` what goes out for it.
  void Line(std::string_view text, std::string_view ending, double arrival, std::string& out);
  // A line too long to be a sentence, passed on by the caller unread: only counted.
  void LongLine() { ++line_; }

  // What the end of the run says, one message each: sentences with a wrong checksum, readings
  // unanswered by cause, a log without times, a time source gone quiet.
  std::vector<std::string> Notes() const;

 private:
  struct Held {
    double value = 0, time = NAN, arrival = NAN;
    bool known = false;
    bool forgotten = false;  // known once, forgotten when the log's time jumped
  };
  enum class Age { kNotSeen, kStale, kFresh };

  void Clock(LogClock::Change change);
  void Store(Held& held, double value);
  Age AgeOf(const Held& held) const;
  void Apparent(const Sentence& s, double angle, std::size_t speedField, std::string_view unit);
  double DampingTime();
  void RestartDamping();
  // Seconds between readings and between the log's times, as measured while it advanced;
  // `unknown` for both until they are.
  struct Rates {
    double interval, step;
  };
  Rates ReadingRates(double unknown) const;
  void HeadingSentence();
  void TakeVariation(const Sentence& s, std::size_t field);
  void Write(const std::string& sentence);

  // Decoders, one per sentence type (the table is in the .cpp).
  friend struct Decoders;
  void Mwv(const Sentence& s);
  void Vwr(const Sentence& s);
  void Hdt(const Sentence& s);
  void Hdg(const Sentence& s);
  void Hdm(const Sentence& s);
  void Vhw(const Sentence& s);
  void Rmc(const Sentence& s);
  void Vtg(const Sentence& s);
  void Gga(const Sentence& s);
  void Zda(const Sentence& s);
  void Gll(const Sentence& s);

  NmeaEngineOptions options_;
  std::function<void(const NmeaReading&)> onReading_;
  LogClock clock_;

  // The latest of each value.
  Held heading_, magnetic_, vhwHeading_, vhwMagnetic_, water_, course_, sog_;
  double variation_ = NAN;  // from the stream, else the option
  bool headingSentences_ = false;  // HDT, HDG or HDM seen: VHW's heading is not used
  bool mwvApparent_ = false;       // an MWV R seen: VWR is not answered
  bool vwtSeen_ = false;

  // The line being read.
  unsigned long line_ = 0;
  double arrival_ = NAN;
  LineStamp stamp_;
  std::string_view ending_;
  std::string* out_ = nullptr;
  bool needsBreak_ = false;
  Sentence sentence_;    // its fields' storage kept from line to line
  const std::string prefix_;  // "$" and the talker of the sentences written
  std::string written_;  // the sentence being written

  // A clock that stops while readings come: their count since it last moved, and the
  // rates seen while it moved.
  unsigned long sinceAdvance_ = 0;
  double firstReadingTime_ = NAN;
  unsigned long readingsTimed_ = 0, advances_ = 0;
  double quietExtra_ = 0, lastAdvanceTime_ = NAN;
  mutable bool quietMadeStale_ = false;
  unsigned long quietStale_ = 0, quietFromLine_ = 0, lastAdvanceLine_ = 0;

  // For the notes at the end.
  unsigned long wrongChecksums_ = 0, firstWrongLine_ = 0;
  unsigned long readings_ = 0, unanswered_ = 0, withoutDirection_ = 0;
  std::array<unsigned long, static_cast<int>(Missing::kCount)> unansweredBy_{}, directionBy_{};
  bool untimedReadings_ = false;

  // Damping: one damper per wind, and the time of the last reading damped.
  qw_damper waterDamper_{}, groundDamper_{};
  double lastDampingTime_ = NAN;
  bool countedSeconds_ = false;  // readings without any time were taken a second apart
};

}  // namespace qw

#endif
