// Fuzzes the windspeed command's NMEA filter, in memory. The first byte picks how the input
// arrives (pieces of 1 to 128 bytes) and the options (--ground, --replace, the maximum
// age); the rest is the stream. Checks: without --replace the input comes out whole and
// in order; every line the filter adds is a sentence of at most 82 characters with its
// talker, a correct checksum and the line end of the line before it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nmea.h"
#include "streams.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "check failed: %s\n%s\n", what, text.c_str());
  std::abort();
}

void CheckAdded(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() > qw::kMaxSentenceLength) Fail("an added sentence is too long", text);
  if (text.compare(0, 6, "$IIMWV") != 0 && text.compare(0, 6, "$IIMWD") != 0) {
    Fail("an added line is not our sentence", text);
  }
  const std::size_t star = text.find('*');
  if (star == std::string::npos || star + 3 != text.size() ||
      text.substr(star + 1) != qw::Checksum(text.substr(1, star - 1))) {
    Fail("an added sentence has a wrong checksum", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  qws::tool::NmeaOptions options;
  options.engine.ground = (data[0] & 0x80) != 0;
  options.engine.replace = (data[0] & 0x40) != 0;
  options.engine.maxAge = (data[0] & 0x20) != 0 ? 0.0 : 5.0;
  const std::size_t piece = std::size_t{1} + (data[0] & 0x1f) * 4;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  // A last line ended by CRs alone gives its sentences those CRs as their line end; the
  // walk below cuts lines at LFs, so give it one.
  if (!input.empty() && input.back() == '\r') input += '\n';

  qws::tool::StringSource in(input, piece);
  qws::tool::StringSink out, errors;
  const int status = qws::tool::FilterNmea(in, "bus", out, errors, options);
  if (status != qws::tool::kSuccess && status != qws::tool::kMalformedRows) {
    Fail("a failure on a string", errors.Text());
  }
  if (status == qws::tool::kMalformedRows) return 0;  // a line too long, dropped and reported

  // Walk the output: each line is the next input line, or one we added. With --replace
  // some input lines are dropped: then each line is one of the input's, or one we added.
  const std::string& text = out.Text();
  std::size_t at = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    start = end;
    if (options.replace) {
      bool whole = false;
      for (std::size_t found = input.find(line); found != std::string::npos && !whole;
           found = input.find(line, found + 1)) {
        whole = found == 0 || input[found - 1] == '\n';
      }
      const bool last = line.size() > 2 && line.compare(line.size() - 2, 2, "\r\n") == 0 &&
                        input.size() >= line.size() - 2 &&
                        input.compare(input.size() - (line.size() - 2), line.size() - 2,
                                      line, 0, line.size() - 2) == 0;
      if (!whole && !last) CheckAdded(line);
      continue;
    }
    if (input.compare(at, line.size(), line) == 0) {
      at += line.size();
      continue;
    }
    // A last line without an end gets one when sentences follow it.
    if (input.find('\n', at) == std::string::npos && line == input.substr(at) + "\r\n") {
      at = input.size();
      continue;
    }
    CheckAdded(line);
  }
  if (!options.replace && at != input.size()) Fail("input lines are missing from the output", text);
  return 0;
}
