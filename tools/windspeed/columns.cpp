#include "columns.h"

#include <vector>

#include "columns/column_converter.h"
#include "framed.h"
#include "lines.h"
#include "options.h"

namespace qws::tool {
namespace {

// The column converter fed by the pump, its output to the sink, what it finds wrong with a
// line said as it is found.
class ColumnFeed final : public FramedPumped, public qw::LineProblems {
 public:
  ColumnFeed(const ColumnOptions& options, Output& out, Messages& messages, Sink* flags)
      : options_(WithFlags(options, flags, flagRows_)),
        converter_(options_, out.Buffer(), *this), out_(out), messages_(messages),
        live_(options.live), liveInput_(options.liveInput), flags_(flags) {}

  qw::FramedLines& Lines() override { return converter_.Lines(); }
  void Fed(bool ended) override {
    if (liveInput_) converter_.Idle();  // what has arrived is all there is for now
    out_.AfterPiece(live_ && ended);
    if (flags_ != nullptr && flagRows_.size() >= (1u << 16)) WriteFlags();
  }
  // The reading flags held, out to their file.
  void WriteFlags() {
    if (flags_ != nullptr) flags_->Write(flagRows_);
    flagRows_.clear();
  }
  bool Stopped() const override { return converter_.NotText() || out_.sink().Failed(); }
  bool LiveInput() const override { return liveInput_; }
  void Problem(unsigned long line, const std::string& what) override { messages_.Line(line, what); }

  qw::ColumnConverter& converter() { return converter_; }

 private:
  static ColumnOptions WithFlags(ColumnOptions options, Sink* flags, std::string& rows) {
    if (flags != nullptr) options.readingFlags = &rows;
    return options;
  }
  std::string flagRows_;  // before options_: the converter writes into it
  ColumnOptions options_;
  qw::ColumnConverter converter_;
  Output& out_;
  Messages& messages_;
  bool live_, liveInput_;
  Sink* flags_;
};

}  // namespace

int ConvertColumns(Source& in, const char* name, Sink& out, Sink& errors,
                   const ColumnOptions& options, qw::netcdf::MinuteFile* netcdf,
                   Sink* readingFlags) {
  Output output(out);
  Messages messages(name, output, errors);
  ColumnFeed feed(options, output, messages, readingFlags);
  qw::ColumnConverter& converter = feed.converter();
  if (netcdf != nullptr) {
    netcdf->Start(converter.TableColumns());
    converter.OnWindow([netcdf](const qw::WindowMeans& m, bool dated) {
      netcdf->Add(m, dated, "anemometer");
    });
  }
  if (!Pump(in, feed)) {
    messages.Say("cannot read: " + in.Reason());
    return kFailure;
  }
  if (converter.NotText()) {
    messages.Say(converter.Unreadable());
    return kFailure;
  }
  if (out.Failed()) return kFailure;
  if (!converter.FoundHeader()) {
    messages.Say(converter.Unreadable());
    return kFailure;
  }
  converter.Finish();
  feed.WriteFlags();
  if (!output.Flush() || !out.Flush()) return kFailure;
  for (const std::string& note : converter.Notes(CommandSettingNames())) messages.Say(note);
  return converter.Malformed() ? kMalformedRows : kSuccess;
}

}  // namespace qws::tool
