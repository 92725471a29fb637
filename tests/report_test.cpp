// The exported function: its report, byte for byte, and how it treats its callers.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "quelvarwindspeed.h"
#include "support/text.h"

namespace {

using qwtest::Ascii;
using qwtest::Text;
using qwtest::Utf16;

std::string Report(const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d) {
  const Text ta = Utf16(a), tb = Utf16(b), tc = Utf16(c), td = Utf16(d);
  return Ascii(WindSpeed(ta.c_str(), tb.c_str(), tc.c_str(), td.c_str()));
}

std::string Expected(const char* shipDir, const char* shipSpeed, const char* windDir,
                     const char* windSpeed, const char* trueDir, const char* trueSpeed) {
  return std::string("Ship Direction: ") + shipDir + " degrees\r\n" + "Ship Speed: " + shipSpeed +
         " knots\r\n" + "Wind Direction: " + windDir + " degrees\r\n" + "Wind Speed: " +
         windSpeed + " knots\r\n" + "\r\n" + "True wind direction:  " + trueDir +
         " degrees\r\n" + "True wind speed: " + trueSpeed + " knots\r\n";
}

TEST(WindSpeedReport, IsSevenLinesByteForByte) {
  EXPECT_EQ(Report("90", "6", "45", "12"),
            "Ship Direction: 90.0 degrees\r\n"
            "Ship Speed: 6.00 knots\r\n"
            "Wind Direction: 45.0 degrees\r\n"
            "Wind Speed: 12.00 knots\r\n"
            "\r\n"
            "True wind direction:  16.3 degrees\r\n"
            "True wind speed: 8.84 knots\r\n");
}

struct ReportCase {
  const char* in[4];
  const char* echo[4];
  const char* trueDir;
  const char* trueSpeed;
  const char* why;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.why; }

class WindSpeedTable : public ::testing::TestWithParam<ReportCase> {};

TEST_P(WindSpeedTable, EchoesTheValuesReadAndTheTrueWind) {
  const ReportCase& c = GetParam();
  EXPECT_EQ(Report(c.in[0], c.in[1], c.in[2], c.in[3]),
            Expected(c.echo[0], c.echo[1], c.echo[2], c.echo[3], c.trueDir, c.trueSpeed))
      << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindSpeedTable,
    ::testing::Values(
        ReportCase{{"0", "10", "0", "20"}, {"0.0", "10.00", "0.0", "20.00"}, "0.0", "10.00",
                   "head wind wraps 360 to 0"},
        ReportCase{{"0.15", "10", "0", "20"}, {"0.2", "10.00", "0.0", "20.00"}, "359.8", "10.00",
                   "the single-precision value 0.150000006 is echoed, not the text"},
        ReportCase{{"359.95", "10", "0", "20"}, {"360.0", "10.00", "0.0", "20.00"}, "0.1",
                   "10.00", "359.950012 echoes as 360.0"},
        ReportCase{{"", "abc", "45", "12"}, {"0.0", "0.00", "45.0", "12.00"}, "45.0", "12.00",
                   "empty and non-numeric text read as 0; a ship at rest"},
        ReportCase{{"90", "6", "", "abc"}, {"90.0", "6.00", "0.0", "0.00"}, "270.0", "6.00",
                   "no wind measured: the true wind is the ship's own motion reversed"},
        ReportCase{{"0", "0", "45", "10"}, {"0.0", "0.00", "45.0", "10.00"}, "45.0", "10.00",
                   "ship at rest"},
        ReportCase{{"0", "10", "0", "10"}, {"0.0", "10.00", "0.0", "10.00"}, "nan", "0.00",
                   "calm has no direction"},
        ReportCase{{" 90kn", "+6,5", "45\xC2\xB0", "1.2e1"}, {"90.0", "6.00", "45.0", "12.00"},
                   "16.3", "8.84", "text after the number is ignored"},
        ReportCase{{"1e39", "-1e400", "inf", "0x1A"}, {"inf", "-inf", "0.0", "0.00"}, "nan",
                   "nan", "overflow reads as infinity; no words or hexadecimal"},
        ReportCase{{"16777217.0000000001", "1e-400", "-1e-400", "0"},
                   {"16777216.0", "0.00", "-0.0", "0.00"}, "nan", "0.00",
                   "read in double, rounded once to single; underflow gives 0"}));

TEST(WindSpeedReport, NullArgumentsReadAsEmptyText) {
  const Text ninety = Utf16("90");
  EXPECT_EQ(Ascii(WindSpeed(nullptr, nullptr, nullptr, nullptr)),
            Expected("0.0", "0.00", "0.0", "0.00", "nan", "0.00"));
  EXPECT_EQ(Ascii(WindSpeed(ninety.c_str(), nullptr, nullptr, nullptr)),
            Expected("90.0", "0.00", "0.0", "0.00", "nan", "0.00"));
}

TEST(WindSpeedReport, NonAsciiUnitsNeverReadAsDigits) {
  const Text fullwidthOne = {0xFF11, 0};
  const Text lowByteDigit = {0x0139, '0', 0};
  const Text surrogate = {0xD800, '5', 0};
  const Text ten = Utf16("10");
  EXPECT_EQ(Ascii(WindSpeed(fullwidthOne.c_str(), ten.c_str(), lowByteDigit.c_str(),
                            surrogate.c_str())),
            Expected("0.0", "10.00", "0.0", "0.00", "180.0", "10.00"));
}

TEST(WindSpeedReport, ReadsTextsOfTenMillionUnits) {
  const Text padded = Text(10000000, ' ') + Utf16("12.5");
  const Text digits = Utf16("4.") + Text(10000000, '0') + Utf16("5");
  const Text ten = Utf16("10");
  EXPECT_EQ(Ascii(WindSpeed(ten.c_str(), padded.c_str(), ten.c_str(), digits.c_str())),
            Expected("10.0", "12.50", "10.0", "4.00", "190.0", "8.50"));
}

TEST(WindSpeedReport, TheThreadsBufferHoldsTheLatestReport) {
  const Text a = Utf16("90"), b = Utf16("6"), c = Utf16("45"), d = Utf16("12"), z = Utf16("0");
  const WindSpeedChar* first = WindSpeed(a.c_str(), b.c_str(), c.c_str(), d.c_str());
  const WindSpeedChar* second = WindSpeed(z.c_str(), z.c_str(), z.c_str(), z.c_str());
  EXPECT_EQ(first, second);
  EXPECT_EQ(Ascii(first), Expected("0.0", "0.00", "0.0", "0.00", "nan", "0.00"));
}

TEST(WindSpeedReport, EachThreadGetsItsOwnReport) {
  constexpr int kThreads = 8;
  std::atomic<int> failures{0};
  std::atomic<int> finished{0};
  std::vector<const WindSpeedChar*> buffers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures, &finished, &buffers] {
      const std::string heading = std::to_string(t * 10);
      const Text dir = Utf16(heading), speed = Utf16("0"), wind = Utf16("5");
      const std::string want =
          Expected((heading + ".0").c_str(), "0.00", (heading + ".0").c_str(), "5.00",
                   (heading + ".0").c_str(), "5.00");
      for (int i = 0; i < 2000; ++i) {
        const WindSpeedChar* r = WindSpeed(dir.c_str(), speed.c_str(), dir.c_str(), wind.c_str());
        if (Ascii(r) != want) ++failures;
        buffers[static_cast<std::size_t>(t)] = r;
      }
      // Stay alive until every thread has its buffer: a finished thread's storage may be
      // given to the next thread.
      ++finished;
      while (finished.load() < kThreads) std::this_thread::yield();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < kThreads; ++i) {
    for (int j = i + 1; j < kThreads; ++j) EXPECT_NE(buffers[static_cast<std::size_t>(i)], buffers[static_cast<std::size_t>(j)]);
  }
}

TEST(WindSpeedReport, IgnoresTheCLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // A German locale, whose decimal point is a comma: its POSIX name, or its Windows one.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_ALL, "German_Germany.1252") == nullptr) {
    GTEST_SKIP() << "no German locale is installed";
  }
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 16.3);
  const std::string report = Report("90", "6", "45", "12.5");
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_STREQ(probe, "16,3") << "the locale did not take effect";
  EXPECT_EQ(report, Expected("90.0", "6.00", "45.0", "12.50", "17.8", "9.28"));
}

}  // namespace

// Counts heap allocations made through operator new, to show a report needs none.
namespace {
std::atomic<long> g_allocations{0};
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
TEST(WindSpeedReport, NeedsNoHeapAtAnyLength) {
  const Text a = Utf16("123.4"), b = Utf16(std::string(250, '7')), c = Utf16("1e-7"),
             d = Utf16("0." + std::string(5000, '3'));
  const long before = g_allocations.load();
  for (int i = 0; i < 100; ++i) WindSpeed(a.c_str(), b.c_str(), c.c_str(), d.c_str());
  EXPECT_EQ(g_allocations.load(), before);
}
}  // namespace
