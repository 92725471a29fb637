#include "logs/time_zone.h"

#include <algorithm>
#include <cstdint>

#include "logs/log_time.h"

namespace qw {
namespace {

// Big-endian signed integers of 4 and 8 bytes, as TZif files hold them.
std::int64_t Read(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  if (size == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return static_cast<std::int64_t>(v);
}

struct Counts {
  std::size_t utc, standard, leaps, times, types, chars;
};

// The header's counts at `at`; false past the end or without the magic.
bool Header(std::string_view bytes, std::size_t at, Counts& c) {
  if (bytes.size() < at + 44 || bytes.substr(at, 4) != "TZif") return false;
  std::size_t* const fields[6] = {&c.utc, &c.standard, &c.leaps, &c.times, &c.types, &c.chars};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::int64_t n = Read(bytes, at + 20 + 4 * i, 4);
    if (n < 0 || n > 1000000) return false;
    *fields[i] = static_cast<std::size_t>(n);
  }
  return c.types > 0;
}

std::size_t DataSize(const Counts& c, std::size_t timeSize) {
  return c.times * (timeSize + 1) + c.types * 6 + c.chars + c.leaps * (timeSize + 4) +
         c.standard + c.utc;
}

}  // namespace

bool TimeZone::FromOffset(std::string_view text, TimeZone& zone) {
  zone = TimeZone();
  if (text == "Z" || text == "UTC") return true;
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return false;
  const std::string_view rest = text.substr(1);
  int h = 0, m = 0;
  bool ok;
  if (rest.size() <= 2) {
    ok = ReadDigits(rest, 0, rest.size(), h);
  } else if (rest.size() == 4) {
    ok = ReadDigits(rest, 0, 2, h) && ReadDigits(rest, 2, 2, m);
  } else {
    ok = rest.size() == 5 && rest[2] == ':' && ReadDigits(rest, 0, 2, h) && ReadDigits(rest, 3, 2, m);
  }
  return ok && ZoneOffset(text[0], h, m, zone.offset_);
}

bool TimeZone::FromTzif(std::string_view bytes, TimeZone& zone) {
  zone = TimeZone();
  Counts c;
  if (!Header(bytes, 0, c)) return false;
  std::size_t at = 44, timeSize = 4;
  // Version 2 and later repeat the data with 8-byte times after the first block.
  if (bytes[4] >= '2') {
    const std::size_t second = at + DataSize(c, 4);
    if (!Header(bytes, second, c)) return false;
    at = second + 44;
    timeSize = 8;
  }
  if (bytes.size() < at + DataSize(c, timeSize)) return false;
  const std::size_t indices = at + c.times * timeSize, types = indices + c.times;
  bool inRange = true;  // RFC 8536: within 26 hours of UTC
  auto offsetOf = [&](std::size_t type) {
    const double offset = static_cast<double>(Read(bytes, types + 6 * type, 4));
    inRange = inRange && offset > -26 * 3600.0 && offset < 26 * 3600.0;
    return offset;
  };
  zone.offset_ = offsetOf(0);  // before the first change: the first type, as RFC 8536 has it
  for (std::size_t i = 0; i < c.times; ++i) {
    const std::size_t type = static_cast<unsigned char>(bytes[indices + i]);
    if (type >= c.types) return false;
    zone.changes_.emplace_back(static_cast<double>(Read(bytes, at + i * timeSize, timeSize)),
                               offsetOf(type));
  }
  // Where local time reaches each change, reckoned in the later of the offsets either side
  // of it: a time in its gap or its overlap keeps the offset before it.
  for (std::size_t i = 0; i < zone.changes_.size(); ++i) {
    const double before = i == 0 ? zone.offset_ : zone.changes_[i - 1].second;
    zone.localStarts_.push_back(zone.changes_[i].first + std::max(before, zone.changes_[i].second));
  }
  return inRange && std::is_sorted(zone.changes_.begin(), zone.changes_.end()) &&
         std::is_sorted(zone.localStarts_.begin(), zone.localStarts_.end());
}

bool TimeZone::PlausibleName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (const char ch : part) {
      const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                      (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '+';
      if (!ok) return false;
    }
    start = slash + 1;
  }
  return true;
}

double TimeZone::ToUtc(double local) const {
  const auto reached = std::upper_bound(localStarts_.begin(), localStarts_.end(), local);
  const std::size_t n = static_cast<std::size_t>(reached - localStarts_.begin());
  return local - (n == 0 ? offset_ : changes_[n - 1].second);
}

}  // namespace qw
