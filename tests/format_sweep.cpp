// Proves the report's number printing against the C library's printf, float by float:
// every float in [1, 1000) and ten million random finite floats of every magnitude and
// sign, at one and two decimals. With --all, every finite float.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decimal/decimal.h"

namespace {

// Runs float bit patterns through two formatters and counts the values whose texts differ. Main
// picks the ranges, Parallel cuts each into one slice per thread, and the slices feed their
// patterns to Check. The threads share this counter, which is atomic because they raise it
// concurrently. It is not reset between ranges, so the second total includes the first, and it
// decides the exit code.
std::atomic<long long> g_mismatches{0};

// Infinities and NaNs pass unformatted. A float that differs at one decimal is not tried at two,
// so it counts once.
bool Check(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  if (!std::isfinite(value)) return true;
  for (int decimals = 1; decimals <= 2; ++decimals) {
    char ours[qws::kMaxFixedLength + 1];
    const std::size_t length = qws::FormatFixed(value, decimals, ours);
    ours[length] = '\0';
    char theirs[64];
    std::snprintf(theirs, sizeof theirs, "%.*f", decimals, static_cast<double>(value));
    if (std::strcmp(ours, theirs) != 0) {
      // The value before the increment decides, so ten mismatches are printed across all threads
      // and later ones are just counted.
      if (g_mismatches++ < 10) {
        std::fprintf(stderr, "0x%08x: printf \"%s\", ours \"%s\"\n", bits, theirs, ours);
      }
      return false;
    }
  }
  return true;
}

// Runs check over [first, last) split across the machine's cores.
template <typename Work>
void Parallel(std::uint64_t first, std::uint64_t last, Work work) {
  const unsigned threads = std::thread::hardware_concurrency() == 0 ? 2 : std::thread::hardware_concurrency();
  std::vector<std::thread> pool;
  // Rounded up so that the slices cover the range: 10 values on 4 threads give a step of 3 and
  // slices of 3, 3, 3 and 1.
  const std::uint64_t step = (last - first + threads - 1) / threads;
  for (unsigned t = 0; t < threads; ++t) {
    const std::uint64_t begin = first + t * step;
    const std::uint64_t end = begin + step < last ? begin + step : last;
    pool.emplace_back([=] { work(t, begin, end); });
  }
  for (std::thread& thread : pool) thread.join();
}

std::uint32_t BitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

int main(int argc, char** argv) {
  const bool all = argc > 1 && std::string(argv[1]) == "--all";
  if (all) {
    // The end, 2^32, does not fit in 32 bits, so the loop counts in 64 and narrows for each call.
    Parallel(0, std::uint64_t{1} << 32, [](unsigned, std::uint64_t b, std::uint64_t e) {
      for (std::uint64_t bits = b; bits < e; ++bits) Check(static_cast<std::uint32_t>(bits));
    });
    std::printf("every finite float: %lld mismatches\n", g_mismatches.load());
  } else {
    const std::uint32_t one = BitsOf(1.0f), thousand = BitsOf(1000.0f);
    // Positive floats sort like their bit patterns, so counting from 0x3F800000 up to 0x447A0000
    // visits each float in the range once.
    Parallel(one, thousand, [](unsigned, std::uint64_t b, std::uint64_t e) {
      for (std::uint64_t bits = b; bits < e; ++bits) Check(static_cast<std::uint32_t>(bits));
    });
    std::printf("%u floats in [1, 1000): %lld mismatches\n", thousand - one, g_mismatches.load());
    constexpr std::uint64_t kRandom = 10000000;
    Parallel(0, kRandom, [](unsigned t, std::uint64_t b, std::uint64_t e) {
      // The seed depends on the slice number, so a run repeats only with the same number of
      // threads.
      std::mt19937 random(12345u + t);
      for (std::uint64_t i = b; i < e; ++i) Check(static_cast<std::uint32_t>(random()));
    });
    std::printf("and %llu random floats: %lld mismatches in all\n",
                static_cast<unsigned long long>(kRandom), g_mismatches.load());
  }
  return g_mismatches.load() == 0 ? 0 : 1;
}
