// Times as logs write them beyond ISO 8601: a format of strftime's fields, and a zone for
// logs kept in local time (an offset, or a zone's rules in the zone database's TZif form).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "logs/log_time.h"
#include "logs/time_zone.h"

namespace {

// 2026-03-29T00:00:00Z and 2026-10-25T00:00:00Z, by counting: 56 years of 365 days and the
// 14 leap days from 1972 to 2024, then the days of the year before.
constexpr double kDay = 86400.0;
constexpr double k2026 = (56 * 365 + 14) * kDay;
constexpr double kMarch29 = k2026 + (31 + 28 + 28) * kDay;
constexpr double kOctober25 = k2026 + (31 + 28 + 31 + 30 + 31 + 30 + 31 + 31 + 30 + 24) * kDay;

TEST(FormattedTime, ReadsTheFieldsLoggersWrite) {
  struct Case {
    const char* text;
    const char* format;
    bool ok, dated, zoned;
    double seconds;
  };
  const Case cases[] = {
      {"03/29/2026 01:59:59.5 AM", "%m/%d/%Y %I:%M:%S.%f %p", true, true, false,
       kMarch29 + 7199.5},
      {"03/29/2026 12:00:00.0 AM", "%m/%d/%Y %I:%M:%S.%f %p", true, true, false, kMarch29},
      {"03/29/2026 12:30:00.0 pm", "%m/%d/%Y %I:%M:%S.%f %p", true, true, false,
       kMarch29 + 12.5 * 3600},
      {"29-MAR-26 13:05", "%d-%b-%y %H:%M", true, true, false, kMarch29 + 13 * 3600 + 300},
      {"2026-03-29T02:00:00+02:00", "%FT%T%z", true, true, true, kMarch29},
      {"2026-03-29 02:00:00 +0200", "%F %T %z", true, true, true, kMarch29},
      {"2026-03-29 02:00:00Z", "%F %TZ", true, true, false, kMarch29 + 7200},
      {"20260329 020000", "%Y%m%d %H%M%S", true, true, false, kMarch29 + 7200},
      {"23:59:60", "%T", true, false, false, 86399},  // a leap second, in its minute
      {"13:05", "%H:%M", true, false, false, 13 * 3600 + 300},
      // What does not match.
      {"02/30/2026 10:00", "%m/%d/%Y %H:%M", false, false, false, 0},  // no such day
      {"13/29/2026 10:00", "%m/%d/%Y %H:%M", false, false, false, 0},
      {"03/29/2026 13:00 PM", "%m/%d/%Y %I:%M %p", false, false, false, 0},
      {"03/29/2026 10:00", "%m/%d/%Y %I:%M%p", false, false, false, 0},  // no AM or PM
      {"03/29/2026 10:00 xm", "%m/%d/%Y %I:%M %p", false, false, false, 0},
      {"03/29/2026 10:00 extra", "%m/%d/%Y %H:%M", false, false, false, 0},
      {"03-29-2026 10:00", "%m/%d/%Y %H:%M", false, false, false, 0},
      {"29-Mer-26 13:05", "%d-%b-%y %H:%M", false, false, false, 0},
  };
  for (const Case& c : cases) {
    double seconds = -1;
    bool dated = !c.dated, zoned = !c.zoned;
    ASSERT_EQ(qw::ReadFormattedTime(c.text, c.format, seconds, dated, zoned), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(seconds, c.seconds) << c.text;
    EXPECT_EQ(dated, c.dated) << c.text;
    EXPECT_EQ(zoned, c.zoned) << c.text;
  }
}

TEST(FormattedTime, AFormatIsCheckedBeforeAnyLineIsRead) {
  EXPECT_EQ(qw::CheckTimeFormat("%m/%d/%Y %I:%M:%S.%f %p"), "");
  EXPECT_EQ(qw::CheckTimeFormat("%FT%T%z"), "");
  const std::pair<const char*, const char*> refused[] = {
      {"%Q", "\"%Q\" is not a field read here"},   {"%H:%M %", "a % at the end"},
      {"%m/%d %H:%M", "a date needs a year, a month and a day"},
      {"%H%%", "no minutes (%M)"},              {"%I:%M", "%I and %p go together"},
      {"%H:%M:%S.%f %H", "\"%H\" twice"},          {"%M:%S", "no hour (%H, or %I with %p)"},
      {"%H:%M.%f", "%f without seconds (%S)"},
      {"%H:%M %\x1b[2J", "\"%\\x1b\" is not a field read here"},
      {"%H:%M %\n", "\"%\\x0a\" is not a field read here"},
  };
  for (const auto& [format, why] : refused) EXPECT_EQ(qw::CheckTimeFormat(format), why) << format;
}

// A zone database file, version 1, of a zone at +1 h that moves to +2 h at `spring` and back
// at `autumn`: the layout of RFC 8536, written out here.
std::string Tzif(double spring, double autumn) {
  std::string b = "TZif";
  b += std::string(16, '\0');  // version 1 (NUL), reserved
  auto u32 = [&](std::int64_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
  };
  for (std::int64_t n : {0, 0, 0, 2, 2, 8}) u32(n);  // utc, std, leap, times, types, chars
  u32(static_cast<std::int64_t>(spring));
  u32(static_cast<std::int64_t>(autumn));
  b += '\1';
  b += '\0';  // the types of the two changes
  u32(3600);
  b += '\0';
  b += '\0';  // type 0: +1 h, standard, its name at 0
  u32(7200);
  b += '\1';
  b += '\4';  // type 1: +2 h, summer, its name at 4
  b += std::string("CET\0CEST", 8);
  return b;
}

// A zone database file of version 2 with one type (its standard offset) and no changes,
// and the footer's rule for all times, as RFC 8536 lays it out.
std::string TzifWithFooter(std::int64_t standard, const std::string& name, const std::string& footer) {
  std::string b;
  auto u32 = [&](std::int64_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
  };
  for (int block = 0; block < 2; ++block) {
    b += "TZif2";
    b += std::string(15, '\0');
    for (const std::int64_t n : {std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, std::int64_t{0},
                                 std::int64_t{1}, static_cast<std::int64_t>(name.size() + 1)}) {
      u32(n);
    }
    u32(standard);
    b += '\0';
    b += '\0';
    b += name;
    b += '\0';
  }
  return b + "\n" + footer + "\n";
}

// Local times and their UTC instants, seconds since 1970, from Python's zoneinfo (in a gap
// or an overlap its fold 0: the offset before the change, as here).
struct Local {
  const char* what;
  double local, utc;
};
const Local kParis[] = {
    {"2038-07-01 12:00", 2161598400, 2161591200}, {"2038-01-15 12:00", 2147169600, 2147166000},
    {"2038-03-28 01:59", 2153354340, 2153350740}, {"2038-03-28 03:00", 2153358000, 2153350800},
    {"2038-10-31 01:59", 2172103140, 2172095940}, {"2038-10-31 03:00", 2172106800, 2172103200},
    {"2100-07-01 12:00", 4118126400, 4118119200}, {"2026-07-01 12:00", 1782907200, 1782900000}};

TEST(TimeZone, DaylightSavingGoesOnByTheFootersRuleAfterTheLastChange) {
  const Local sydney[] = {
      {"2038-07-01 12:00", 2161598400, 2161562400}, {"2039-01-15 12:00", 2178705600, 2178666000},
      {"2038-10-03 01:59", 2169683940, 2169647940}, {"2038-10-03 03:00", 2169687600, 2169648000},
      {"2038-04-04 03:00", 2153962800, 2153926800}, {"2040-04-01 12:00", 2216894400, 2216858400}};
  const Local newYork[] = {
      {"2038-07-01 12:00", 2161598400, 2161612800}, {"2038-12-01 12:00", 2174817600, 2174835600},
      {"2038-03-14 01:59", 2152144740, 2152162740}, {"2038-03-14 03:00", 2152148400, 2152162800},
      {"2038-11-07 01:30 (the overlap)", 2172706200, 2172720600}};
  struct Zone {
    std::string tzif;
    const Local* cases;
    std::size_t n;
  };
  const Zone zones[] = {
      {TzifWithFooter(3600, "CET", "CET-1CEST,M3.5.0,M10.5.0/3"), kParis, std::size(kParis)},
      {TzifWithFooter(36000, "AEST", "AEST-10AEDT,M10.1.0,M4.1.0/3"), sydney, std::size(sydney)},
      {TzifWithFooter(-18000, "EST", "EST5EDT,M3.2.0,M11.1.0"), newYork, std::size(newYork)}};
  for (const Zone& z : zones) {
    qw::TimeZone zone;
    ASSERT_TRUE(qw::TimeZone::FromTzif(z.tzif, zone));
    for (std::size_t i = 0; i < z.n; ++i) EXPECT_EQ(zone.ToUtc(z.cases[i].local), z.cases[i].utc) << z.cases[i].what;
  }
  // A rule without daylight saving, and footers that are not rules: the standard offset.
  for (const char* footer : {"<+0330>-3:30", "CET-1CEST,M13.5.0,M10.5.0", "C-1", ""}) {
    qw::TimeZone zone;
    ASSERT_TRUE(qw::TimeZone::FromTzif(TzifWithFooter(3600, "CET", footer), zone)) << footer;
    EXPECT_EQ(zone.ToUtc(2161598400), 2161598400 - 3600.0) << footer;
  }
}

TEST(TimeZone, TheSystemsParisAfter2037) {
  std::ifstream file("/usr/share/zoneinfo/Europe/Paris", std::ios::binary);
  if (!file) GTEST_SKIP() << "no zone database here";
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  qw::TimeZone zone;
  ASSERT_TRUE(qw::TimeZone::FromTzif(bytes, zone));
  for (const Local& c : kParis) EXPECT_EQ(zone.ToUtc(c.local), c.utc) << c.what;
}

TEST(TimeZone, LocalTimesToUtcAcrossBothChanges) {
  // Changes at 01:00 UTC on the last Sundays of March and October, as Europe's are.
  const double spring = kMarch29 + 3600, autumn = kOctober25 + 3600;
  qw::TimeZone zone;
  ASSERT_TRUE(qw::TimeZone::FromTzif(Tzif(spring, autumn), zone));
  EXPECT_FALSE(zone.Fixed());
  struct Case {
    const char* what;
    double local, utc;
  };
  const Case cases[] = {
      {"winter", kMarch29 + 1.5 * 3600, kMarch29 + 0.5 * 3600},
      {"the last second before the spring change", kMarch29 + 2 * 3600 - 1, spring - 1},
      {"in the spring gap: the offset before it", kMarch29 + 2.5 * 3600, kMarch29 + 1.5 * 3600},
      {"summer", kMarch29 + 3 * 3600, spring},
      {"in the autumn overlap: the offset before it", kOctober25 + 2.5 * 3600,
       kOctober25 + 0.5 * 3600},
      {"winter again", kOctober25 + 3 * 3600, kOctober25 + 2 * 3600},
  };
  for (const Case& c : cases) EXPECT_EQ(zone.ToUtc(c.local), c.utc) << c.what;
  EXPECT_FALSE(qw::TimeZone::FromTzif("TZif2", zone));
  EXPECT_FALSE(qw::TimeZone::FromTzif(Tzif(autumn, spring), zone));  // out of order
}

TEST(TimeZone, EveryReaderOfAnOffsetHasTheOneLimit) {
  // A stamp's zone, a time format's %z and the zone option: each reads -12:00 and +14:59,
  // and each refuses +15:00 and +20:00.
  const std::pair<const char*, bool> offsets[] = {
      {"-12:00", true}, {"+14:00", true}, {"+14:59", true}, {"+15:00", false}, {"+20:00", false},
      {"-20:00", false}, {"+23:59", false}};
  for (const auto& [offset, ok] : offsets) {
    const double east = (offset[0] == '-' ? -1 : 1) *
                        (std::stoi(std::string(offset + 1, 2)) * 3600.0 + std::stoi(std::string(offset + 4, 2)) * 60.0);
    double iso = 0, formatted = 0;
    bool dated, zoned;
    EXPECT_EQ(qw::ReadIsoDateTime(std::string("2026-06-01T12:00:00") + offset, iso), ok) << offset;
    EXPECT_EQ(qw::ReadFormattedTime(std::string("2026-06-01 12:00:00 ") + offset, "%F %T %z",
                                    formatted, dated, zoned),
              ok)
        << offset;
    qw::TimeZone zone;
    EXPECT_EQ(qw::TimeZone::FromOffset(offset, zone), ok) << offset;
    if (ok) {
      const double utc = 1780315200.0 - east;  // 2026-06-01T12:00:00 local
      EXPECT_EQ(iso, utc) << offset;
      EXPECT_EQ(formatted, utc) << offset;
      EXPECT_EQ(zone.ToUtc(1780315200.0), utc) << offset;
    }
  }
}

TEST(TimeZone, OffsetsAndNames) {
  struct Case {
    const char* text;
    bool ok;
    double offset;  // seconds east
  };
  const Case cases[] = {{"+02:00", true, 7200}, {"-0530", true, -19800}, {"+2", true, 7200},
                        {"Z", true, 0},         {"UTC", true, 0},       {"+15:00", false, 0},
                        {"02:00", false, 0},    {"+2:00", false, 0},    {"", false, 0}};
  for (const Case& c : cases) {
    qw::TimeZone zone;
    ASSERT_EQ(qw::TimeZone::FromOffset(c.text, zone), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(zone.ToUtc(1000.0), 1000.0 - c.offset) << c.text;
    }
  }
  for (const char* name : {"Europe/Paris", "America/Argentina/Buenos_Aires", "Etc/GMT+5", "UTC"}) {
    EXPECT_TRUE(qw::TimeZone::PlausibleName(name)) << name;
  }
  for (const char* name : {"../etc/passwd", "/etc/passwd", "Europe//Paris", "Europe/", "a b",
                           "Europe/./Paris", ""}) {
    EXPECT_FALSE(qw::TimeZone::PlausibleName(name)) << name;
  }
}

TEST(TimeColumn, OneFormAColumn) {
  // Times of day, then a dated time: it would put its row on another timeline (years
  // away), so it is not read; and the other way round.
  qw::TimeColumn days;
  double t;
  ASSERT_TRUE(days.Read("10:00:00", t));
  EXPECT_FALSE(days.Read("77773888888", t));
  EXPECT_FALSE(days.Read("2026-03-29T02:00:00Z", t));
  EXPECT_TRUE(days.Read("10:00:01", t));
  EXPECT_EQ(t, 36001.0);
  qw::TimeColumn dated;
  ASSERT_TRUE(dated.Read("1774749600", t));
  EXPECT_FALSE(dated.Read("10:00:00", t));
  EXPECT_TRUE(dated.Read("2026-03-29T02:00:00Z", t));
}

TEST(TimeColumn, AZoneAppliesToTimesWrittenWithoutOne) {
  qw::TimeZone plus2;
  ASSERT_TRUE(qw::TimeZone::FromOffset("+02:00", plus2));
  qw::TimeColumn iso("", plus2);
  double t;
  ASSERT_TRUE(iso.Read("2026-03-29T02:00:00", t));
  EXPECT_EQ(t, kMarch29);
  ASSERT_TRUE(iso.Read("2026-03-29T02:00:00Z", t));  // its own zone holds
  EXPECT_EQ(t, kMarch29 + 7200);
  ASSERT_TRUE(iso.Read("1774749600", t));  // Unix seconds are UTC
  EXPECT_EQ(t, 1774749600.0);
  // Times of day: the offset, and over midnight as before.
  qw::TimeColumn days("", plus2);
  ASSERT_TRUE(days.Read("01:00:00", t));
  EXPECT_EQ(t, -3600.0);
  ASSERT_TRUE(days.Read("13:00:00", t));
  EXPECT_EQ(t, 13 * 3600 - 7200.0);
  ASSERT_TRUE(days.Read("00:30:00", t));  // the next day
  EXPECT_EQ(t, kDay + 1800 - 7200.0);
  // A zone's rules need a date.
  qw::TimeZone rules;
  ASSERT_TRUE(qw::TimeZone::FromTzif(Tzif(kMarch29 + 3600, kOctober25 + 3600), rules));
  qw::TimeColumn local("%H:%M", rules);
  EXPECT_FALSE(local.Read("10:00", t));
  EXPECT_TRUE(local.NeededADate());
}

}  // namespace
