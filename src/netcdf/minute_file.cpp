#include "netcdf/minute_file.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

namespace qw::netcdf {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A shared table's rows (tab-separated, '#' lines and the header left out).
std::vector<std::vector<std::string>> TableRows(std::string_view table) {
  std::vector<std::vector<std::string>> rows;
  bool header = true;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      fields.emplace_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

std::string Height(double metres) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", metres);
  return text;
}

}  // namespace

bool MinuteFile::Fail(std::string why) {
  if (!failed_) why_ = std::move(why);
  failed_ = true;
  return false;
}

bool MinuteFile::Start(const WindowColumns& columns) {
  columns_ = columns;
  started_ = true;
  // The table's columns, by name.
  std::vector<std::string> header;
  {
    const std::string names = WindowHeader(columns);
    for (std::size_t at = 0;;) {
      const std::size_t next = names.find(columns.delimiter, at);
      header.push_back(names.substr(at, next == std::string::npos ? std::string::npos : next - at));
      if (next == std::string::npos) break;
      at = next + 1;
    }
  }
  auto has = [&](std::string_view name) {
    for (const std::string& h : header) {
      if (h == name) return true;
    }
    return false;
  };
  const int obs = writer_.AddDimension("obs", 0);
  trajectories_ = writer_.AddDimension("trajectory", kMostTrajectories);
  const int length = writer_.AddDimension("name_strlen", kLongestName);
  const bool position = has("lat") && has("lon");
  const std::string coordinates = position ? "time lat lon" : "time";

  Variable trajectory{"trajectory", Type::kChar, {trajectories_, length}, {}};
  // (_Encoding: readers that know it give the names as text, not bytes.)
  trajectory.attributes = {Attribute::Text("cf_role", "trajectory_id"), Attribute::Text("_Encoding", "utf-8"),
                           Attribute::Text("long_name", "anemometer")};
  trajectory_ = writer_.AddVariable(trajectory);
  Variable index{"trajectory_index", Type::kInt, {obs}, {}};
  index.attributes = {Attribute::Text("long_name", "the anemometer of the row: its index in trajectory"),
                      Attribute::Text("instance_dimension", "trajectory")};
  index_ = writer_.AddVariable(index);
  Variable time{"time", Type::kDouble, {obs}, {}};
  time.attributes = {Attribute::Text("standard_name", "time"),
                     Attribute::Text("long_name", "start of the minute"), Attribute::Text("axis", "T"),
                     Attribute::Text("units", "seconds since 1970-01-01 00:00:00"),
                     Attribute::Text("calendar", "standard")};
  time_ = writer_.AddVariable(time);
  if (position) {
    for (const char* name : {"lat", "lon"}) {
      const bool lat = name[1] == 'a';
      Variable v{name, Type::kDouble, {obs}, {}};
      v.attributes = {Attribute::Numbers("_FillValue", Type::kDouble, {kNaN}),
                      Attribute::Text("standard_name", lat ? "latitude" : "longitude"),
                      Attribute::Text("units", lat ? "degrees_north" : "degrees_east"),
                      Attribute::Text("long_name", "last position of the ship in the minute")};
      values_.push_back({name, writer_.AddVariable(v), false});
    }
  }

  // The flags' values and meanings.
  std::vector<double> letters, codes;
  std::string letterMeanings, codeMeanings, letterWords;
  for (const auto& row : TableRows(kCfFlags)) {
    if (row.size() < 3 || row[1].empty()) continue;
    auto join = [](std::string& to, const std::string& word, const char* between) {
      to += (to.empty() ? "" : between) + word;
    };
    if (row[0] == "letter") {
      letters.push_back(static_cast<unsigned char>(row[1][0]));
      join(letterMeanings, row[2], " ");
      join(letterWords, row[1] + " " + row[2], ", ");
    } else if (row[0] == "qc") {
      codes.push_back(std::stod(row[1]));
      join(codeMeanings, row[2], " ");
    }
  }

  bool tenMetres = false;
  bool errors[2] = {false, false};
  for (const auto& row : TableRows(kCfVariables)) {
    if (row.size() < 5 || !has(row[0])) continue;
    const std::string& units = row[3];
    const bool count = units == "1";
    const bool speed = units == "speed";
    const bool at10m = EndsWith(row[1], "_10m");
    tenMetres = tenMetres || at10m;
    Variable v{row[1], count ? Type::kInt : Type::kDouble, {obs}, {}};
    v.attributes.push_back(count ? Attribute::Numbers("_FillValue", Type::kInt, {-1})
                                 : Attribute::Numbers("_FillValue", Type::kDouble, {kNaN}));
    v.attributes.push_back(Attribute::Text("long_name", row[4]));
    v.attributes.push_back(Attribute::Text("units", speed ? "m s-1" : units));
    if (!row[2].empty()) v.attributes.push_back(Attribute::Text("standard_name", row[2]));
    v.attributes.push_back(Attribute::Text("coordinates", coordinates + (at10m ? " height" : "")));
    if (row[1] == "wind_dir_error") errors[0] = true;
    if (row[1] == "wind_speed_error") errors[1] = true;
    values_.push_back({row[0], -1, speed});
    // (the variable itself is added once its ancillary variables are known)
    pending_.push_back(std::move(v));
  }
  const bool quality = has("qc") && has("flag");
  for (std::size_t i = 0, p = 0; i < values_.size(); ++i) {
    if (values_[i].variable >= 0) continue;
    Variable& v = pending_[p++];
    if (v.name == "wind_dir" || v.name == "wind_speed") {
      std::string ancillary = quality ? "wind_qc wind_flag " : "";
      if (errors[v.name == "wind_dir" ? 0 : 1]) ancillary += v.name + "_error ";
      if (has("ground_count")) ancillary += "wind_count";
      while (!ancillary.empty() && ancillary.back() == ' ') ancillary.pop_back();
      if (!ancillary.empty()) v.attributes.push_back(Attribute::Text("ancillary_variables", ancillary));
    }
    values_[i].variable = writer_.AddVariable(std::move(v));
  }
  pending_.clear();
  if (quality) {
    Variable qc{"wind_qc", Type::kByte, {obs}, {}};
    qc.attributes = {Attribute::Text("long_name", "real-time quality code of the wind in the minute"),
                     Attribute::Text("standard_name", "quality_flag"),
                     Attribute::Numbers("flag_values", Type::kByte, codes),
                     Attribute::Text("flag_meanings", codeMeanings),
                     Attribute::Text("coordinates", coordinates)};
    qc_ = writer_.AddVariable(qc);
    Variable flag{"wind_flag", Type::kByte, {obs}, {}};
    flag.attributes = {Attribute::Numbers("_FillValue", Type::kByte, {0}),
                       Attribute::Text("long_name",
                                       "research-vessel quality letter of the wind in the minute, as "
                                       "its character code (0: a minute without readings)"),
                       Attribute::Text("standard_name", "quality_flag"),
                       Attribute::Numbers("flag_values", Type::kByte, letters),
                       Attribute::Text("flag_meanings", letterMeanings),
                       Attribute::Text("coordinates", coordinates)};
    flag_ = writer_.AddVariable(flag);
  }
  if (tenMetres) {
    Variable height{"height", Type::kDouble, {}, {}};
    height.attributes = {Attribute::Text("standard_name", "height"), Attribute::Text("units", "m"),
                         Attribute::Text("positive", "up"), Attribute::Text("axis", "Z"),
                         Attribute::Text("long_name", "height above the sea surface of the winds at 10 m")};
    writer_.SetFixed(writer_.AddVariable(height), {10.0});
  }

  writer_.AddGlobal(Attribute::Text("Conventions", "CF-1.8"));
  writer_.AddGlobal(Attribute::Text("featureType", "trajectory"));
  writer_.AddGlobal(Attribute::Text("title", "True wind by minute and anemometer"));
  writer_.AddGlobal(Attribute::Text("source", "windspeed " + settings_.version));
  writer_.AddGlobal(Attribute::Text("software_version", settings_.version));
  writer_.AddGlobal(Attribute::Text("instrument_heights", "not given"));
  writer_.AddGlobal(Attribute::Text("calibration", settings_.calibration.empty() ? "none given"
                                                                                  : settings_.calibration));
  writer_.AddGlobal(Attribute::Text("quality_letters", "research-vessel letters: " + letterWords));
  // Room for what is only known at the end: each anemometer's name with its height.
  const std::size_t room = kMostTrajectories * (kLongestName + Height(settings_.height).size() + 8);
  if (!writer_.Start(sink_, room)) return Fail(writer_.Why());
  return true;
}

