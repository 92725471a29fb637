// Fuzzes the windspeed command's CSV mode, the whole way from bytes to rows and messages,
// in memory. The first byte picks how the input arrives (in pieces of 1 to 256 bytes) and
// whether the third value is an angle off the bow; the rest is the input. Checks: every
// row written has seven fields, and nothing written, rows or messages, holds a control
// character or a byte outside ASCII from the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "readings.h"
#include "streams.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "check failed: %s\n%s\n", what, text.c_str());
  std::abort();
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

  qws::tool::StringSource in(input, piece);
  qws::tool::StringSink out, errors;
  const int status = qws::tool::ConvertCsv(in, "log", out, errors, options);
  if (status != qws::tool::kSuccess && status != qws::tool::kMalformedRows &&
      status != qws::tool::kFailure) {
    Fail("unknown exit status", std::to_string(status));
  }
  if (status == qws::tool::kSuccess && !errors.Text().empty()) Fail("messages on success", errors.Text());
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
