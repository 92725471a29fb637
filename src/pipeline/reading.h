// One apparent-wind reading, as a reader hands it on: the apparent wind, and each input that
// the true wind may be worked out from, with how fresh it was when the wind was read.
//
// Readers fill it (the NMEA 0183 reader from the values its sentences brought, the column
// reader from one row, the Signal K plugin from the server's values); Solve is the one
// place that decides what is made of it.
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_READING_H
#define QUELVARWINDSPEED_SRC_PIPELINE_READING_H

#include <cstddef>
#include <limits>

namespace qw {

// The inputs besides the apparent wind. Angles are degrees, speeds in the reading's unit.
enum class Input : int {
  kHeading,             // true, from a heading sensor (HDT, a gyro, a column)
  kMagneticHeading,     // magnetic, from a compass (its deviation already applied)
  kLogHeading,          // true, as the log sentence gives it (VHW): used only without a sensor's
  kLogMagneticHeading,  // magnetic, the same
  kVariation,           // degrees east, as the stream gives it
  kWaterSpeed,          // speed through the water
  kCourse,              // course over ground, degrees true
  kGroundSpeed,         // speed over ground
  kHeel,                // degrees, positive to starboard (the starboard rail down)
  kPitch,               // degrees, positive bow up
  kLatitude,            // degrees north (negative south), the boat's position
  kLongitude,           // degrees east (negative west)
  kCount
};
constexpr std::size_t kInputs = static_cast<std::size_t>(Input::kCount);

// Each input's name, as tables and faces call it.
constexpr const char* kInputNames[kInputs] = {
    "heading", "magnetic_heading", "log_heading", "log_magnetic_heading", "variation",
    "water_speed", "course", "ground_speed", "heel", "pitch", "latitude", "longitude"};

// How an input stood when the wind was read.
enum class Age : unsigned char {
  kNotSeen,     // never given (or an empty field)
  kStale,       // given, but older than the longest age (or forgotten when the clock jumped)
  kFresh,       // given and fresh: value holds it
  kUnreadable,  // given, but not a number: already said where it was read
};

struct InputValue {
  double value = std::numeric_limits<double>::quiet_NaN();
  Age age = Age::kNotSeen;
  // Where fresh: when the value came, on the log's clock (NaN where the log has none).
  double time = std::numeric_limits<double>::quiet_NaN();
  int source = -1;  // where fresh and the reader names its sources: which one (-1: unnamed)
  bool Fresh() const { return age == Age::kFresh; }
};

struct Reading {
  // The apparent wind: its angle off the bow (clockwise), or with fromDirection its FROM
  // direction in degrees true (an anemometer whose log gives that); and its speed.
  InputValue angle, speed;
  bool fromDirection = false;
  bool unknownUnit = false;  // the speed came in a unit the reader does not know

  InputValue inputs[kInputs];
  InputValue& operator[](Input i) { return inputs[static_cast<std::size_t>(i)]; }
  const InputValue& operator[](Input i) const { return inputs[static_cast<std::size_t>(i)]; }

  // When the wind was read by the log's clock, in seconds: since 1970 where timeIsUtc, else
  // on the log's own timeline; time.age says whether the log gave one.
  InputValue time;
  bool timeIsUtc = false;
  bool timeRequired = false;  // without a time there is no answer (a log's time column)
  // When it arrived, seconds on a steady clock, for a live input; NaN otherwise. Damping
  // goes by it where the log has no time.
  double arrival = std::numeric_limits<double>::quiet_NaN();

  unsigned long line = 0;  // of the log, for what is said about it
  // Which anemometer, where a log has several (0: the only one, or the bus's); each one's
  // winds are damped on their own.
  std::size_t sensor = 0;
};

}  // namespace qw

#endif
