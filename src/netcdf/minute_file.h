// The table of window means as a CF-1.8 trajectory file, written a row at a time: each
// anemometer a trajectory (`trajectory`, its name, cf_role trajectory_id), each row of the
// table a record along the unlimited `obs` (CF's indexed ragged array: `trajectory_index`
// says whose row it is), `time`, `lat` and `lon` its coordinates. The variables, their
// standard names, units and flag meanings are the Python package's (`to_netcdf`), read
// from the same tables (python/quelvarwind/cf_variables.tsv and cf_flags.tsv); speeds go out
// in m/s whatever the table's unit, a value the table leaves empty as the fill.
#ifndef QUELVARWINDSPEED_SRC_NETCDF_MINUTE_FILE_H
#define QUELVARWINDSPEED_SRC_NETCDF_MINUTE_FILE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "netcdf/classic_writer.h"
#include "pipeline/windows.h"

namespace qw::netcdf {

struct MinuteFileSettings {
  // Metres per second in the table's speed unit (of the winds and the ship's speeds).
  double metresPerSecond = 1;
  std::string version;      // the software's
  std::string calibration;  // the calibration file's text as applied; empty: none given
  double height = 0;        // every anemometer's height above the sea (m); 0: not given
};

class MinuteFile {
 public:
  // The most anemometers a file holds, and the longest name (bytes) of one.
  static constexpr std::size_t kMostTrajectories = 64, kLongestName = 64;

  MinuteFile(MinuteFileSettings settings, ByteSink& sink) : settings_(std::move(settings)), sink_(sink) {}
  // The file laid out for the table's columns, its room written.
  bool Start(const WindowColumns& columns);
  // One row of the table: a window's means for the anemometer `sensor`.
  bool Add(const WindowMeans& means, bool dated, std::string_view sensor);
  // The names and the header written: the file is complete.
  bool Finish();
  bool Started() const { return started_; }
  std::uint32_t Rows() const { return writer_.Records(); }
  // What went wrong, once something did.
  const std::string& Why() const { return why_.empty() ? writer_.Why() : why_; }

 private:
  struct Column {
    std::string name;  // the table's
    int variable;
    bool speed;
  };
  double Value(std::string_view column, const WindowMeans& m) const;
  bool Fail(std::string why);

  MinuteFileSettings settings_;
  ByteSink& sink_;
  WindowColumns columns_;
  ClassicWriter writer_;
  std::vector<Column> values_;
  std::vector<Variable> pending_;  // while Start lays the variables out
  int time_ = -1, index_ = -1, trajectory_ = -1, qc_ = -1, flag_ = -1, trajectories_ = -1;
  std::vector<std::string> names_;
  std::string why_;
  bool started_ = false, failed_ = false;
};

// The shared tables, as the build embeds them.
extern const char kCfVariables[];
extern const char kCfFlags[];

}  // namespace qw::netcdf

#endif
