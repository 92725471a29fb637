// One NMEA 0183 line taken apart: its per-line time stamp (an NMEA 4 tag block's `c:`, or a
// logger's ISO 8601 prefix), the sentence's address and fields, and its checksum checked.
#ifndef QUELVARWINDSPEED_SRC_STREAM_NMEA_SENTENCE_H
#define QUELVARWINDSPEED_SRC_STREAM_NMEA_SENTENCE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "logs/log_time.h"

namespace qw {

// The longest sentence, from '$' to the checksum; a tag block or a stamp before it and the
// line end are not counted.
constexpr std::size_t kMaxSentenceLength = 82;

// The checksum of the text between '$' (or '\') and '*', as two capital hex digits.
std::string Checksum(std::string_view body);

// How a line gave its time, and that text, to be written the same way before our sentences.
enum class StampForm { kNone, kTagBlock, kIsoPrefix };

struct LineStamp {
  StampForm form = StampForm::kNone;
  std::string_view text;  // the tag block's `c:` value, or the ISO prefix without its space
  double seconds = 0;     // since 1970-01-01T00:00:00Z
  // A logger's stamp before a sentence that is not a time (a date that is none, a zone
  // offset beyond +-14:59): the line has no time, and is not read.
  bool unreadable = false;
};

struct Sentence {
  std::string_view talker, type;
  std::vector<std::string_view> fields;  // after the address

  std::string_view Field(std::size_t i) const {
    return i < fields.size() ? fields[i] : std::string_view();
  }
  // A field that is wholly a finite number.
  bool Number(std::size_t i, double& value) const;
  // How many decimals a number field was written with.
  int Decimals(std::size_t i) const;
};

enum class Parsed { kNotASentence, kWrongChecksum, kSentence };

// Takes one line apart (without its end). A UTF-8 byte order mark before it is skipped. A
// proprietary sentence ($P...) and encapsulated ones (!) are not sentences for this purpose;
// a tag block with a wrong checksum makes the line kWrongChecksum. `stamp` is filled when
// the line has a readable per-line time, whatever the sentence.
Parsed ParseLine(std::string_view line, Sentence& sentence, LineStamp& stamp);

// The per-line stamp at the front of a line (a UTF-8 byte order mark skipped), taken off:
// kWrongChecksum for a tag block whose checksum is wrong, kNotASentence for a tag block
// without its end, else kSentence (with or without a stamp).
Parsed TakeStamp(std::string_view& line, LineStamp& stamp);
// A line's per-line time, seconds since 1970; false where it has none it can be trusted for.
bool ReadLineStamp(std::string_view line, double& seconds);

// A line after its stamp taken apart as a sentence.
Parsed ParseSentence(std::string_view line, Sentence& sentence);

// A sonic anemometer's ASCII message as a research ship's logger keeps it, after the
// line's stamp: the logger's name for the sensor (optional), STX, the message's fields
// (sonic:: names them; the status code last, after optional ones such as the speed of
// sound and the sonic temperature), ETX, and a checksum of the bytes between STX and ETX
// where one follows. The fields go into `sentence` (the unit letter as NMEA writes it), its
// talker and type empty.
struct SonicLine {
  std::string_view sensor;  // the logger's name for it, else its node letter
  std::string_view status;  // empty where the message has none
  bool cut = false;         // an STX without its ETX after it: a message cut short
};
Parsed ParseSonic(std::string_view line, Sentence& sentence, SonicLine& sonic);

// "hhmmss" or "hhmmss.ss" as seconds of the day.
bool ReadTimeOfDay(std::string_view text, double& seconds);

// One true wind over the water as NMEA 0183 sentences, each with its checksum and CR LF,
// with the talker `talker`: MWV T (off the bow, 0 to 360), MWD (the direction it blows
// from, true and magnetic where known, knots and m/s) and VWT (0 to 180 off the bow with L
// or R, in three units), each where asked (bits 1, 2, 4 of `which`), the speeds with
// `decimals` decimals. `angle` off the bow and the directions in degrees (NaN: none, as in
// a calm), `speed` in m/s. Nothing where the wind has no speed.
std::string TrueWindSentences(std::string_view talker, int which, double angle,
                              double direction, double magneticDirection, double speed,
                              int decimals);

}  // namespace qw

#endif
