// The library's true wind over a million readings in WebAssembly, in node: the array form on
// the build with SIMD128 and on the one without. Prints ns a reading; asserts nothing.
//   QW_PAGE=build-web/page node bench/wasm_kernels_bench.js
'use strict';
const path = require('node:path');

(async () => {
  const n = 1 << 20;
  for (const engine of ['simd128', 'scalar']) {
    const m = await require(path.join(process.env.QW_PAGE, '..', `windspeed-${engine}.js`))();
    const cols = [0, 1, 2, 3].map(() => m._malloc(8 * n));
    const out = m._malloc(24 * n);
    let h = 90, s = 6, a = -40, w = 12, seed = 1;
    const unit = () => ((seed = (seed * 16807) % 2147483647) / 2147483647) - 0.5;
    for (let i = 0; i < n; ++i) {  // a 1 Hz log's readings, wandering
      h = (h + unit() + 360) % 360; s = Math.min(15, Math.max(0, s + 0.02 * unit()));
      a = ((a + 2 * unit() + 540) % 360) - 180; w = Math.min(40, Math.max(0, w + 0.04 * unit()));
      [h, s, a + 5 * unit(), w].forEach((v, k) => { m.HEAPF64[cols[k] / 8 + i] = v; });
    }
    let best = Infinity;
    for (let round = 0; round < 7; ++round) {
      const t0 = process.hrtime.bigint();
      m._qw_true_wind_n(n, ...cols, out);
      best = Math.min(best, Number(process.hrtime.bigint() - t0));
    }
    console.log(`${engine}: ${(best / n).toFixed(1)} ns a reading (${m.UTF8ToString(m._qwweb_kernel())} kernel)`);
  }
})();