double MinuteFile::Value(std::string_view column, const WindowMeans& m) const {
  const double wind = settings_.metresPerSecond;
  if (column == "count") return static_cast<double>(m.count);
  if (column == "rejected") return static_cast<double>(m.rejected);
  if (column == "heading") return m.heading;
  if (column == "course") return m.course;
  if (column == "sog") return m.groundSpeed * settings_.metresPerSecond;
  if (column == "stw") return m.waterSpeed * settings_.metresPerSecond;
  if (column == "lat") return m.latitude;
  if (column == "lon") return m.longitude;
  if (column == "awa") return m.apparent.direction > 180.0 ? m.apparent.direction - 360.0 : m.apparent.direction;
  if (column == "aws") return m.apparent.speed * wind;
  const bool water = column.substr(0, 5) == "true_";
  const bool ground = column.substr(0, 7) == "ground_";
  if (!water && !ground) return kNaN;
  const qw_mean& mean = water ? m.trueWind : m.groundWind;
  const WindSigma& sigma = water ? m.waterSigma : m.groundSigma;
  const std::string_view what = column.substr(water ? 5 : 7);
  if (what == "count") return static_cast<double>(mean.count);
  if (what == "dir") return mean.direction;
  if (what == "speed") return mean.speed * wind;
  if (what == "vector_speed") return mean.vector_speed * wind;
  if (what == "dir_sd") return mean.direction_sd;
  if (what == "dir_sigma") return sigma.direction;
  if (what == "speed_sigma") return sigma.speed * wind;
  if (what == "speed_10m") return mean.speed * columns_.tenMetreFactor * wind;
  return kNaN;
}

