// windspeed: the true wind from the command line, for one reading or a whole log.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quelvarwind.h"
#include "quelvarwindspeed.h"
#include "readings.h"
#include "report/report.h"

namespace {

constexpr char kUsage[] =
    "Usage: windspeed [--relative] SHIP_DIR SHIP_SPEED WIND_DIR WIND_SPEED\n"
    "       windspeed [--relative] --csv [FILE]\n"
    "       windspeed --help | --version\n"
    "\n"
    "Works out the true wind from the ship's motion and the wind measured aboard.\n"
    "\n"
    "  SHIP_DIR    direction the ship heads TO, degrees true (clockwise from north)\n"
    "  SHIP_SPEED  the ship's speed, knots\n"
    "  WIND_DIR    direction the measured wind comes FROM, degrees true\n"
    "  WIND_SPEED  the measured wind's speed, knots\n"
    "\n"
    "Options:\n"
    "  --csv [FILE]  read rows of the four values, separated by commas or white space,\n"
    "                from FILE or from standard input when FILE is absent or \"-\"; write\n"
    "                ship_dir,ship_speed,wind_dir,wind_speed,true_dir,true_speed,true_angle\n"
    "                where true_angle is the true wind off the bow, in (-180, 180],\n"
    "                negative to port. Blank lines and lines starting with '#' are skipped;\n"
    "                a first line that holds no numbers is taken as a header.\n"
    "  --relative    WIND_DIR is the apparent wind angle off the bow, clockwise, as most\n"
    "                wind instruments send it: the ship direction is added (modulo 360).\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Exit status: 0 success; 1 some CSV rows were malformed (each reported, the rest\n"
    "converted); 2 bad arguments or unreadable input.\n";

constexpr const char* kArgumentNames[4] = {"SHIP_DIR", "SHIP_SPEED", "WIND_DIR", "WIND_SPEED"};

int UsageError(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "windspeed: %s\n", message);
  std::fputs(kUsage, stderr);
  return 2;
}

int PrintReport(const std::vector<std::string_view>& arguments, bool relative) {
  float values[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!qws::tool::ReadStrict(arguments[i], values[i])) {
      std::fprintf(stderr, "windspeed: %s is not a number: \"%.*s\"\n", kArgumentNames[i],
                   static_cast<int>(arguments[i].size()), arguments[i].data());
      return 2;
    }
  }
  if (relative) values[2] = qws::tool::CompassFromRelative(values[0], values[2]);

  WindSpeedChar report[qws::kResultCapacity];
  const std::size_t length = qws::WriteReport(values[0], values[1], values[2], values[3], report);
  // The report is ASCII; its CR LF line ends become the platform's own through the text
  // stream.
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(report[i]);
    if (c != '\r') text.push_back(c);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

int RunCsv(const char* path, bool relative) {
  const bool standardInput = path == nullptr || std::strcmp(path, "-") == 0;
  std::FILE* in = standardInput ? stdin : std::fopen(path, "rb");
  const char* name = standardInput ? "<stdin>" : path;
  if (in == nullptr) {
    std::fprintf(stderr, "windspeed: cannot open %s: %s\n", path, std::strerror(errno));
    return 2;
  }
  int status = qws::tool::ConvertCsv(in, name, stdout, stderr, relative);
  if (!standardInput) std::fclose(in);
  if (std::fflush(stdout) != 0 && status == 0) status = 2;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool relative = false;
  bool csv = false;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::puts(qw_version());
      return 0;
    }
    if (argument == "--relative") {
      relative = true;
    } else if (argument == "--csv") {
      csv = true;
    } else if (argument == "--") {
      for (++i; i < argc; ++i) positional.emplace_back(argv[i]);
    } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
      return UsageError(("unknown option " + std::string(argument)).c_str());
    } else {
      positional.push_back(argument);  // "-5" is a number, not an option
    }
  }
  if (csv) {
    if (positional.size() > 1) return UsageError("--csv takes at most one FILE");
    return RunCsv(positional.empty() ? nullptr : positional[0].data(), relative);
  }
  if (positional.size() != 4) return UsageError(nullptr);
  return PrintReport(positional, relative);
}
