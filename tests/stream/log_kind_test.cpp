// Telling an NMEA 0183 log from a CSV export by its first bytes, as the calibration mode
// and the pictures do.
#include <gtest/gtest.h>

#include <string>

#include "logs/log_kind.h"

namespace {

struct Case {
  const char* name;
  std::string head;
  bool nmea;
};

TEST(LogKindTest, TellsSentencesFromColumns) {
  const std::string sentence = "$IIMWV,045.0,R,12.0,N,A*3A";
  const Case cases[] = {
      {"bare sentences, CR LF", sentence + "\r\n" + sentence + "\r\n", true},
      {"ISO stamps before each", "2026-06-01T10:00:00.00Z " + sentence + "\n", true},
      {"tag blocks and a byte order mark", "\xef\xbb\xbf\\c:1780000000*55\\" + sentence + "\n", true},
      {"AIS and lone CRs", "!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26\r" + sentence + "\r", true},
      {"a quarter of the lines", sentence + "\nnoise\nnoise\nnoise\n", true},
      {"less than a quarter", sentence + "\nnoise\nnoise\nnoise\nnoise\n", false},
      {"a CSV export", "time,heading,stw,awa,aws\n2026-06-01T10:00:00Z,90,6,45,12\n", false},
      {"a numeric talker, as a gateway writes it", "$02MWV,045.0,R,12.0,N,A*0D\r\n", true},
      {"a lower-case talker is no sentence", "$iimwv,045.0,R,12.0,N,A\n", false},
      {"a dollar without its comma", "$IIMWV\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qw::LooksLikeNmea(c.head), c.nmea) << c.name;
}

}  // namespace
