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

}  // namespace qw

#endif
