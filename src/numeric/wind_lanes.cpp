// The array forms' kernels, built for each instruction set worth having on the target: on
// x86-64 the baseline (SSE2, two readings a vector), AVX2 (four) and AVX-512 (eight), the
// processor's best chosen at the first call; elsewhere the target's own vectors (NEON on
// 64-bit ARM, SIMD128 in WebAssembly when compiled with it, two readings) or, without
// vectors of doubles, the same code lane by lane. Every one gives the scalar functions' bits.
#include "numeric/wind_lanes.h"

#include <atomic>
#include <cfloat>

#include "numeric/degree_trig.h"

#if defined(__SSE2__) || defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
#endif

#define QW_LANES 2
#define QW_LANES_NAMESPACE base
#include "numeric/wind_lanes.inc"
#undef QW_LANES
#undef QW_LANES_NAMESPACE

// The vectors never cross a call (every function taking them is inlined), so no calling
// convention meets them: GCC's note that one wider than the baseline's would is moot.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Dispatch where the compiler can build for more than the baseline in one file.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QW_LANES_X86 1
#pragma GCC push_options
#pragma GCC target("avx2")
#define QW_LANES 4
#define QW_LANES_NAMESPACE avx2
#define QW_LANES_AVX2 1
#include "numeric/wind_lanes.inc"
#undef QW_LANES
#undef QW_LANES_NAMESPACE
#undef QW_LANES_AVX2
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f")
#define QW_LANES 8
#define QW_LANES_NAMESPACE avx512
#define QW_LANES_AVX512 1
#include "numeric/wind_lanes.inc"
#undef QW_LANES
#undef QW_LANES_NAMESPACE
#undef QW_LANES_AVX512
#pragma GCC pop_options
#endif

namespace qw {
namespace {

bool Always() { return true; }
#if defined(QW_LANES_X86)
bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
bool HasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}
#endif

#if defined(__SSE2__) || defined(__x86_64__)
constexpr const char* kBaseName = "sse2";
#elif defined(__wasm_simd128__)
constexpr const char* kBaseName = "simd128";
#elif defined(__aarch64__)
constexpr const char* kBaseName = "neon";
#else
constexpr const char* kBaseName = "scalar";
#endif

const WindLanes kLanes[] = {
    {kBaseName, 2, base::kBlock, &Always,
     &base::TrueWind, &base::GroundWind, &base::ApparentWind,
     &base::TrueWindColumns, &base::GroundWindColumns, &base::ApparentWindColumns},
#if defined(QW_LANES_X86)
    {"avx2", 4, avx2::kBlock, &HasAvx2,
     &avx2::TrueWind, &avx2::GroundWind, &avx2::ApparentWind,
     &avx2::TrueWindColumns, &avx2::GroundWindColumns, &avx2::ApparentWindColumns},
    {"avx512", 8, avx512::kBlock, &HasAvx512,
     &avx512::TrueWind, &avx512::GroundWind, &avx512::ApparentWind,
     &avx512::TrueWindColumns, &avx512::GroundWindColumns, &avx512::ApparentWindColumns},
#endif
};

std::atomic<const WindLanes*> g_best{nullptr};

}  // namespace

const WindLanes* AllWindLanes(size_t* count) noexcept {
  *count = sizeof kLanes / sizeof kLanes[0];
  return kLanes;
}

const WindLanes& BestWindLanes() noexcept {
  const WindLanes* best = g_best.load(std::memory_order_acquire);
  if (best == nullptr) {
    best = &kLanes[0];
    for (const WindLanes& lanes : kLanes) {
      if (lanes.supported()) best = &lanes;
    }
    g_best.store(best, std::memory_order_release);
  }
  return *best;
}

}  // namespace qw
