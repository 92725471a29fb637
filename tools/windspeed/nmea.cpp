#include "nmea.h"

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "lines.h"
#include "stream/line_framer.h"

namespace qws::tool {
namespace {

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// What the engine writes, handed to the sink in pieces of bounded size.
constexpr std::size_t kWriteAt = std::size_t{1} << 16;

class Feed : public qw::FramedLines {
 public:
  Feed(qw::NmeaEngine& engine, Sink& out) : engine_(engine), out_(out) {
    buffer_.reserve(kWriteAt + 1024);
  }
  double arrival = NAN;

  void Line(std::string_view text, std::string_view ending) override {
    engine_.Line(text, ending, arrival, buffer_);
    if (buffer_.size() >= kWriteAt) Write();
  }
  void LongLinePiece(std::string_view bytes) override {
    Write();
    out_.Write(bytes);
  }
  void LongLineEnd(std::string_view ending) override {
    engine_.LongLine();
    buffer_.append(ending.data(), ending.size());
  }
  void Write() {
    if (!buffer_.empty()) out_.Write(buffer_);
    buffer_.clear();
  }

 private:
  qw::NmeaEngine& engine_;
  Sink& out_;
  std::string buffer_;
};

}  // namespace

int FilterNmea(Source& in, const char* name, Sink& out, Sink& errors, const NmeaOptions& options) {
  qw::NmeaEngine engine(options.engine);
  Feed feed(engine, out);
  qw::LineFramer framer(feed);
  const bool live = options.liveOutput || options.engine.liveInput;
  const Clock clock = options.clock != nullptr ? options.clock : SteadySeconds;
  std::vector<char> chunk(1 << 16);
  std::ptrdiff_t got = 0;
  while (!out.Failed() && (got = in.Read(chunk.data(), chunk.size())) > 0) {
    if (options.engine.liveInput) feed.arrival = clock();
    framer.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    if (live) {
      // Each answer out as soon as its line has come: a power cut loses nothing written.
      feed.Write();
      out.Flush();
    }
  }
  auto say = [&](const std::string& what) {
    errors.Write(std::string(name) + ": " + what + "\n");
    errors.Flush();
  };
  if (!out.Failed() && got < 0) {
    feed.Write();
    out.Flush();
    say("cannot read: " + in.Reason());
    return kFailure;
  }
  if (!out.Failed()) framer.Finish();
  feed.Write();
  if (!out.Flush()) return kFailure;
  for (const std::string& note : engine.Notes()) say(note);
  return kSuccess;
}

}  // namespace qws::tool
