// Fuzzes the NMEA stream engine and its line framer, in memory. The first byte picks the
// options (--ground, --replace, a maximum age of 0 or 5 s, live input with arrival times
// from the data) and how the input arrives (pieces of 1 to 61 bytes); lines over 64 bytes
// count as too long to hold, so the long-line path is exercised. Checks: the lines handed
// on, with their ends and the long lines' pieces, are the input exactly; every line comes
// out, in order, as it came (unless --replace drops it, which the checker knows from the
// line alone; lines before the log's first time come out when it does, or at the end) and
// then only our sentences follow: at
// most 82 characters, our talker, a correct checksum, the line's own stamp before them in
// the same form, and the line's end (CR LF after a last line without one).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "logs/line_framer.h"
#include "stream/nmea_engine.h"
#include "stream/nmea_layouts.h"
#include "stream/nmea_sentence.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "check failed: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// One sentence we wrote, without its line end, after the stamp its line had.
void CheckAdded(std::string_view text, std::string_view line) {
  qw::Sentence s;
  qw::LineStamp given, ours;
  qw::ParseLine(line, s, given);
  if (qw::ParseLine(text, s, ours) != qw::Parsed::kSentence) Fail("not a sentence", text);
  if (ours.form != given.form || ours.text != given.text) Fail("not the line's stamp", text);
  const std::size_t dollar = text.find('$');
  const std::string_view sentence = text.substr(dollar);
  if (sentence.size() > qw::kMaxSentenceLength) Fail("an added sentence is too long", text);
  if (sentence.substr(0, 3) != "$II" ||
      (s.type != "MWV" && s.type != "MWD" && s.type != "VWT")) {
    Fail("an added line is not our sentence", text);
  }
  const std::size_t star = sentence.find('*');
  if (star == std::string_view::npos || star + 3 != sentence.size() ||
      sentence.substr(star + 1) != qw::Checksum(sentence.substr(1, star - 1))) {
    Fail("an added sentence has a wrong checksum", text);
  }
}

// Whether --replace drops a line: a true wind the input reports (MWV T, MWD, VWT) with a
// good checksum, stamped or not. Known from the line, so that the checker never has to
// guess which lines were dropped: a guess let an input line identical to one of our
// sentences ("$IIMWD,...", dropped) be taken for ours, and ours for it.
bool Dropped(std::string_view text) {
  qw::Sentence s;
  qw::LineStamp stamp;
  if (qw::ParseLine(text, s, stamp) != qw::Parsed::kSentence) return false;
  return s.type == "MWD" || s.type == "VWT" || (s.type == "MWV" && s.Field(qw::mwv::kReference) == "T");
}

class Checked : public qw::FramedLines {
 public:
  Checked(qw::NmeaEngine& engine, bool replace, bool live)
      : engine_(engine), replace_(replace), live_(live) {}
  std::string framed;  // every byte handed on, to compare with the input
  double arrival = 0;

  void Line(std::string_view text, std::string_view ending) override {
    framed.append(text).append(ending);
    out_.clear();
    if (!replace_ || !Dropped(text)) lines_.push_back({std::string(text), std::string(ending)});
    engine_.Line(text, ending, live_ ? arrival : std::numeric_limits<double>::quiet_NaN(), out_);
    Check();
  }
  void LongLinePiece(std::string_view bytes) override { framed.append(bytes); }
  void LongLineEnd(std::string_view ending) override {
    framed.append(ending);
    engine_.LongLine();
  }
  void Finish() {
    out_.clear();
    engine_.Finish(out_);
    Check();
    if (!lines_.empty()) Fail("a line never came out", lines_.front().first);
  }

 private:
  // Whether `rest` begins with a line handed on: the last, without an end, is followed by
  // nothing or by the CR LF before our sentences (so "$II" is not the start of ours).
  static bool Starts(std::string_view rest, const std::string& line, bool last) {
    if (rest.substr(0, line.size()) != line) return false;
    return !last || rest.size() == line.size() || rest.substr(line.size(), 2) == "\r\n";
  }

  // What came out: the lines handed on since the last output (held before the log's first
  // time, or just this one) that must come out, in their order, each followed only by our
  // sentences up to the next of them.
  void Check() {
    if (out_.empty()) return;  // held, or dropped by --replace
    std::string_view rest = out_;
    while (!lines_.empty()) {
      const auto [text, ending] = lines_.front();
      lines_.pop_front();
      const std::string line = text + ending;
      if (!Starts(rest, line, ending.empty())) Fail("a line did not come out as it came", out_);
      rest.remove_prefix(line.size());
      const std::string_view end = ending.empty() ? std::string_view("\r\n") : std::string_view(ending);
      if (ending.empty() && !rest.empty()) {
        if (rest.substr(0, 2) != "\r\n") Fail("no line end before our sentences", out_);
        rest.remove_prefix(2);
      }
      while (!rest.empty()) {
        // The next line that must come out.
        if (!lines_.empty() &&
            Starts(rest, lines_.front().first + lines_.front().second, lines_.front().second.empty())) {
          break;
        }
        const std::size_t at = rest.find(end);
        if (at == std::string_view::npos) Fail("an added sentence without the line's end", out_);
        CheckAdded(rest.substr(0, at), text);
        rest.remove_prefix(at + end.size());
      }
    }
    if (!rest.empty()) Fail("output after the lines handed on", out_);
  }

  qw::NmeaEngine& engine_;
  bool replace_, live_;
  std::string out_;
  std::deque<std::pair<std::string, std::string>> lines_;  // handed on, not yet out
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  qw::NmeaEngineOptions options;
  options.answers = (data[0] & 0x80) != 0 ? qw::Answers::kGround : qw::Answers::kWater;
  options.replace = (data[0] & 0x40) != 0;
  options.maxAge = options.clockJump = (data[0] & 0x20) != 0 ? 0.0 : 5.0;
  options.liveInput = (data[0] & 0x10) != 0;
  const std::size_t piece = std::size_t{1} + (data[0] & 0x0f) * 4;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  qw::NmeaEngine engine(options);
  Checked lines(engine, options.replace, options.liveInput);
  qw::LineFramer framer(lines, 64);
  for (std::size_t at = 0; at < input.size(); at += piece) {
    lines.arrival = static_cast<double>(static_cast<unsigned char>(input[at]) % 8);
    framer.Feed(input.substr(at, piece));
  }
  framer.Finish();
  lines.Finish();
  if (lines.framed != input) Fail("the lines handed on are not the input", lines.framed);
  const qw::SettingNames names = {"d", "g", "a", "j", "v", "t", "w"};
  for (const std::string& note : engine.Notes(names)) {
    if (note.empty() || note.find('\n') != std::string::npos) Fail("a note that is not one line", note);
  }
  return 0;
}
