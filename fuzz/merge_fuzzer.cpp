// Fuzzes the merge of several stamped logs into one stream and the NMEA engine behind it, in
// memory, as the command reads several logs. The first byte picks how many logs (2 to 5)
// and the size of the pieces each is fed in; the rest is cut into the logs at each 0x00
// byte. Checks that hold on every input:
// - unless a log is refused for having no stamps, every line of every log comes out exactly
//   once, each log's lines in their own order, with its own log and line number, and the
//   lines too long to hold are counted instead;
// - the merged stream's stamps never step back while no log's own do;
// - the merge holds no more than a piece and a line of each log;
// - every note, of the merge and of the engine, is one line of printable text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "logs/line_framer.h"
#include "logs/log_merge.h"
#include "stream/nmea_engine.h"
#include "stream/nmea_sentence.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "check failed: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

void CheckNote(const std::string& note) {
  if (note.empty()) Fail("an empty note", note);
  for (const char c : note) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) Fail("a note with a byte that is not printable", note);
  }
}

// A log's lines as the framer cuts them, long lines as such.
struct Framed : qw::FramedLines {
  std::vector<std::string> lines;  // "" for a long line
  std::vector<bool> longLine;
  void Line(std::string_view text, std::string_view) override {
    lines.emplace_back(text);
    longLine.push_back(false);
  }
  void LongLinePiece(std::string_view) override {}
  void LongLineEnd(std::string_view) override {
    lines.emplace_back();
    longLine.push_back(true);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = 2 + (data[0] & 0x03) + ((data[0] >> 2) & 0x01);
  const std::size_t piece = std::size_t{1} + ((data[0] >> 3) & 0x1f) * 3;
  std::vector<std::string> logs(count);
  std::size_t log = 0;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0 && log + 1 < count) {
      ++log;
    } else {
      logs[log] += static_cast<char>(data[i]);
    }
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back("log" + std::to_string(i));

  // What each log is, line by line, framed on its own.
  std::vector<Framed> framed(count);
  for (std::size_t i = 0; i < count; ++i) {
    qw::LineFramer framer(framed[i]);
    framer.Feed(logs[i]);
    framer.Finish();
  }

  qw::NmeaEngineOptions options;
  options.logs = names;
  options.answers = qw::Answers::kBoth;
  qw::NmeaEngine engine(options);
  qw::LogMerge merge(count, qw::ReadLineStamp);
  std::vector<std::size_t> at(count, 0);
  std::vector<unsigned long> next(count, 1);  // the line number each log's next line has
  std::vector<double> time(count, -std::numeric_limits<double>::infinity());
  std::vector<bool> back(count, false);  // the log has stepped back
  double last = -std::numeric_limits<double>::infinity();  // the latest stamp out
  std::size_t fed = 0, out = 0, held = 0;
  std::string written;
  for (;;) {
    qw::LogMerge::Line line;
    if (merge.Next(line)) {
      if (line.log >= count) Fail("a line of no log", line.text);
      const Framed& f = framed[line.log];
      // The lines it passed over were too long to hold.
      while (next[line.log] <= f.lines.size() && f.longLine[next[line.log] - 1]) ++next[line.log];
      if (line.number != next[line.log] || f.lines[line.number - 1] != line.text) {
        Fail("a line out of its log's order, or not as it was", line.text);
      }
      ++next[line.log];
      // Each log's time is that of its last stamped line: a line goes out with the earliest
      // of them, so the stream's times step back only where a log's own do.
      double seconds;
      if (qw::ReadLineStamp(line.text, seconds)) {
        if (seconds < time[line.log]) back[line.log] = true;
        time[line.log] = seconds;
        bool anyBack = false;
        for (const bool b : back) anyBack = anyBack || b;
        if (seconds < last && !anyBack) Fail("the merged stream's time stepped back", line.text);
        last = std::max(last, seconds);
      }
      out += line.text.size() + line.ending.size();
      engine.From(line.log, line.number);
      written.clear();
      engine.Line(line.text, line.ending, std::numeric_limits<double>::quiet_NaN(), written);
      continue;
    }
    const std::size_t want = merge.Wanted();
    if (want == qw::LogMerge::kNone) break;
    if (want >= count) Fail("a log wanted that is not one", "");
    if (at[want] >= logs[want].size()) {
      merge.End(want);
      continue;
    }
    const std::string_view bytes = std::string_view(logs[want]).substr(at[want], piece);
    at[want] += bytes.size();
    fed += bytes.size();
    merge.Feed(want, bytes);
    held = fed - out;
    if (held > count * (piece + qw::kMaxHeldLineLength + 2) + (std::size_t{1} << 16)) {
      Fail("the merge holds more than a piece and a line of each log", "");
    }
  }
  written.clear();
  engine.Finish(written);
  if (merge.Unstamped() == qw::LogMerge::kNone) {
    unsigned long longLines = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const Framed& f = framed[i];
      while (next[i] <= f.lines.size() && f.longLine[next[i] - 1]) ++next[i];
      if (next[i] != f.lines.size() + 1) Fail("a log's lines did not all come out", logs[i]);
      for (const bool l : f.longLine) longLines += l ? 1 : 0;
    }
    if (merge.LongLines() != longLines) Fail("lines too long to hold not all counted", "");
    if (!merge.Done()) Fail("the merge is not done when every line is out", "");
  } else if (merge.Unstamped() >= count) {
    Fail("an unstamped log that is not one", "");
  }
  for (const std::string& note : merge.Notes(names)) CheckNote(note);
  const qw::SettingNames settings = {"d", "g", "a", "j", "v", "t", "w", "s", "n"};
  for (const std::string& note : engine.Notes(settings)) CheckNote(note);
  return 0;
}
