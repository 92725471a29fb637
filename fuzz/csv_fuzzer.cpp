// Fuzzes the windspeed command's CSV modes, the whole way from bytes to rows and messages,
// in memory. The first byte picks how the input arrives (in pieces of 1 to 256 bytes),
// whether the third value is an angle off the bow, and named or numbered columns; the size
// picks the four-column or the column mode and the decimals. Checks: in the four-column
// mode every row has seven fields and nothing written holds a control character or a byte
// outside ASCII; in both, messages never do, and the status agrees with the messages (a
// message about a line means status 1 or 2; a failure always says why).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "columns.h"
#include "four_columns.h"
#include "streams.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "check failed: %s\n%s\n", what, text.c_str());
  std::abort();
}

// Whether a message is about a line ("log:LINE: ..."), which makes the run's status 1; the
// notes at the end of a good run ("log: ...") are not.
bool SaysALine(const std::string& errors) {
  for (std::size_t at = 0; at < errors.size();) {
    if (errors.compare(at, 4, "log:") == 0 && at + 4 < errors.size() && errors[at + 4] != ' ') return true;
    const std::size_t end = errors.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// Printable ASCII and line ends only.
void CheckPrintable(const char* what, const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c != '\n' && (byte < 0x20 || byte >= 0x7f)) Fail(what, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{1} + (data[0] & 0x7f) * 2;
  qws::tool::CsvOptions options;
  options.relative = (data[0] & 0x80) != 0;
  options.live = (size & 1) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  if ((size & 2) != 0) {
    // The column mode copies its input through, so only its messages are checked: named
    // columns (with a preamble to skip) or numbered ones, both winds.
    qws::tool::ColumnOptions columns;
    const bool named = (data[0] & 0x40) != 0;
    columns.heading = named ? "hdg" : "1";
    columns.speed = named ? "bsp" : "2";
    columns.windAngle = named ? "awa" : "3";
    columns.windSpeed = named ? "aws" : "4";
    columns.course = named ? "cog" : "5";
    columns.sog = named ? "sog" : "6";
    columns.decimals = static_cast<int>(size % 11) - 1;
    columns.live = columns.liveInput = options.live;
    qws::tool::StringSource in(input, piece);
    qws::tool::StringSink out, errors;
    const int status = qws::tool::ConvertColumns(in, "log", out, errors, columns);
    if (status != qws::tool::kSuccess && errors.Text().empty()) Fail("a failure without a message", out.Text());
    if (status == qws::tool::kSuccess && SaysALine(errors.Text())) Fail("a line's message on success", errors.Text());
    CheckPrintable("a message holds a byte that is not printable", errors.Text());
    return 0;
  }

  qws::tool::StringSource in(input, piece);
  qws::tool::StringSink out, errors;
  const int status = qws::tool::ConvertCsv(in, "log", out, errors, options);
  if (status != qws::tool::kSuccess && status != qws::tool::kMalformedRows &&
      status != qws::tool::kFailure) {
    Fail("unknown exit status", std::to_string(status));
  }
  if (status == qws::tool::kSuccess && SaysALine(errors.Text())) Fail("a line's message on success", errors.Text());
  if (status != qws::tool::kSuccess && errors.Text().empty()) Fail("a failure without a message", out.Text());
  CheckPrintable("a row holds a byte that is not printable", out.Text());
  CheckPrintable("a message holds a byte that is not printable", errors.Text());

  const std::string& text = out.Text();
  std::size_t at = 0, rows = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) Fail("a row without its line end", text);
    std::size_t commas = 0;
    for (std::size_t i = at; i < end; ++i) commas += text[i] == ',';
    if (commas != 6) Fail("a row without seven fields", text.substr(at, end - at));
    at = end + 1;
    ++rows;
  }
  if (rows == 0) Fail("no header", text);
  return 0;
}
