// The true wind as a filter on an NMEA 0183 stream, with no I/O of its own: lines in; the
// lines to pass on, with the true-wind sentences after each apparent-wind reading, out; and
// at the end what could not be answered and why.
//
// The reader keeps every value with the time of the line that brought it (its per-line
// stamp, else the log's own UTC time, and on live input also the moment it arrived) and
// makes each apparent-wind reading a Reading; the pipeline's Solve works it out; the
// writers put the Answer into sentences.
#ifndef QUELVARWINDSPEED_SRC_STREAM_NMEA_ENGINE_H
#define QUELVARWINDSPEED_SRC_STREAM_NMEA_ENGINE_H

#include <array>
#include <cmath>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pipeline/held.h"
#include "pipeline/reading.h"
#include "pipeline/settings.h"
#include "pipeline/solve.h"
#include "stream/nmea_clock.h"
#include "stream/nmea_sentence.h"

namespace qw {

// Which winds a run answers: what it counts as unanswered, and what MWD carries.
enum class Answers { kWater, kGround, kBoth };

struct NmeaEngineOptions {
  std::string talker = "II";   // of the sentences written: two capitals or digits
  bool replace = false;        // drop the input's own true wind (MWV T, MWD, VWT); write VWT
  Answers answers = Answers::kWater;  // MWD over the water, or over the ground
  double maxAge = kDefaultMaxAge;     // seconds before a value is stale
  double clockJump = kDefaultMaxAge;  // seconds the log's time may jump ahead
  bool liveInput = false;      // lines come with their arrival times (a pipe, a terminal)
  SolveSettings solve;         // variation, damping
  bool write = true;           // write sentences (a table reader needs none)
  // Several logs merged into one stream: their names, for where the notes point (a line of
  // one of them). Empty for one log.
  std::vector<std::string> logs;
  // Of several sonic anemometers, the one answered (by the logger's name for it, or its
  // node letter); empty: each answered as its own.
  std::string anemometer;
  // The sources of the heading, the course and the speeds (over ground and through the
  // water) taken, each by its talker ("HE") or the log it is in (its name as given, or
  // the file's name alone); empty: any. Values from other sources are counted, not used.
  std::string headingSource, courseSource, speedSource;
  // A sonic reading beyond what any sonic reads (a speed of 99.99, a direction of 999: what
  // some write for one they could not take; a negative speed) handed on as a reading for
  // the quality tests' range test to flag, not refused and counted here.
  bool rangeTested = false;
};

class NmeaEngine {
 public:
  explicit NmeaEngine(NmeaEngineOptions options);

  // Called with every reading and its answer, answered or not (for a log read into a table).
  using ReadingCallback = std::function<void(const Reading&, const Answer&)>;
  void OnReading(ReadingCallback callback) { onReading_ = std::move(callback); }
  // A true wind the input reports itself (MWV T, MWD, VWT), where the log's time is known:
  // its time, its direction (true, from north, degrees: MWV T's and VWT's off the bow
  // turned by the fresh true heading; NaN without one) and its speed in knots. Not called
  // when the input's true winds are replaced.
  struct ReportedWind {
    double time, direction, knots;
  };
  using ReportedCallback = std::function<void(const ReportedWind&)>;
  void OnReportedWind(ReportedCallback callback) { onReported_ = std::move(callback); }

