/*
 * Tests and reads single fields of text: a field is a number only if the decimal parser consumes
 * all of it, a name only if it starts like an identifier and isn't a word for a special number
 * value.
 */
#include "fields.h"

#include "decimal/decimal.h"

namespace qws::tool {
namespace {

bool IsLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

}  // namespace

bool ReadWholeNumber(std::string_view text, double& value) noexcept {
  // The reader would skip leading white space; a field that has some is not a number.
  if (text.empty() || text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')) {
    return false;
  }
  // A number must fill the field: "12.5x" stops the parser after 4 of 5 characters, so it is
  // refused and value stays untouched.
  const ParsedNumber n = ParseDecimal(text.data(), text.data() + text.size());
  if (n.length != text.size()) return false;
  value = n.value;
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsName(std::string_view field) noexcept {
  if (field.empty() || !(IsLetter(field[0]) || field[0] == '_')) return false;
  return !EqualsIgnoringCase(field, "nan") && !EqualsIgnoringCase(field, "inf") &&
         !EqualsIgnoringCase(field, "infinity");
}

}  // namespace qws::tool
