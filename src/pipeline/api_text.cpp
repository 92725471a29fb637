// Text as every face shows it (include/quelvarwind_pipeline.h): input quoted for a message.
#include <cstring>
#include <string>

#include "logs/fields.h"
#include "quelvarwind_pipeline.h"

// The quotes, each shown character escaped at its longest (\xNN), "..." and the NUL.
static_assert(QW_QUOTED_CAPACITY >= 2 + 4 * qw::kQuotedLength + 3 + 1,
              "the capacity holds the longest quoted text");

extern "C" size_t qw_quote(const char* text, size_t size, char* out) {
  const std::string quoted = qw::Quote(std::string_view(text, size));
  std::memcpy(out, quoted.data(), quoted.size());
  out[quoted.size()] = '\0';
  return quoted.size();
}
