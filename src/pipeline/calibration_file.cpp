// A calibration file, read with toml++: each section and key of the correction chain, its
// range, and each table's shape; anything else is an error naming its line and key.
#include <toml++/toml.h>

#include <cmath>
#include <string>

#include "pipeline/calibration.h"

namespace qw {
namespace {

// The line where the node or parse error begins, as text, so that syntax errors and value errors
// open their message the same way.
std::string Line(const toml::source_region& where) { return std::to_string(where.begin.line); }

// Checks one node at a time and hands back its value. A check that fails writes its message into
// the string given to the constructor, which is held by reference and so must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string& error) : error_(error) {}

  // Returning false lets a caller report and give up in one statement, as in "return
  // read.Fail(...)".
  bool Fail(const toml::node& at, const std::string& key, const std::string& what) {
    error_ = Line(at.source()) + ": " + key + ": " + what;
    return false;
  }

  // Bounds are included, and v is left as it was when the check fails. A whole number such as 1 is
  // accepted and read as 1.0.
  bool Number(const toml::node& node, const std::string& key, double low, double high, double& v) {
    const std::optional<double> got = node.value<double>();
    // The range test is written as a negation because TOML allows nan: every comparison with it is
    // false, so it is refused here instead of slipping past two "outside" tests.
    if (!node.is_number() || !got || !(*got >= low && *got <= high)) {
      char range[96];
      std::snprintf(range, sizeof range, "a number from %g to %g", low, high);
      return Fail(node, key, range);
    }
    v = *got;
    return true;
  }

  bool Flag(const toml::node& node, const std::string& key, bool& v) {
    if (!node.is_boolean()) return Fail(node, key, "true or false");
    v = *node.value<bool>();
    return true;
  }

  // An array of numbers in a range, each greater than the one before.
  bool Increasing(const toml::node& node, const std::string& key, double low, double high,
                  std::vector<double>& out) {
    const toml::array* a = node.as_array();
    if (a == nullptr || a->empty()) return Fail(node, key, "an array of numbers");
    out.clear();
    for (const toml::node& item : *a) {
      double v;
      if (!Number(item, key, low, high, v)) return false;
      // Equal neighbours are refused too: in [5, 10, 10] the third item fails, and the message
      // carries that item's line.
      if (!out.empty() && !(v > out.back())) return Fail(item, key, "each greater than the one before");
      out.push_back(v);
    }
    return true;
  }

 private:
  std::string& error_;
};

}  // namespace

