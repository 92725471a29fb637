#include "decimal/number_field.h"

#include "decimal/decimal.h"

namespace qws {

bool ReadWholeNumber(std::string_view text, double& value) noexcept {
  // The reader would skip leading white space; a field that has some is not a number.
  if (text.empty() || text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')) {
    return false;
  }
  const ParsedNumber n = ParseDecimal(text.data(), text.data() + text.size());
  if (n.length != text.size()) return false;
  value = n.value;
  return true;
}

}  // namespace qws
