// A log of any layout with the wind added, as the windspeed command writes it, with no I/O of
// its own: every line copied in order, each row followed by its results (true_angle,
// true_dir, true_speed over the water; ground_dir, ground_speed over the ground); or with
// an averaging window one row per window instead. What is wrong with a line is said as it
// is found; what the end says comes from Notes.
#ifndef QUELVARWINDSPEED_SRC_COLUMNS_COLUMN_CONVERTER_H
#define QUELVARWINDSPEED_SRC_COLUMNS_COLUMN_CONVERTER_H

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "columns/column_reader.h"
#include "decimal/fixed.h"
#include "pipeline/settings.h"
#include "pipeline/solve.h"
#include "pipeline/windows.h"
#include "quality/quality.h"

namespace qw {

// Where what is wrong with a line goes, as it is found.
class LineProblems {
 public:
  virtual ~LineProblems() = default;
  virtual void Problem(unsigned long line, const std::string& what) = 0;
};

class ColumnConverter final : public ColumnHandler {
 public:
  // Appends what goes out to `out`; the caller empties it as it likes.
  ColumnConverter(const ColumnOptions& options, std::string& out, LineProblems& problems);

  // Each row with its answer, as it is solved (the Python table's columns); with `write`
  // false nothing is written to `out`, only the problems and the notes are kept.
  using RowObserver = std::function<void(const ColumnRow&, const Answer&)>;
  void OnRow(RowObserver observer, bool write) {
    observer_ = std::move(observer);
    write_ = write;
  }

  // Each window's means as its row of the table is made, and the table's columns.
  using WindowObserver = std::function<void(const WindowMeans&, bool dated)>;
  void OnWindow(WindowObserver observer) { windowObserver_ = std::move(observer); }
  const WindowColumns& TableColumns() const { return windowColumns_; }

  // The lines of the input, as the framer cuts them.
  FramedLines& Lines() { return reader_.Lines(); }
  const ColumnReader& reader() const { return reader_; }
  void Idle() { reader_.Idle(); }
  // The input ended: what was held goes out, and the last window.
  void Finish();

  bool NotText() const { return reader_.NotText(); }
  bool FoundHeader() const { return reader_.FoundHeader(); }
  bool Malformed() const { return malformed_; }
  std::string MissingNames() const { return reader_.MissingNames(); }
  // Why the input is no log of the columns asked for ("not a text file", "no line names all
  // the columns ..."), once it has been read; empty when it is one.
  std::string Unreadable() const;
  // What the end says: no rows at all (unless something was said already), how many rows
  // went without each set of results because a field they need was empty, and rows
  // counted a second apart for damping.
  std::vector<std::string> Notes(const SettingNames& names) const;

  void Copy(std::string_view text, std::string_view ending) override;
  void Header(std::string_view kept, std::string_view ending, bool header) override;
  void Row(const ColumnRow& row) override;
  void Problem(unsigned long line, const std::string& what) override;

 private:
  enum ResultSet { kTrueWind, kGroundWind, kResultSets };
  void Emit(std::string_view text);
  void EndRow(std::string_view ending) { out_.append(ending.data(), ending.size()); }
  void Missed(ResultSet set, const Causes& why);
  std::string ResultNames() const;
  void Window(const WindowMeans& means);
  void Field(double value, qws::Quantity kind);
  // With quality flags: a row's reading into its tests, those decided into the windows,
  // an ended window (and those without readings before it) flagged and written.
  struct Held {
    double time = 0;
    unsigned long line = 0;
    qw_wind water{}, ground{};
    ShipState ship;
  };
  void Tested(const ColumnRow& row, const Answer& a, const ShipState& ship);
  void Decided();
  void Into(const Held& h, unsigned causes);
  void Ended(WindowMeans& means);
  void EmptyWindowsBefore(double end);

  const ColumnOptions& options_;
  std::string& out_;
  LineProblems& problems_;
  ColumnReader reader_;
  Solver solver_;
  Windows windows_;
  WindowColumns windowColumns_;
  bool wantTrue_, wantGround_;
  bool calibrated_;  // the corrected apparent wind written too
  int decimals_[3];
  std::string row_;
  std::string headerEnding_ = "\n";
  bool wroteAny_ = false, malformed_ = false;
  RowObserver observer_;
  WindowObserver windowObserver_;
  bool write_ = true;
  // Rows without each set of results, by the empty field that caused it.
  unsigned long missed_[kResultSets] = {};
  unsigned long missedBy_[kResultSets][kRoles] = {};
  unsigned long outOfRangeBy_[kResultSets][kRoles] = {};  // of missed_, a value out of range
  // The quality tests (made at the first row: the sensor's name is the header's), the rows
  // waiting for their flags, the last window written, and the counts the end says.
  std::unique_ptr<quality::SensorChecks> checks_;
  std::string sensor_;
  std::deque<Held> held_;
  bool ended_ = false;
  double last_ = 0;
  double latest_ = -1e300;  // the last row's time
  unsigned long tested_ = 0, rejected_ = 0, emptyWindows_ = 0;
  unsigned long flagged_[quality::kTests] = {};
};

}  // namespace qw

#endif
