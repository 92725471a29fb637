// The sentences read and written, as NMEA 0183 lays them out: each field by name, its
// position after the address. Decoders read fields by these names and writers write them
// in this order, so a layout is written once.
#ifndef QUELVARWINDSPEED_SRC_STREAM_NMEA_LAYOUTS_H
#define QUELVARWINDSPEED_SRC_STREAM_NMEA_LAYOUTS_H

#include <cstddef>
#include <string>
#include <string_view>

#include "decimal/fixed.h"

namespace qw {

// Wind speed and angle: R relative (apparent), T theoretical (true, off the bow).
namespace mwv { enum : std::size_t { kAngle, kReference, kSpeed, kUnit, kStatus, kFields }; }
// Apparent wind, 0 to 180 off the bow with a side, in three units.
namespace vwr {
enum : std::size_t { kAngle, kSide, kKnots, kN, kMetres, kM, kKilometres, kK, kFields };
}
// True wind off the bow, laid out as VWR.
namespace vwt = vwr;
// Wind direction (true and magnetic) and speed (knots and m/s), over the earth's surface.
namespace mwd {
enum : std::size_t { kTrue, kT, kMagnetic, kM, kKnots, kN, kMetres, kMetresUnit, kFields };
}
namespace hdt { enum : std::size_t { kHeading, kT }; }
namespace hdg { enum : std::size_t { kSensor, kDeviation, kDeviationSide, kVariation, kVariationSide }; }
namespace hdm { enum : std::size_t { kHeading, kM }; }
namespace vhw { enum : std::size_t { kTrue, kT, kMagnetic, kM, kKnots, kN, kKilometres, kK }; }
namespace rmc {
enum : std::size_t { kTime, kStatus, kLat, kNS, kLon, kEW, kSpeed, kCourse, kDate, kVariation,
                     kVariationSide, kMode };
}
namespace vtg { enum : std::size_t { kTrue, kT, kMagnetic, kM, kKnots, kN, kKilometres, kK, kMode }; }
namespace gga { enum : std::size_t { kTime, kLat, kNS, kLon, kEW, kQuality }; }
namespace zda { enum : std::size_t { kTime, kDay, kMonth, kYear }; }
namespace gll { enum : std::size_t { kLat, kNS, kLon, kEW, kTime, kStatus, kMode }; }
// A sonic anemometer's polar message between STX and ETX: its node letter, the direction
// the wind comes from relative to the sensor's north mark (empty in a calm too light to
// give one), the speed and its unit letter (M, N, K, P miles per hour); then optional
// fields, and a status code last.
namespace sonic { enum : std::size_t { kNode, kDirection, kSpeed, kUnit, kFields }; }
namespace xdr { enum : std::size_t { kType, kValue, kUnit, kName, kFields }; }  // each group of four

// A sentence written field by field in its layout's order: "$" and the address, then each
// field after a comma. Fields left out between two written ones are empty.
class SentenceWriter {
 public:
  SentenceWriter(std::string& out, std::string_view prefix, std::string_view type) : out_(out) {
    out_ = prefix;
    out_ += type;
  }
  void Text(std::size_t field, std::string_view text) {
    To(field);
    out_ += text;
  }
  void Char(std::size_t field, char c) {
    To(field);
    out_ += c;
  }
  // A number with a fixed number of decimals in the range of its kind; empty for NaN.
  void Number(std::size_t field, double value, int decimals, qws::Quantity kind) {
    To(field);
    qws::AppendFixed(out_, value, decimals, kind);
  }

 private:
  void To(std::size_t field) {
    while (next_ <= field) {
      out_ += ',';
      ++next_;
    }
  }
  std::string& out_;
  std::size_t next_ = 0;
};

}  // namespace qw

#endif
