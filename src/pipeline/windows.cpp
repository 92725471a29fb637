#include "pipeline/windows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "decimal/fixed.h"
#include "logs/log_time.h"
#include "numeric/angles.h"
#include "numeric/units.h"
#include "pipeline/result_columns.h"
#include "quelvarwind_uncertainty.h"

namespace qw {

double Windows::StartOf(double time) const {
  const double day = std::floor(time / kSecondsPerDay) * kSecondsPerDay;
  return day + std::floor((time - day) / seconds_) * seconds_;
}

Windows::Added Windows::Enter(double time, WindowMeans& ended) {
  const double start = StartOf(time);
  Added added = Added::kIn;
  if (open_ && start < start_) return Added::kOlder;
  if (!open_ || start != start_) {
    if (open_ && count_ > 0) {
      End(ended);
      added = Added::kEnded;
    }
    start_ = start;
    open_ = true;
  }
  ++count_;
  return added;
}

Windows::Added Windows::Reject(double time, unsigned causes, WindowMeans& ended) {
  const Added added = Enter(time, ended);
  if (added == Added::kOlder) return added;
  ++rejected_;
  for (std::size_t i = 0; i < WindowMeans::kCauses; ++i) {
    if ((causes & (1u << i)) != 0) ++rejectedBy_[i];
  }
  return added;
}

Windows::Added Windows::Add(double time, const qw_wind& water, const qw_wind& ground,
                            const ShipState& ship, WindowMeans& ended) {
  if (std::isnan(water.speed) && std::isnan(ground.speed)) return Added::kNone;
  const Added added = Enter(time, ended);
  if (added == Added::kOlder) return added;
  if (!std::isnan(water.speed)) {
    trueAngle_.push_back(water.angle);
    trueDir_.push_back(water.direction);
    trueSpeed_.push_back(water.speed);
    trueTime_.push_back(time);
  }
  if (!std::isnan(ground.speed)) {
    groundDir_.push_back(ground.direction);
    groundSpeed_.push_back(ground.speed);
    groundTime_.push_back(time);
  }
  if (!std::isnan(ship.heading)) {
    heading_.push_back(ship.heading);
    ones_.push_back(1.0);
  }
  if (!std::isnan(ship.course) && !std::isnan(ship.groundSpeed)) {
    course_.push_back(ship.course);
    courseWeight_.push_back(ship.groundSpeed);
  }
  if (!std::isnan(ship.waterSpeed)) {
    waterSpeedSum_ += ship.waterSpeed;
    ++waterSpeeds_;
  }
  if (!std::isnan(ship.groundSpeed)) {
    groundSpeedSum_ += ship.groundSpeed;
    ++groundSpeeds_;
  }
  if (!std::isnan(ship.apparentAngle) && !std::isnan(ship.apparentSpeed)) {
    apparentAngle_.push_back(ship.apparentAngle);
    apparentSpeed_.push_back(ship.apparentSpeed);
  }
  for (int k = 0; k < 3; ++k) {
    const int at = ship.sources[k];
    if (at >= 0 && std::find(sources_[k].begin(), sources_[k].end(), at) == sources_[k].end()) {
      sources_[k].push_back(at);
    }
  }
  if (!std::isnan(water.speed)) waterSigma_.Add(ship.waterDirectionSigma, ship.waterSpeedSigma);
  if (!std::isnan(ground.speed)) groundSigma_.Add(ship.groundDirectionSigma, ship.groundSpeedSigma);
  if (!std::isnan(ship.latitude) && !std::isnan(ship.longitude)) {
    latitude_ = ship.latitude;
    longitude_ = ship.longitude;
  }
  return added;
}

bool Windows::Finish(WindowMeans& ended) {
  if (!open_ || count_ == 0) return false;
  End(ended);
  open_ = false;
  return true;
}

namespace {

// The vector mean of directions that cancel is zero but for the rounding of its sums (30,
// 150 and 270 degrees): it has no direction.
qw_mean MeanOf(const std::vector<double>& direction, const std::vector<double>& weight) {
  qw_mean m = qw_mean_wind(direction.data(), weight.data(), direction.size());
  if (m.vector_speed <= 1e-9 * m.speed) m.direction = ShipState::kNone;
  return m;
}

}  // namespace

void Windows::End(WindowMeans& ended) {
  ended.start = start_;
  ended.count = count_;
  ended.trueAngle = MeanOf(trueAngle_, trueSpeed_);
  ended.trueWind = MeanOf(trueDir_, trueSpeed_);
  // Without a heading a reading has the true wind's speed and angle off the bow but no
  // direction, and the direction's mean counts it out (calms aside). Where no reading in the
  // window had a direction yet some had a speed, the window's speed is the mean of them all
  // (as the angle's mean gives it), its count theirs, and its direction, vector speed and
  // spread stay empty. A window where any reading had a direction keeps that mean.
  if (ended.trueAngle.count > ended.trueWind.count &&
      std::none_of(trueDir_.begin(), trueDir_.end(), [](double d) { return std::isfinite(d); })) {
    ended.trueWind.speed = ended.trueAngle.speed;
    ended.trueWind.count = ended.trueAngle.count;
    ended.trueWind.direction = ended.trueWind.vector_speed = ended.trueWind.direction_sd =
        ShipState::kNone;
  }
  ended.groundWind = MeanOf(groundDir_, groundSpeed_);
  const double none = ShipState::kNone;
  ended.heading = MeanOf(heading_, ones_).direction;
  ended.course = MeanOf(course_, courseWeight_).direction;
  ended.waterSpeed = waterSpeeds_ > 0 ? waterSpeedSum_ / static_cast<double>(waterSpeeds_) : none;
  ended.groundSpeed =
      groundSpeeds_ > 0 ? groundSpeedSum_ / static_cast<double>(groundSpeeds_) : none;
  ended.latitude = latitude_;
  ended.longitude = longitude_;
  ended.apparent = MeanOf(apparentAngle_, apparentSpeed_);
  ended.waterStats = Stats(trueTime_, trueSpeed_);
  ended.groundStats = Stats(groundTime_, groundSpeed_);
  trueTime_.clear();
  groundTime_.clear();
  ended.waterSigma = waterSigma_.Mean();
  ended.groundSigma = groundSigma_.Mean();
  waterSigma_ = groundSigma_ = SigmaSums{};
  for (int k = 0; k < 3; ++k) {
    ended.sources[k] = sources_[k];
    sources_[k].clear();
  }
  ended.rejected = rejected_;
  std::copy(std::begin(rejectedBy_), std::end(rejectedBy_), std::begin(ended.rejectedBy));
  ended.flag = '\0';
  ended.code = 0;
  count_ = rejected_ = 0;
  std::fill(std::begin(rejectedBy_), std::end(rejectedBy_), 0ul);
  for (auto* v : {&trueAngle_, &trueDir_, &trueSpeed_, &groundDir_, &groundSpeed_, &heading_,
                  &ones_, &course_, &courseWeight_, &apparentAngle_, &apparentSpeed_}) {
    v->clear();
  }
  waterSpeedSum_ = groundSpeedSum_ = 0;
  waterSpeeds_ = groundSpeeds_ = 0;
  latitude_ = longitude_ = none;
}

SpeedStats Windows::Stats(const std::vector<double>& times, const std::vector<double>& speeds) const {
  SpeedStats out;
  const std::size_t n = speeds.size();
  if (n == 0) return out;
  double sum = 0;
  for (double v : speeds) sum += v;
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (double v : speeds) squares += (v - mean) * (v - mean);
  out.sd = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0.0;
  // The running means over (t - 3 s, t], each whose 3 s begin in the window.
  std::size_t from = 0;
  double inside = 0;
  for (std::size_t i = 0; i < n; ++i) {
    inside += speeds[i];
    while (times[from] <= times[i] - kGustSeconds) inside -= speeds[from++];
    if (times[i] - kGustSeconds < start_) continue;
    const double running = inside / static_cast<double>(i - from + 1);
    if (std::isnan(out.gust) || running > out.gust) out.gust = running;
  }
  return out;
}

void Windows::SigmaSums::Add(double d, double v) {
  if (std::isnan(v)) return;
  // A direction undetermined (or unknown) in any reading leaves the window's so.
  direction += std::isnan(d) || d >= QW_DIRECTION_SD_UNDETERMINED ? std::numeric_limits<double>::infinity() : d * d;
  speed += v * v;
  ++n;
}

WindSigma Windows::SigmaSums::Mean() const {
  WindSigma w;
  if (n == 0) return w;
  const double k = static_cast<double>(n);
  w.direction = std::isinf(direction) ? QW_DIRECTION_SD_UNDETERMINED : std::sqrt(direction / k);
  w.speed = std::sqrt(speed / k);
  return w;
}

WindowMeans Windows::Empty(double start) {
  WindowMeans m;
  m.start = start;
  const qw_mean none = qw_mean_wind(nullptr, nullptr, 0);
  m.trueAngle = m.trueWind = m.groundWind = m.apparent = none;
  return m;
}

std::string WindowHeader(const WindowColumns& c) {
  std::string names = "window_start";
  auto add = [&](std::string_view name) {
    names += c.delimiter;
    names += name;
  };
  using R = ResultColumn;
  if (c.sensor) add("sensor");
  add("count");
  if (c.water) {
    add("true_count");
    for (const R r : {R::kTrueAngle, R::kTrueDir, R::kTrueSpeed}) add(NameOf(r));
    add("true_vector_speed");
    add("true_dir_sd");
    if (c.tenMetreFactor > 0) add(NameOf(R::kTrueSpeed10m));
  }
  if (c.ground) {
    add("ground_count");
    for (const R r : {R::kGroundDir, R::kGroundSpeed}) add(NameOf(r));
    add("ground_vector_speed");
    add("ground_dir_sd");
    if (c.tenMetreFactor > 0) add(NameOf(R::kGroundSpeed10m));
  }
  if (c.heading) add("heading");
  if (c.course) add("course");
  if (c.waterSpeed) add("stw");
  if (c.groundSpeed) add("sog");
  if (c.position) {
    add("lat");
    add("lon");
  }
  add("awa");
  add("aws");
  if (c.speedStats) {
    if (c.water) {
      add("true_speed_sd");
      add("true_gust");
    }
    if (c.ground) {
      add("ground_speed_sd");
      add("ground_gust");
    }
  }
  if (c.sigmas) {
    if (c.water) {
      add("true_dir_sigma");
      add("true_speed_sigma");
    }
    if (c.ground) {
      add("ground_dir_sigma");
      add("ground_speed_sigma");
    }
  }
  if (c.sourceNames != nullptr) {
    add("heading_source");
    add("course_source");
    add("speed_source");
  }
  if (c.quality) {
    add("rejected");
    for (const std::string& cause : c.causeNames) add("rejected_" + cause);
    add("flag");
    add("qc");
  }
  return names;
}

std::string WindowUnits(const WindowColumns& c, std::string_view speedUnit) {
  std::string units = "column,unit\n";
  std::string header = WindowHeader(c);
  std::size_t at = 0;
  auto ends = [](std::string_view name, std::string_view end) {
    return name.size() >= end.size() && name.substr(name.size() - end.size()) == end;
  };
  while (at <= header.size()) {
    std::size_t next = header.find(c.delimiter, at);
    if (next == std::string::npos) next = header.size();
    const std::string_view name(header.data() + at, next - at);
    std::string unit;
    if (name == "window_start") {
      unit = "ISO 8601 UTC (the time of day for a log without dates)";
    } else if (name == "sensor" || ends(name, "_source")) {
      unit = "name";
    } else if (name == "count" || ends(name, "_count") || name.substr(0, 8) == "rejected") {
      unit = "1";
    } else if (name == "lat") {
      unit = "degree_north";
    } else if (name == "lon") {
      unit = "degree_east";
    } else if (name == "flag") {
      unit = "research-vessel letter";
    } else if (name == "qc") {
      unit = "real-time code";
    } else if (ends(name, "_dir") || ends(name, "_angle") || ends(name, "_dir_sd") ||
               ends(name, "_dir_sigma") || name == "heading" || name == "course" || name == "awa") {
      unit = "degree";
    } else {
      unit.assign(speedUnit.data(), speedUnit.size());  // every other column is a speed
    }
    units.append(name.data(), name.size());
    units += ',';
    units += unit;
    units += '\n';
    at = next + 1;
  }
  return units;
}

std::string WindowRow(const WindowColumns& c, const WindowMeans& m, bool dated,
                      std::string_view sensor) {
  using qws::Quantity;
  const double day = std::floor(m.start / kSecondsPerDay) * kSecondsPerDay;
  std::string row = dated ? FormatIsoUtc(m.start) : FormatClockTime(m.start - day);
  auto field = [&](double value, int decimals, Quantity kind) {
    row += c.delimiter;
    const std::size_t at = row.size();
    qws::AppendFixed(row, value, decimals, kind);
    if (c.decimalComma) std::replace(row.begin() + static_cast<std::ptrdiff_t>(at), row.end(), '.', ',');
  };
  auto count = [&](std::size_t n) {
    row += c.delimiter;
    row += std::to_string(n);
  };
  auto mean = [&](const qw_mean& of) {
    field(of.direction, c.directionDecimals, Quantity::kDirection);
    field(of.speed, c.speedDecimals, Quantity::kSpeed);
    field(of.vector_speed, c.speedDecimals, Quantity::kSpeed);
    field(of.direction_sd, c.directionDecimals, Quantity::kDirection);
  };
  if (c.sensor) {
    row += c.delimiter;
    row.append(sensor.data(), sensor.size());
  }
  count(m.count);
  // An angle off the bow: its vector mean, weighted by speed, as the directions are.
  auto offBow = [&](const qw_mean& of) {
    field(qws::OffBowDegrees(of.direction), c.angleDecimals, Quantity::kAngle);
  };
  if (c.water) {
    count(m.trueWind.count);
    offBow(m.trueAngle);
    mean(m.trueWind);
    if (c.tenMetreFactor > 0) field(m.trueWind.speed * c.tenMetreFactor, c.speedDecimals, Quantity::kSpeed);
  }
  if (c.ground) {
    count(m.groundWind.count);
    mean(m.groundWind);
    if (c.tenMetreFactor > 0) {
      field(m.groundWind.speed * c.tenMetreFactor, c.speedDecimals, Quantity::kSpeed);
    }
  }
  if (c.heading) field(m.heading, c.directionDecimals, Quantity::kDirection);
  if (c.course) field(m.course, c.directionDecimals, Quantity::kDirection);
  if (c.waterSpeed) field(m.waterSpeed, c.speedDecimals, Quantity::kSpeed);
  if (c.groundSpeed) field(m.groundSpeed, c.speedDecimals, Quantity::kSpeed);
  if (c.position) {
    field(m.latitude, kPositionDecimals, Quantity::kSpeed);
    field(m.longitude, kPositionDecimals, Quantity::kSpeed);
  }
  offBow(m.apparent);
  field(m.apparent.speed, c.speedDecimals, Quantity::kSpeed);
  if (c.speedStats) {
    for (const SpeedStats* w : {c.water ? &m.waterStats : nullptr, c.ground ? &m.groundStats : nullptr}) {
      if (w == nullptr) continue;
      field(w->sd, c.speedDecimals, Quantity::kSpeed);
      field(w->gust, c.speedDecimals, Quantity::kSpeed);
    }
  }
  if (c.sigmas) {
    for (const WindSigma* w : {c.water ? &m.waterSigma : nullptr, c.ground ? &m.groundSigma : nullptr}) {
      if (w == nullptr) continue;
      field(w->direction, c.directionDecimals, Quantity::kDirection);
      field(w->speed, c.speedDecimals, Quantity::kSpeed);
    }
  }
  if (c.sourceNames != nullptr) {
    for (const std::vector<int>& used : m.sources) {
      row += c.delimiter;
      for (std::size_t i = 0; i < used.size(); ++i) {
        if (i > 0) row += '+';
        const auto at = static_cast<std::size_t>(used[i]);
        if (at < c.sourceNames->size()) row += (*c.sourceNames)[at];
      }
    }
  }
  if (c.quality) {
    count(m.rejected);
    for (std::size_t i = 0; i < c.causeNames.size() && i < WindowMeans::kCauses; ++i) {
      count(m.rejectedBy[i]);
    }
    row += c.delimiter;
    if (m.flag != '\0') row += m.flag;
    count(static_cast<std::size_t>(m.code));
  }
  return row;
}

std::string ReadingFlagsHeader() {
  return "time,sensor,awa,aws,true_dir,true_speed,ground_dir,ground_speed,true_dir_sigma,"
         "true_speed_sigma,ground_dir_sigma,ground_speed_sigma,flag,qc,failed\n";
}

void AppendReadingFlags(std::string& row, const WindowColumns& c, double time, bool dated,
                        std::string_view sensor, const qw_wind& water, const qw_wind& ground,
                        const ShipState& ship, char letter, int code, std::string_view failed) {
  using qws::Quantity;
  const double day = std::floor(time / kSecondsPerDay) * kSecondsPerDay;
  row += dated ? FormatIsoUtc(time) : FormatClockTime(time - day);
  row += ',';
  row.append(sensor.data(), sensor.size());
  auto field = [&](double value, int decimals, Quantity kind) {
    row += ',';
    qws::AppendFixed(row, value, decimals, kind);
  };
  const double angle = ship.apparentAngle > 180.0 ? ship.apparentAngle - 360.0 : ship.apparentAngle;
  field(angle, c.angleDecimals, Quantity::kAngle);
  field(ship.apparentSpeed, c.speedDecimals, Quantity::kSpeed);
  for (const qw_wind& w : {water, ground}) {
    field(w.direction, c.directionDecimals, Quantity::kDirection);
    field(w.speed, c.speedDecimals, Quantity::kSpeed);
  }
  field(ship.waterDirectionSigma, c.directionDecimals, Quantity::kDirection);
  field(ship.waterSpeedSigma, c.speedDecimals, Quantity::kSpeed);
  field(ship.groundDirectionSigma, c.directionDecimals, Quantity::kDirection);
  field(ship.groundSpeedSigma, c.speedDecimals, Quantity::kSpeed);
  row += ',';
  row += letter;
  row += ',' + std::to_string(code) + ',';
  row.append(failed.data(), failed.size());
  row += '\n';
}

}  // namespace qw
