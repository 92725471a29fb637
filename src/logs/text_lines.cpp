#include "logs/text_lines.h"

#include "logs/log_kind.h"

namespace qw {

void TextLines::Line(std::string_view text, std::string_view ending) {
  if (notText_) return;
  ++number_;
  if (number_ == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
    byteOrderMark_ = true;
  }
  if (number_ == 1 && FirstLineIsNotText(text)) {
    notText_ = true;
    return;
  }
  if (text.find('\0') != std::string_view::npos) {
    handler_.LineProblem(number_, "contains a NUL byte");
    return;
  }
  handler_.TextLine(text, ending, number_);
}

void TextLines::LongLineEnd(std::string_view) {
  if (notText_) return;
  handler_.LineProblem(++number_, "line too long");
}

}  // namespace qw
