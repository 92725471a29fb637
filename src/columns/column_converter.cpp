#include "columns/column_converter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "logs/log_time.h"
#include "pipeline/result_columns.h"
#include "quality/reading_quality.h"

namespace qw {
namespace {

using qws::Quantity;

constexpr int kDirectionDecimals = 1, kSpeedDecimals = 2;

// The causes that an empty field of each role gives.
bool Empty(Role role, const Causes& why) {
  switch (role) {
    case kHeading: return why.Has(Cause::kHeadingNotSeen);
    case kSpeed: return why.Has(Cause::kWaterSpeedNotSeen);
    case kCourse: return why.Has(Cause::kCourseNotSeen);
    case kSog: return why.Has(Cause::kGroundSpeedNotSeen);
    case kWindAngle:
    case kWindDir: return why.Has(Cause::kAngleMissing);
    case kWindSpeed: return why.Has(Cause::kSpeedMissing);
    case kTime: return why.Has(Cause::kTimeMissing);
    case kClock:  // an empty time of day beside a date is a time that cannot be read
    case kHeel:
    case kPitch:
    case kLat:
    case kLon:  // no wind needs them
    case kRoles: break;
  }
  return false;
}

// The cause that a value of each role out of its range gives (kCount: none).
Cause RangeCause(Role role) {
  switch (role) {
    case kHeading: return Cause::kHeadingOutOfRange;
    case kSpeed: return Cause::kWaterSpeedOutOfRange;
    case kCourse: return Cause::kCourseOutOfRange;
    case kSog: return Cause::kGroundSpeedOutOfRange;
    case kWindAngle:
    case kWindDir: return Cause::kAngleOutOfRange;
    case kWindSpeed: return Cause::kSpeedOutOfRange;
    case kHeel: return Cause::kHeelOutOfRange;
    default: return Cause::kCount;
  }
}

}  // namespace

ColumnConverter::ColumnConverter(const ColumnOptions& options, std::string& out,
                                 LineProblems& problems)
    : options_(options),
      out_(out),
      problems_(problems),
      reader_(options, *this),
      solver_(SolveSettingsOf(options)),
      windows_(options.average),
      wantTrue_(!options.speed.empty()),
      wantGround_(!options.course.empty()),
      calibrated_(options.calibration.Any()) {
  const bool given = options.decimals >= 0;
  decimals_[static_cast<int>(Quantity::kAngle)] = given ? options.decimals : kDirectionDecimals;
  decimals_[static_cast<int>(Quantity::kDirection)] = given ? options.decimals : kDirectionDecimals;
  decimals_[static_cast<int>(Quantity::kSpeed)] = given ? options.decimals : kSpeedDecimals;
  windowColumns_.decimalComma = options.decimalComma;
  windowColumns_.angleDecimals = decimals_[static_cast<int>(Quantity::kAngle)];
  windowColumns_.directionDecimals = decimals_[static_cast<int>(Quantity::kDirection)];
  windowColumns_.speedDecimals = decimals_[static_cast<int>(Quantity::kSpeed)];
  windowColumns_.water = wantTrue_;
  windowColumns_.ground = wantGround_;
  // The ship beside the winds, where its columns are given.
  windowColumns_.heading = !options.heading.empty();
  windowColumns_.course = !options.course.empty() && !options.sog.empty();
  windowColumns_.waterSpeed = !options.speed.empty();
  windowColumns_.groundSpeed = !options.sog.empty();
  windowColumns_.position = !options.lat.empty() && !options.lon.empty();
  windowColumns_.tenMetreFactor = options.calibration.TenMetreFactor();
  if (options.quality != nullptr && options.average > 0) {
    windowColumns_.quality = windowColumns_.sigmas = windowColumns_.speedStats = true;
    for (std::size_t t = 0; t < quality::kTests; ++t) {
      if (static_cast<quality::Test>(t) != quality::Test::kAgreement) {
        windowColumns_.causeNames.emplace_back(quality::kNames[t]);
      }
    }
    if (options.readingFlags != nullptr) *options.readingFlags += ReadingFlagsHeader();
  }
}

void ColumnConverter::Finish() {
  reader_.Finish();
  if (checks_ != nullptr) {
    checks_->Finish();
    Decided();
  }
  WindowMeans last;
  if (options_.average > 0 && windows_.Finish(last)) Ended(last);
  // With quality flags, the windows without readings after the last, to the last row's.
  if (checks_ != nullptr && ended_) EmptyWindowsBefore(windows_.After(windows_.WindowOf(latest_)));
}

std::string ColumnConverter::Unreadable() const {
  if (NotText()) return "not a text file";
  if (!FoundHeader()) return "no line names all the columns " + MissingNames();
  return "";
}

std::vector<std::string> ColumnConverter::Notes(const SettingNames& names) const {
  const unsigned long rows = reader_.Rows();
  if (rows == 0) {
    if (malformed_) return {};
    return {"no rows: nothing to compute"};
  }
  std::vector<std::string> notes;
  static constexpr const char* kSets[kResultSets] = {"the true wind", "the ground wind"};
  for (int set = 0; set < kResultSets; ++set) {
    if (missed_[set] == 0) continue;
    std::string note = std::to_string(missed_[set]) + " of " + std::to_string(rows) +
                       (rows == 1 ? " row" : " rows") + " without " + kSets[set] + ":";
    const char* separator = " ";
    for (int r = 0; r < kRoles; ++r) {
      if (missedBy_[set][r] == 0) continue;
      const unsigned long outOfRange = outOfRangeBy_[set][r], empty = missedBy_[set][r] - outOfRange;
      const std::string column = "column " + reader_.ColumnName(static_cast<Role>(r));
      note += separator;
      if (empty > 0) note += column + " empty in " + std::to_string(empty);
      if (empty > 0 && outOfRange > 0) note += ", ";
      if (outOfRange > 0) {
        note += column + " out of range (" + CauseWords(RangeCause(static_cast<Role>(r))) +
                ") in " + std::to_string(outOfRange);
      }
      separator = ", ";
    }
    notes.push_back(note);
  }
  if (checks_ != nullptr) notes.push_back(quality::FlaggedNote(tested_, rejected_, flagged_, emptyWindows_));
  for (const std::string& note : solver_.CalibrationNotes()) notes.push_back(note);
  if (solver_.CountedSeconds()) {
    notes.push_back("no " + std::string(names[static_cast<std::size_t>(Setting::kTime)]) +
                    " column: for " +
                    std::string(names[static_cast<std::size_t>(Setting::kDamping)]) +
                    " each row was taken as one second after the last");
  }
  return notes;
}

void ColumnConverter::Problem(unsigned long line, const std::string& what) {
  malformed_ = true;
  problems_.Problem(line, what);
}

// Text out, after the input's byte order mark before the first of it.
void ColumnConverter::Emit(std::string_view text) {
  if (!write_) return;
  if (!wroteAny_ && reader_.ByteOrderMark()) out_ += "\xEF\xBB\xBF";
  wroteAny_ = true;
  out_.append(text.data(), text.size());
}

void ColumnConverter::Copy(std::string_view text, std::string_view ending) {
  if (options_.average > 0 || !write_) return;  // only the windows' rows are written
  Emit(text);
  EndRow(ending);
}

void ColumnConverter::Header(std::string_view kept, std::string_view ending, bool header) {
  if (!write_) return;
  if (header) headerEnding_.assign(ending.empty() ? std::string_view("\n") : ending);
  const char delimiter = reader_.Delimiter();
  if (options_.average > 0) {
    windowColumns_.delimiter = delimiter;
    Emit(WindowHeader(windowColumns_));
    EndRow(headerEnding_);
    return;
  }
  if (!header) return;
  Emit(kept);
  out_ += ResultNames();
  EndRow(ending);
}

// A row without one set of its results: unless a field it needs was said not to be a
// number or a time, counted by the first of its fields that was empty.
void ColumnConverter::Missed(ResultSet set, const Causes& why) {
  if (why.AnyUnreadable()) return;
  if (why.AnyOutOfRange()) {
    for (int r = 0; r < kRoles; ++r) {
      const Cause cause = RangeCause(static_cast<Role>(r));
      if (options_[static_cast<Role>(r)].empty() || cause == Cause::kCount || !why.Has(cause)) {
        continue;
      }
      ++missed_[set];
      ++missedBy_[set][r];
      ++outOfRangeBy_[set][r];
      return;
    }
  }
  for (int r = 0; r < kRoles; ++r) {
    if (options_[static_cast<Role>(r)].empty() || !Empty(static_cast<Role>(r), why)) continue;
    ++missed_[set];
    ++missedBy_[set][r];
    return;
  }
}

void ColumnConverter::Row(const ColumnRow& row) {
  const Answer a = solver_.Solve(row.reading);
  if (wantTrue_ && std::isnan(a.water.speed)) Missed(kTrueWind, a.waterCauses);
  if (wantGround_ && std::isnan(a.ground.speed)) Missed(kGroundWind, a.groundCauses);
  if (observer_) observer_(row, a);
  if (!write_) return;
  const qw_wind& w = a.dampedWater;
  const qw_wind& g = a.dampedGround;
  if (options_.average > 0) {
    WindowMeans ended;
    const Reading& r = row.reading;
    auto fresh = [&](Input i) { return r[i].Fresh() ? r[i].value : ShipState::kNone; };
    ShipState ship;
    ship.heading = a.heading;
    ship.course = fresh(Input::kCourse);
    ship.waterSpeed = fresh(Input::kWaterSpeed);
    ship.groundSpeed = fresh(Input::kGroundSpeed);
    ship.latitude = fresh(Input::kLatitude);
    ship.longitude = fresh(Input::kLongitude);
    ship.apparentAngle = a.apparentAngle;
    ship.apparentSpeed = a.apparentSpeed;
    if (options_.quality != nullptr) return Tested(row, a, ship);
    switch (windows_.Add(r.time.value, w, g, ship, ended)) {
      case Windows::Added::kEnded: Window(ended); break;
      case Windows::Added::kOlder:
        Problem(row.reading.line, "the row's time is before the window already begun: "
                                  "left out of the means");
        break;
      case Windows::Added::kIn:
      case Windows::Added::kNone: break;
    }
    return;
  }
  const char delimiter = reader_.Delimiter();
  Emit(row.kept);
  row_.assign(row.missing, delimiter);
  // A number, or an empty field.
  auto maybe = [&](double value, Quantity kind) {
    if (std::isnan(value)) {
      row_ += delimiter;
    } else {
      Field(value, kind);
    }
  };
  const bool height = options_.calibration.height > 0;
  if (wantTrue_) {
    if (!std::isnan(w.speed)) {
      Field(w.angle, Quantity::kAngle);
      Field(w.direction, Quantity::kDirection);
      Field(w.speed, Quantity::kSpeed);
      if (height) maybe(a.water10m, Quantity::kSpeed);
    } else {
      row_.append(height ? 4 : 3, delimiter);
    }
  }
  if (wantGround_) {
    if (!std::isnan(g.speed)) {
      Field(g.direction, Quantity::kDirection);
      Field(g.speed, Quantity::kSpeed);
      if (height) maybe(a.ground10m, Quantity::kSpeed);
    } else {
      row_.append(height ? 3 : 2, delimiter);
    }
  }
  if (calibrated_) {  // the apparent wind as corrected, as instrument systems give it
    maybe(a.correctedAngle, Quantity::kAngle);
    maybe(a.correctedSpeed, Quantity::kSpeed);
  }
  out_ += row_;
  EndRow(row.ending);
}

// The names of the result columns of a row, each after a delimiter.
std::string ColumnConverter::ResultNames() const {
  std::string names;
  using R = ResultColumn;
  auto add = [&](std::initializer_list<R> columns) {
    for (const R r : columns) {
      names += reader_.Delimiter();
      names += NameOf(r);
    }
  };
  const bool height = options_.calibration.height > 0;
  if (wantTrue_) {
    add({R::kTrueAngle, R::kTrueDir, R::kTrueSpeed});
    if (height) add({R::kTrueSpeed10m});
  }
  if (wantGround_) {
    add({R::kGroundDir, R::kGroundSpeed});
    if (height) add({R::kGroundSpeed10m});
  }
  if (calibrated_) add({R::kApparentAngle, R::kApparentSpeed});
  return names;
}

void ColumnConverter::Tested(const ColumnRow& row, const Answer& a, const ShipState& ship) {
  const Reading& r = row.reading;
  if (r.time.Fresh()) latest_ = std::max(latest_, r.time.value);
  if (!quality::HasWind(a)) return;  // no wind to test, none to count
  const quality::Settings& settings = *options_.quality;
  if (checks_ == nullptr) {
    sensor_ = reader_.ColumnName(kWindSpeed);
    checks_ = std::make_unique<quality::SensorChecks>(settings.For(sensor_), settings.navigationMaxAge);
  }
  Held h;
  h.time = r.time.value;
  h.line = r.line;
  h.water = a.dampedWater;
  h.ground = a.dampedGround;
  h.ship = ship;
  // The winds' standard deviations from the sensors' (m/s), in the wind's unit.
  const double unit = options_.windUnit;
  const quality::ReadingSigmas sd = quality::SigmasOf(settings, r, a, unit);
  h.ship.waterDirectionSigma = sd.waterDirection;
  h.ship.waterSpeedSigma = sd.waterSpeed / unit;
  h.ship.groundDirectionSigma = sd.groundDirection;
  h.ship.groundSpeedSigma = sd.groundSpeed / unit;
  held_.push_back(h);
  checks_->Add(quality::ObservationOf(r, a, unit));
  Decided();
}

void ColumnConverter::Decided() {
  while (checks_->Ready()) {
    const quality::Flags flags = checks_->Pop();
    const Held h = held_.front();
    held_.pop_front();
    ++tested_;
    if (!flags.Good()) {
      ++rejected_;
      for (std::size_t t = 0; t < quality::kTests; ++t) {
        if ((flags.failed & (1u << t)) != 0) ++flagged_[t];
      }
    }
    if (options_.readingFlags != nullptr) {
      AppendReadingFlags(*options_.readingFlags, windowColumns_, h.time, reader_.Dated(), sensor_,
                         h.water, h.ground, h.ship, flags.Letter(), flags.code,
                         quality::FailedNames(flags));
    }
    Into(h, flags.failed);
  }
}

void ColumnConverter::Into(const Held& h, unsigned causes) {
  WindowMeans ended;
  const Windows::Added added = causes == 0 ? windows_.Add(h.time, h.water, h.ground, h.ship, ended)
                                           : windows_.Reject(h.time, causes, ended);
  switch (added) {
    case Windows::Added::kEnded: Ended(ended); break;
    case Windows::Added::kOlder:
      Problem(h.line, "the row's time is before the window already begun: left out of the means");
      break;
    case Windows::Added::kIn:
    case Windows::Added::kNone: break;
  }
}

// The windows without readings from the one after the last written to `end` (not
// included): counts 0, qc 9.
void ColumnConverter::EmptyWindowsBefore(double end) {
  const unsigned long none[quality::kTests] = {};
  const quality::MinuteFlag flag = quality::MinuteFlagOf(0, 0, none, false);
  for (double start = windows_.After(last_); start < end; start = windows_.After(start)) {
    WindowMeans empty = Windows::Empty(start);
    empty.flag = flag.letter;
    empty.code = flag.code;
    Window(empty);
    ++emptyWindows_;
  }
}

// A window ended: with quality flags, the windows without readings since the last one
// written first (counts 0, qc 9), then it with its flags.
void ColumnConverter::Ended(WindowMeans& m) {
  if (options_.quality != nullptr) {
    if (ended_) EmptyWindowsBefore(m.start);
    unsigned long byTest[quality::kTests] = {};
    for (std::size_t t = 0; t < quality::kTests && t < WindowMeans::kCauses; ++t) {
      byTest[t] = m.rejectedBy[t];
    }
    const quality::MinuteFlag flag = quality::MinuteFlagOf(m.count, m.rejected, byTest, false);
    m.flag = flag.letter;
    m.code = flag.code;
    ended_ = true;
    last_ = m.start;
  }
  Window(m);
}

void ColumnConverter::Window(const WindowMeans& m) {
  Emit(WindowRow(windowColumns_, m, reader_.Dated()));
  if (windowObserver_) windowObserver_(m, reader_.Dated());
  EndRow(headerEnding_);
}

void ColumnConverter::Field(double value, Quantity kind) {
  row_ += reader_.Delimiter();
  const std::size_t at = row_.size();
  qws::AppendFixed(row_, value, decimals_[static_cast<int>(kind)], kind);
  if (options_.decimalComma) {
    std::replace(row_.begin() + static_cast<std::ptrdiff_t>(at), row_.end(), '.', ',');
  }
}

}  // namespace qw
