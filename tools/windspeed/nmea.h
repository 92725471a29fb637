// The windspeed command as a filter on an NMEA 0183 stream: every line passed through, and
// after each apparent-wind sentence the true wind as MWV (reference T) and MWD sentences.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_NMEA_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_NMEA_H

#include <cstddef>
#include <string>
#include <string_view>

#include "lines.h"
#include "streams.h"

namespace qws::tool {

// The longest line that can be a sentence, line end not counted.
constexpr std::size_t kMaxSentenceLength = 82;

// The clock data are aged by where the log carries no time of its own: seconds, rising.
using Clock = double (*)();

struct NmeaOptions {
  std::string talker = "II";  // two characters
  bool replace = false;       // drop the input's own true-wind sentences
  bool ground = false;        // MWD over the ground instead of over the water
  double maxAge = 5.0;        // seconds before a heading or speed is forgotten
  bool live = false;          // write out after every line (output to a pipe or terminal)
  bool liveInput = false;     // input from a pipe or terminal: without log times, age by clock
  Clock clock = nullptr;      // that clock (nullptr: the system's steady clock)
};

// The checksum of a sentence's text between '$' (or '!') and '*', as two hex digits.
std::string Checksum(std::string_view body);

// Copies in to out, adding the true wind after each apparent-wind sentence whose needed
// data are known and fresh. Counts sentences with a wrong checksum and reports them at the
// end. Returns kSuccess, kMalformedRows (a line too long to pass on, reported), or
// kFailure (input unreadable, or out failed).
int FilterNmea(Source& in, const char* name, Sink& out, Sink& errors, const NmeaOptions& options);

}  // namespace qws::tool

#endif
