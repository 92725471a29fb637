// What the page asks of the library besides the command itself: what kind of log a file is.
#include <string_view>

#include "logs/log_kind.h"

extern "C" {

int qwweb_looks_like_nmea(const char* head, unsigned long size) {
  return qw::LooksLikeNmea(std::string_view(head, size)) ? 1 : 0;
}

unsigned long qwweb_kind_head() { return qw::kLogKindHead; }

}  // extern "C"