  // One line, without its end, and how it ended; `arrival` in seconds on a steady clock
  // (NaN unless the input is live). Appends to `out` what goes out for it.
  // Lines before the log's first time (up to kLinesBeforeFirstTime of them) are held and
  // read once it comes, as of that time, as what they held is: their readings' answers go
  // out then, after the lines. Never on a live input (the arrival times it has).
  void Line(std::string_view text, std::string_view ending, double arrival, std::string& out);
  // A line too long to be a sentence, passed on by the caller unread: only counted.
  void LongLine();
  // The end of the input: what is still held (a log with no time in its first lines, or
  // none at all) is read, untimed, and its output appended to `out`.
  void Finish(std::string& out);
  static constexpr std::size_t kLinesBeforeFirstTime = 1000;
  static constexpr std::size_t kBytesBeforeFirstTime = std::size_t{1} << 20;
  // Where the next line comes from, when several logs are merged: the log (an index into
  // the options' logs) and its line there.
  void From(std::size_t log, unsigned long line) {
    log_ = log;
    logLine_ = line;
  }
  // The log of the line being read (in OnReading's callback, the reading's, whichever line
  // was handed on last).
  std::size_t LineLog() const { return log_; }

  // What the end of the run says, one message each: sentences with a wrong checksum, readings
  // unanswered by cause, a log without times, a time source gone quiet. Settings are named
  // as the face names them.
  std::vector<std::string> Notes(const SettingNames& names) const;
  // Seconds the log's times of day moved by when it first gave a date (RMC, ZDA): added to
  // the time of a Reading before that, it is on the dated timeline too. 0 without a date.
  double DateShift() const { return dateShift_; }
  bool Dated() const { return clock_.HasDate(); }
  // The sonic anemometers read, by Reading::sensor (from 1; 0 is the bus's MWV and VWR).
  const std::vector<std::string>& Sensors() const { return sensors_; }
  // The names of the sources an input came from (InputValue::source indexes them): the
  // talker, and where logs are merged " in " and the log's file name.
  const std::vector<std::string>& Sources() const { return sources_; }

 private:
  void Process(std::string_view text, std::string_view ending, double arrival, std::string& out);
  void Release(std::string& out);
  bool FirstTime(std::string_view text);
  static bool SentenceTime(const Sentence& s, double& seconds, long& days, bool& dated);
  void TakeTime(const Sentence& s);
  void Clock(LogClock::Change change);
  void Store(Input input, double value);
  void Apparent(const Sentence& s, double angle, std::size_t speedField, std::string_view unit);
  void Count(const Answer& a, const Reading& r, bool wrote, bool tooLong);
  bool WriteAnswer(const Sentence& s, std::size_t speedField, const Answer& a, bool& tooLong);
  // Seconds between readings and between the log's times, as measured while it advanced;
  // `unknown` for both until they are.
  struct Rates {
    double interval, step;
  };
  Rates ReadingRates(double unknown) const;
  double QuietExtra() const;
  void HeadingSentence();
  void TakeVariation(const Sentence& s, std::size_t field);
  void Position(const Sentence& s, std::size_t latitude);
  void Write(const std::string& sentence);

  // Decoders, one per sentence type (the table is in the .cpp).
  friend struct Decoders;
  void Mwv(const Sentence& s);
  void Vwr(const Sentence& s);
  void Hdt(const Sentence& s);
  void Xdr(const Sentence& s);
  void Hdg(const Sentence& s);
  void Hdm(const Sentence& s);
  void Vhw(const Sentence& s);
  void Rmc(const Sentence& s);
  void Vtg(const Sentence& s);
  void Gga(const Sentence& s);
  void Zda(const Sentence& s);
  void Gll(const Sentence& s);
  void Sonic(const Sentence& s, const SonicLine& line);

  NmeaEngineOptions options_;
  ReadingCallback onReading_;
  ReportedCallback onReported_;
  void Reported(const Sentence& s);
  LogClock clock_;
  HeldInputs held_;
  Solver solver_;

