// Reading the fields of a line, as the column reader and the command's four-column mode share
// it: a field that is wholly a number, a field that names a column, names compared ignoring
// case; and text from the input made safe to show in a message.
#ifndef QUELVARWINDSPEED_SRC_LOGS_FIELDS_H
#define QUELVARWINDSPEED_SRC_LOGS_FIELDS_H

#include <cstddef>
#include <string>
#include <string_view>

#include "decimal/number_field.h"

namespace qw {

using qws::ReadWholeNumber;  // a field that is wholly a number

// A blank between fields: a space or a tab.
constexpr bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }
// White space within a line, as the four-column reader separates values by it: a blank, or
// a CR, vertical tab or form feed.
constexpr bool IsWhiteSpace(char c) noexcept {
  return IsBlank(c) || c == '\r' || c == '\v' || c == '\f';
}

// A position's degrees, north and east positive: a latitude or longitude beyond these is
// not on the earth.
constexpr double kMaxLatitude = 90.0, kMaxLongitude = 180.0;

// ASCII letters compared without their case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept;

// nan, inf or infinity, in any case: the words that read as numbers.
bool IsNumberWord(std::string_view field) noexcept;

// A name, as a header holds: it starts with a letter or '_' and is not a number word
// (nan, inf, infinity, in any case).
bool IsName(std::string_view field) noexcept;

// Text from the input, made safe to show in a message: in double quotes, with control
// characters, bytes outside printable ASCII, '"' and '\' escaped, and cut with "..." after
// kQuotedLength characters.
constexpr std::size_t kQuotedLength = 40;
std::string Quote(std::string_view text);
// The same without the quotes, for names taken from the input.
std::string Escape(std::string_view text);

}  // namespace qw

#endif
