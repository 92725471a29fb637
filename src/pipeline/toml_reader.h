// What every reader of a calibration file's sections shares (the correction chain's here,
// the quality sections' in src/quality): an error naming the line and the key, the key
// escaped, and a number checked against its range. The file including it has toml++ in
// the one setting of qw_toml (no exceptions).
#ifndef QUELVARWINDSPEED_SRC_PIPELINE_TOML_READER_H
#define QUELVARWINDSPEED_SRC_PIPELINE_TOML_READER_H

#ifndef TOML_EXCEPTIONS
#define TOML_EXCEPTIONS 0
#endif
#include <toml++/toml.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace qw::toml_file {

inline std::string Line(const toml::source_region& where) { return std::to_string(where.begin.line); }

// What the file holds (a key it made up, toml++'s description of what it saw), as every
// message shows input: control characters and bytes outside printable ASCII escaped (the
// readers stay apart from the log readers, so that the plugin's module needs none of them).
inline std::string Shown(std::string_view what) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : what) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::string& error) : error_(error) {}

  // The key as the file names it, escaped (it may be one the file made up).
  bool Fail(const toml::node& at, const std::string& key, const std::string& what) {
    error_ = Line(at.source()) + ": " + Shown(key) + ": " + what;
    return false;
  }

  // A number from low to high.
  bool Number(const toml::node& node, const std::string& key, double low, double high, double& v) {
    const std::optional<double> got = node.value<double>();
    if (!node.is_number() || !got || !(*got >= low && *got <= high)) {
      char range[96];
      std::snprintf(range, sizeof range, "a number from %g to %g", low, high);
      return Fail(node, key, range);
    }
    v = *got;
    return true;
  }

 private:
  std::string& error_;
};

}  // namespace qw::toml_file

#endif  // QUELVARWINDSPEED_SRC_PIPELINE_TOML_READER_H
