// What kind of log a file is, from its first bytes: NMEA 0183 sentences, or something else
// (a CSV or TSV export, to be read by its columns).
#ifndef QUELVARWINDSPEED_SRC_LOGS_LOG_KIND_H
#define QUELVARWINDSPEED_SRC_LOGS_LOG_KIND_H

#include <cstddef>
#include <string_view>

namespace qw {

// How many bytes of a log are looked at to tell.
inline constexpr std::size_t kLogKindHead = 1 << 16;

// Whether the first bytes of a log are NMEA 0183 sentences (a byte order mark, a tag block
// or a logger's stamp may come before each): at least one, on at least a quarter of the
// lines that are not empty.
bool LooksLikeNmea(std::string_view head);

// Whether a log's first line (without its end) says the input is not text at all: it holds
// a NUL byte, as UTF-16 and other binary data do from their first line on. A log of either
// kind is refused for it, by this one test.
bool FirstLineIsNotText(std::string_view line);

}  // namespace qw

#endif
