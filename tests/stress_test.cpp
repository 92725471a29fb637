// WindSpeed under load from many threads, and with every kind of bad input a host could
// pass: each call must return a whole report, its own, and nothing worse.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "quelvarwindspeed.h"
#include "support/text.h"

namespace {

using qwtest::Text;
using qwtest::Utf16;

// When a report holds no CR LF, find gives npos and substr returns the whole text, so a malformed
// report is compared in full.
std::string FirstLine(const std::string& report) { return report.substr(0, report.find("\r\n")); }

TEST(WindSpeedStress, SixteenThreadsEachGetTheirOwnReports) {
  constexpr int kThreads = 16;
  // The divisor shortens the run at build time; at 1 the sixteen threads make 320000 calls between
  // them.
  constexpr int kCalls = 20000 / QWS_TEST_DIVISOR;
  // The threads only count their mismatches here; the one assertion runs on the main thread after
  // they have ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while earlier threads
    // run. The counter is captured by reference and outlives them all, as they are joined below.
    threads.emplace_back([t, &wrong] {
      // Each thread's own heading, so a report from another thread would show.
      const Text heading = Utf16(std::to_string(t * 20 + 1));
      const std::string want = "Ship Direction: " + std::to_string(t * 20 + 1) + ".0 degrees";
      for (int i = 0; i < kCalls; ++i) {
        const Text speed = Utf16(std::to_string(i % 30));
        const std::string report =
            qwtest::Ascii(WindSpeed(heading.c_str(), speed.c_str(), heading.c_str(), speed.c_str()));
        const std::string speedLine = "Ship Speed: " + std::to_string(i % 30) + ".00 knots";
        // The heading tells the threads apart, the speed tells one thread's successive calls
        // apart, and the length catches a report cut short after both lines.
        if (FirstLine(report) != want || report.find(speedLine) == std::string::npos ||
            report.size() < 150) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Every code unit from 1 to 0xFFFF, alone and before a digit: only ASCII digits, white
// space and signs may take part in a number.
TEST(WindSpeedBadInput, EveryCodeUnitGivesAReport) {
  // The counter is wider than 16 bits, so it can pass 0xFFFF and end the loop.
  for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
    const Text alone = {static_cast<WindSpeedChar>(unit), 0};
    const Text before = {static_cast<WindSpeedChar>(unit), '7', 0};
    const std::string report =
        qwtest::Ascii(WindSpeed(alone.c_str(), before.c_str(), alone.c_str(), before.c_str()));
    // What a text with no number in it gives. The direction is read from the unit alone and the
    // speed from the unit before a 7, so '5' gives 5.0 and 57.00, while '.' gives 0.0 and 0.70.
    std::string shipDirection = "0.0", shipSpeed = "0.00";
    if (unit >= '0' && unit <= '9') {
      shipDirection = std::string(1, static_cast<char>(unit)) + ".0";
      shipSpeed = std::to_string((unit - '0') * 10 + 7) + ".00";
    } else if (unit == ' ' || (unit >= '\t' && unit <= '\r') || unit == '+') {
      shipSpeed = "7.00";
    } else if (unit == '-') {
      shipSpeed = "-7.00";
    } else if (unit == '.') {
      shipSpeed = "0.70";
    }
    ASSERT_EQ(FirstLine(report), "Ship Direction: " + shipDirection + " degrees") << "unit " << unit;
    ASSERT_NE(report.find("Ship Speed: " + shipSpeed + " knots\r\n"), std::string::npos)
        << "unit " << unit;
    // The first line has already been matched, so the report is longer than 8 characters and the
    // subtraction cannot wrap.
    ASSERT_EQ(report.substr(report.size() - 8), " knots\r\n") << "unit " << unit;
  }
}

TEST(WindSpeedBadInput, HugeExponentsAndLongRunsOfDigits) {
  // Exponents too large for an int, and digit runs whose value depends on the far end: a 1 with
  // 100000 zeros and e-100000 must come back to 1.00. Reading stops at a second point, and signs
  // without a digit are no number.
  const struct {
    std::string text;
    const char* shipSpeed;
  } kCases[] = {
      {"1e2147483648", "inf"},
      {"-1e99999999999999999999999999", "-inf"},
      {"1e-99999999999999999999999999", "0.00"},
      {std::string(100000, '9'), "inf"},
      {"0." + std::string(100000, '0') + "1", "0.00"},
      {"0." + std::string(100000, '9'), "1.00"},
      {"1" + std::string(100000, '0') + "e-100000", "1.00"},
      {std::string(100000, '0') + "3.25", "3.25"},
      {"5" + std::string(100000, '.'), "5.00"},
      {std::string(100000, '-'), "0.00"},
  };
  const Text zero = Utf16("0");
  for (const auto& c : kCases) {
    const Text speed = Utf16(c.text);
    const std::string report = qwtest::Ascii(WindSpeed(zero.c_str(), speed.c_str(), zero.c_str(), zero.c_str()));
    EXPECT_NE(report.find(std::string("Ship Speed: ") + c.shipSpeed + " knots\r\n"), std::string::npos)
        << c.text.substr(0, 40) << "...";
  }
}

}  // namespace
