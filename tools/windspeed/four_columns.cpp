#include "four_columns.h"

#include <string>

#include "quelvarwindspeed_rows.h"

namespace qws::tool {
namespace {

// The four-column mode: each row's four values and the true wind worked out from them by
// the legacy solver, in the legacy report's precision.
class FourColumns : public LineHandler {
 public:
  FourColumns(Output& out, bool relative) : out_(out), relative_(relative) {}

  void Line(std::string_view line, LineContext& lines) override {
    float values[4];
    char why[256];  // the longest, a value quoted, is 190 bytes
    const int kind =
        qws_rows_read(line.data(), line.size(), !sawFirstRow_, values, why, sizeof why);
    if (kind == QWS_LINE_SKIPPED) return;
    sawFirstRow_ = true;
    if (kind == QWS_LINE_BAD) lines.Reject(why);
    if (kind != QWS_LINE_ROW) return;
    char row[QWS_ROW_CAPACITY];
    out_.Text(std::string_view(row, qws_rows_write(values, relative_ ? 1 : 0, row)));
    out_.EndRow();
    wroteRow_ = true;
  }
  bool WroteRow() const { return wroteRow_; }

 private:
  Output& out_;
  bool relative_;
  bool sawFirstRow_ = false;
  bool wroteRow_ = false;
};

}  // namespace

int ConvertCsv(Source& in, const char* name, Sink& out, Sink& errors, const CsvOptions& options) {
  Output output(out);
  output.Text(qws_rows_header());
  output.EndRow();
  Messages messages(name, output, errors);
  FourColumns rows(output, options.relative);
  const int status = ReadLines(in, messages, output, rows, options.live, options.liveInput);
  if (status == kSuccess && !rows.WroteRow()) messages.Say("no rows: nothing to compute");
  return status;
}

}  // namespace qws::tool
