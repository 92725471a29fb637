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
  ColumnFeed(const ColumnOptions& options, Output& out, Messages& messages)
      : converter_(options, out.Buffer(), *this), out_(out), messages_(messages),
        live_(options.live), liveInput_(options.liveInput) {}

  qw::FramedLines& Lines() override { return converter_.Lines(); }
  void Fed(bool ended) override {
    if (liveInput_) converter_.Idle();  // what has arrived is all there is for now
    out_.AfterPiece(live_ && ended);
  }
  bool Stopped() const override { return converter_.NotText() || out_.sink().Failed(); }
  bool LiveInput() const override { return liveInput_; }
  void Problem(unsigned long line, const std::string& what) override { messages_.Line(line, what); }

  qw::ColumnConverter& converter() { return converter_; }

 private:
  qw::ColumnConverter converter_;
  Output& out_;
  Messages& messages_;
  bool live_, liveInput_;
};

}  // namespace

int ConvertColumns(Source& in, const char* name, Sink& out, Sink& errors,
                   const ColumnOptions& options, qw::netcdf::MinuteFile* netcdf) {
  Output output(out);
  Messages messages(name, output, errors);
  ColumnFeed feed(options, output, messages);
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
  if (!output.Flush() || !out.Flush()) return kFailure;
  for (const std::string& note : converter.Notes(CommandSettingNames())) messages.Say(note);
  return converter.Malformed() ? kMalformedRows : kSuccess;
}

}  // namespace qws::tool