// Everything is gathered in a local Calibration and reaches out only after the last check, so a
// failed read leaves the caller's calibration untouched and gives the reason in error. A key the
// file leaves out keeps the value a new Calibration has.
bool ReadCalibration(std::string_view text, Calibration& out, std::string& error) {
  // Keys, numbers and true/false are ASCII; other text only in comments. (toml++ 3.3 can
  // reach an unreachable point on some non-ASCII characters where it expects white space:
  // such bytes never get to it.)
  std::size_t line = 1;
  bool comment = false;
  // Each byte is compared as unsigned because char may be signed, in which case bytes from 0x80 up
  // would be negative and pass the test.
  for (const char c : text) {
    if (c == '\n') {
      ++line;
      comment = false;
    } else if (c == '#') {
      comment = true;
    } else if (static_cast<unsigned char>(c) >= 0x80 && !comment) {
      error = std::to_string(line) + ": only ASCII outside comments";
      return false;
    }
  }
  toml::table file;
  // The parser refuses a key defined twice, so each branch below runs at most once and the lists
  // it appends to start empty.
  try {
    file = toml::parse(text);
  } catch (const toml::parse_error& e) {
    error = Line(e.source()) + ": " + std::string(e.description());
    return false;
  }
  Reader read(error);
  Calibration c;
  for (const auto& [name, section] : file) {
    const std::string s(name.str());
    const toml::table* keys = section.as_table();
    // A key written above the first section header lands here, since its value is not a table.
    if (keys == nullptr) {
      return read.Fail(section, s, "a section expected ([wind], [heading], [boat_speed], "
                                   "[heel], [leeway], [upwash])");
    }
    for (const auto& [k, node] : *keys) {
      const std::string key = s + "." + std::string(k.str());
      // Branches that make a single check leave its result in ok for the common test at the end;
      // those that walk an array return as soon as an item fails.
      bool ok = true;
      if (key == "wind.angle_offset") {
        ok = read.Number(node, key, -45, 45, c.angleOffset);
      } else if (key == "wind.speed_factor") {
        ok = read.Number(node, key, 0.5, 2, c.speedFactor);
      } else if (key == "wind.height") {
        ok = read.Number(node, key, 0.5, 100, c.height);
      } else if (key == "heading.offset") {
        ok = read.Number(node, key, -45, 45, c.compassOffset);
      } else if (key == "heading.deviation") {
        const toml::array* pairs = node.as_array();
        if (pairs == nullptr || pairs->empty()) {
          return read.Fail(node, key, "pairs of [compass heading, deviation]");
        }
        for (const toml::node& item : *pairs) {
          const toml::array* pair = item.as_array();
          double at, by;
          if (pair == nullptr || pair->size() != 2) {
            return read.Fail(item, key, "pairs of [compass heading, deviation]");
          }
          // The upper bound stops short of 360, which is the same heading as 0 and would otherwise
          // enter the list twice.
          if (!read.Number(*pair->get(0), key, 0, 359.999999, at) ||
              !read.Number(*pair->get(1), key, -45, 45, by)) {
            return false;
          }
          if (!c.deviationAt.empty() && !(at > c.deviationAt.back())) {
            return read.Fail(item, key, "compass headings each greater than the one before");
          }
          // The two lists grow together: deviation[i] belongs to the heading deviationAt[i].
          c.deviationAt.push_back(at);
          c.deviation.push_back(by);
        }
      } else if (key == "boat_speed.factor") {
        ok = read.Number(node, key, 0.5, 2, c.boatSpeedFactor);
      } else if (key == "heel.correct_wind") {
        ok = read.Flag(node, key, c.heelCorrection);
      } else if (key == "heel.invert") {
        ok = read.Flag(node, key, c.heelInvert);
      } else if (key == "leeway.k") {
        ok = read.Number(node, key, 0, 100, c.leewayK);
      } else if (key == "leeway.max") {
        ok = read.Number(node, key, 0, 45, c.leewayMax);
      } else if (key == "leeway.min_speed") {
        ok = read.Number(node, key, 0, 50, c.leewayMinSpeed);
      } else if (key == "upwash.speeds") {
        ok = read.Increasing(node, key, 0, 100, c.upwashSpeeds);
      } else if (key == "upwash.angles") {
        ok = read.Increasing(node, key, 0, 180, c.upwashAngles);
      } else if (key == "upwash.table") {
        const toml::array* rows = node.as_array();
        if (rows == nullptr || rows->empty()) return read.Fail(node, key, "rows of numbers");
        for (const toml::node& row : *rows) {
          const toml::array* r = row.as_array();
          if (r == nullptr || r->empty()) return read.Fail(row, key, "rows of numbers");
          // Rows are laid end to end in one flat list. With 4 values to a row, row 1 column 2
          // (both from 0) is item 1 * 4 + 2 = 6.
          for (const toml::node& v : *r) {
            double u;
            if (!read.Number(v, key, -45, 45, u)) return false;
            c.upwash.push_back(u);
          }
          // The first row has already passed the array check by the time any row is compared with
          // it, so as_array cannot give null here.
          if (r->size() != (*rows->get(0)->as_array()).size()) {
            return read.Fail(row, key, "every row as long as the first");
          }
        }
      } else {
        return read.Fail(node, key, "not a key of a calibration file");
      }
      if (!ok) return false;
    }
  }
  // The upwash table's shape: a row for each speed, a column for each angle.
  const bool anyUpwash = !c.upwash.empty() || !c.upwashSpeeds.empty() || !c.upwashAngles.empty();
  // This waits until every section is read because speeds, angles and table may stand in any order
  // in the file.
  if (anyUpwash) {
    // One of the three lists holds something, so the file has an upwash section and the node is
    // there to take a line number from.
    const toml::node* at = file.at_path("upwash").node();
    if (c.upwash.empty() || c.upwashSpeeds.empty() || c.upwashAngles.empty()) {
      return read.Fail(*at, "upwash", "speeds, angles and table go together");
    }
    if (c.upwash.size() != c.upwashSpeeds.size() * c.upwashAngles.size()) {
      return read.Fail(*at, "upwash.table",
                       "a row for each of the " + std::to_string(c.upwashSpeeds.size()) +
                           " speeds, each with a value for each of the " +
                           std::to_string(c.upwashAngles.size()) + " angles");
    }
  }
  out = std::move(c);
  return true;
}

}  // namespace qw