  unsigned long waterWinds_ = 0;  // readings with a true wind over the water
  double dateShift_ = 0;  // what the times of day before the first date moved by
  double variation_ = kNoValue;    // the stream's own, once it gives one
  bool headingSentences_ = false;  // HDT, HDG or HDM seen: VHW's heading is not used
  bool mwvApparent_ = false;       // an MWV R seen: VWR is not answered
  bool vwtSeen_ = false;
  // Names a log gives its sonic anemometers, and their status codes, held up to this many
  // each (a log of junk could give a new one on every line); the rest are counted.
  static constexpr std::size_t kMaxSensorNames = 64;
  std::size_t sensor_ = 0;  // the anemometer of the reading being answered
  std::vector<std::string> sensors_{""};  // by number; 0 the bus's
  std::unordered_map<std::string, std::size_t> sensorIndex_;  // into sensors_
  unsigned long sensorsNotHeld_ = 0;  // readings of anemometers beyond those held
  std::vector<std::pair<std::string, unsigned long>> faults_;  // readings by fault status
  unsigned long otherFaults_ = 0;  // readings of fault statuses beyond those held
  std::vector<std::string> others_;  // anemometers not chosen, in the order seen
  std::unordered_set<std::string> othersSeen_;
  unsigned long otherReadings_ = 0, othersNotHeld_ = 0;
  // Sonic readings beyond the instrument's range, by what was beyond it; lines that began a
  // sonic message (STX) and lost its end (ETX).
  enum class OutOfRange : int { kDirection, kNegativeSpeed, kTooFast, kCount };
  unsigned long sonicBeyond_ = 0, sonicCut_ = 0;
  std::array<unsigned long, static_cast<int>(OutOfRange::kCount)> beyondBy_{};
  // Where the values come from, and those not from the source chosen (heading, course,
  // speed).
  std::vector<std::string> sources_;
  unsigned long notChosen_[3] = {};
  int SourceOf();
  bool Chosen(const std::string& source) const;

  // A line of the input as the notes name it: "line N", or "line N of LOG" when merged.
  struct Where {
    std::size_t log = 0;
    unsigned long line = 0;
  };
  Where Here() const { return options_.logs.empty() ? Where{0, line_} : Where{log_, logLine_}; }
  std::string Words(Where where) const;

  // The lines held before the log's first time.
  struct Pending {
    std::string text, ending;
    double arrival;
    std::size_t log;
    unsigned long logLine;
    bool longLine;
  };
  bool holding_ = true;
  std::deque<Pending> pending_;
  std::size_t pendingBytes_ = 0;
  unsigned long readingsUntimed_ = 0;  // read before any time

  // The line being read.
  unsigned long line_ = 0;
  std::size_t log_ = 0;
  unsigned long logLine_ = 0;
  double arrival_ = kNoValue;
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
  double firstReadingTime_ = kNoValue;
  unsigned long readingsTimed_ = 0, advances_ = 0;
  double lastAdvanceTime_ = kNoValue;
  unsigned long quietStale_ = 0;
  Where quietFrom_, lastAdvance_;

  // For the notes at the end: readings counted by the pipeline's causes (worded by
  // CauseWords), then by the engine's own two reasons.
  static constexpr std::size_t kTooLongToWrite = static_cast<std::size_t>(Cause::kCount);
  static constexpr std::size_t kCalm = kTooLongToWrite + 1;
  using Counts = std::array<unsigned long, kCalm + 1>;
  static void CountEach(const Causes& causes, Counts& into);
  static std::string Words(const Counts& counts);
  unsigned long wrongChecksums_ = 0;
  Where firstWrong_, firstBeyond_, firstCut_, firstShortYear_;
  unsigned long shortYears_ = 0;  // ZDA sentences whose year is not four digits
  unsigned long unreadableStamps_ = 0;  // lines whose stamp is not a time
  Where firstUnreadableStamp_;
  unsigned long readings_ = 0, unanswered_ = 0, withoutDirection_ = 0;
  Counts unansweredBy_{}, directionBy_{};
  // Asked for both winds: readings that got one only, by what the other lacked.
  unsigned long withoutGround_ = 0, withoutWater_ = 0;
  Counts groundBy_{}, waterBy_{};
  void CountCauses(const Answer& a, bool overGround, Counts& into) const;
  bool untimedReadings_ = false;
};

}  // namespace qw

#endif
