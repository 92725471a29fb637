/*
 * Sorts fields into names and number words by comparing ASCII letters without their case, and
 * escapes input bytes so that a message holds only printable ASCII.
 */
#include "logs/fields.h"

namespace qw {
namespace {

bool IsLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61); bytes outside A to Z pass unchanged, whatever
// the locale.
char Lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsNumberWord(std::string_view field) noexcept {
  return EqualsIgnoringCase(field, "nan") || EqualsIgnoringCase(field, "inf") ||
         EqualsIgnoringCase(field, "infinity");
}

bool IsName(std::string_view field) noexcept {
  if (field.empty() || !(IsLetter(field[0]) || field[0] == '_')) return false;
  return !IsNumberWord(field);
}

std::string Quote(std::string_view text) { return '"' + Escape(text) + '"'; }

std::string Escape(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string quoted;
  std::size_t shown = 0;
  for (const char c : text) {
    // Tested before a byte is added, so exactly 40 bytes get no "..." and a 41st does. Input bytes
    // are counted, not the up to four characters each becomes.
    if (shown == kQuotedLength) {
      quoted += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xf];
    } else {
      quoted += c;
    }
    ++shown;
  }
  return quoted;
}

}  // namespace qw