bool MinuteFile::Add(const WindowMeans& m, bool dated, std::string_view sensor) {
  if (failed_) return false;
  if (!started_) return Fail("a row before the table's columns were laid out");
  if (!dated) return Fail("the log's times have no date, and the file's times need one");
  std::size_t at = 0;
  while (at < names_.size() && names_[at] != sensor) ++at;
  if (at == names_.size()) {
    if (sensor.size() > kLongestName) {
      return Fail("the anemometer's name " + std::string(sensor) + " is longer than " +
                  std::to_string(kLongestName) + " bytes");
    }
    if (names_.size() == kMostTrajectories) {
      return Fail("more than " + std::to_string(kMostTrajectories) + " anemometers");
    }
    names_.emplace_back(sensor);
  }
  writer_.Set(index_, static_cast<double>(at));
  writer_.Set(time_, m.start);
  for (const Column& c : values_) writer_.Set(c.variable, Value(c.name, m));
  if (qc_ >= 0) writer_.Set(qc_, m.code);
  if (flag_ >= 0) writer_.Set(flag_, static_cast<unsigned char>(m.flag));
  if (!writer_.WriteRecord()) return Fail(writer_.Why());
  return true;
}

bool MinuteFile::Finish() {
  if (failed_) return false;
  if (!started_) return Fail("no table to write");
  writer_.SetLength(trajectories_, static_cast<std::uint32_t>(names_.size()));
  std::string bytes;
  for (const std::string& name : names_) {
    bytes += name;
    bytes.append(kLongestName - name.size(), '\0');
  }
  writer_.SetFixedText(trajectory_, bytes);
  if (settings_.height > 0 && !names_.empty()) {
    std::string heights;
    for (const std::string& name : names_) {
      heights += (heights.empty() ? "" : "; ") + name + ": " + Height(settings_.height) + " m";
    }
    writer_.SetGlobalText("instrument_heights", heights);
  }
  if (!writer_.Finish()) return Fail(writer_.Why());
  return true;
}

}  // namespace qw::netcdf
