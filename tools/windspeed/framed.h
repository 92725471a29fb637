// The pump's feed for a mode whose reader takes the library's framed lines (the column
// converter, the NMEA engine, the calibration's readers): the bytes framed into its lines.
#ifndef QUELVARWINDSPEED_TOOLS_WINDSPEED_FRAMED_H
#define QUELVARWINDSPEED_TOOLS_WINDSPEED_FRAMED_H

#include <optional>
#include <string_view>

#include "lines.h"
#include "logs/line_framer.h"

namespace qws::tool {

class FramedPumped : public Pumped {
 public:
  // Where the framed lines go.
  virtual qw::FramedLines& Lines() = 0;

  void Feed(std::string_view bytes) final { Framer().Feed(bytes); }
  void Idle() final { Framer().Idle(); }
  void Finish() final { Framer().Finish(); }
  unsigned long Ended() const final { return framer_ ? framer_->Ended() : 0; }

 private:
  // Made with the first bytes, once the mode's lines are there to take them.
  qw::LineFramer& Framer() {
    if (!framer_) framer_.emplace(Lines(), kMaxLineLength);
    return *framer_;
  }
  std::optional<qw::LineFramer> framer_;
};

}  // namespace qws::tool

#endif
