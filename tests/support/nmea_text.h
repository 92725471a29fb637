// NMEA 0183 text for the tests of the stream engine and of the command's NMEA mode.
#ifndef QUELVARWINDSPEED_TESTS_SUPPORT_NMEA_TEXT_H
#define QUELVARWINDSPEED_TESTS_SUPPORT_NMEA_TEXT_H

#include <ostream>
#include <string>

#include "stream/nmea_sentence.h"

namespace qwtest {

// A sentence from its body ("HEHDT,90.0,T"): "$", the body, its checksum and CR LF.
inline std::string S(const std::string& body) { return "$" + body + "*" + qw::Checksum(body) + "\r\n"; }

// The apparent wind from dead astern at 5 kn.
inline const std::string kAstern = S("WIMWV,180.0,R,5.0,N,A");

// A stream and the sentences it should gain.
struct StreamCase {
  const char* why;
  std::string input;
  std::string added;
};
inline void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.why; }

}  // namespace qwtest

#endif
