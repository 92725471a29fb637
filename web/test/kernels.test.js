// The two WebAssembly builds of the library (with SIMD128 and without) against the numeric
// table the native x86-64 build computed: the array forms of the true, ground and apparent
// wind give every row's bits in both, so the page's answers do not depend on the browser.
//   QW_PAGE=folder node --test web/test/
'use strict';
const { test } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');

const BUILD = path.join(process.env.QW_PAGE || '.', '..');
const TABLE = path.join(__dirname, '..', '..', 'tests', 'numeric', 'numeric.tsv');

// The table's rows of each wind: inputs and the angle, direction and speed, as bit patterns.
function rows() {
  const found = { true: [], ground: [], apparent: [] };
  for (const line of fs.readFileSync(TABLE, 'utf8').split('\n')) {
    const fields = line.split('\t');
    if (!(fields[0] in found)) continue;
    found[fields[0]].push(fields.slice(1).map((hex) => BigInt('0x' + hex)));
  }
  return found;
}

function double(bits) {
  const view = new DataView(new ArrayBuffer(8));
  view.setBigUint64(0, bits);
  return view.getFloat64(0);
}
function bitsOf(value) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  return view.getBigUint64(0);
}

for (const engine of ['simd128', 'scalar']) {
  test(`the ${engine} build's array forms give the table's bits`, async () => {
    const create = require(path.join(BUILD, `windspeed-${engine}.js`));
    const m = await create({ print() {}, printErr() {} });
    assert.strictEqual(m.UTF8ToString(m._qwweb_kernel()), engine);
    const table = rows();
    const call = { true: m._qw_true_wind_n, ground: m._qw_ground_wind_n, apparent: m._qw_apparent_wind_n };
    for (const [fn, list] of Object.entries(table)) {
      const inputs = list[0].length - 3;
      const n = list.length;
      assert.ok(n > 1000, `${fn}: ${n} rows`);
      const columns = [];
      for (let k = 0; k < inputs; ++k) {
        const p = m._malloc(8 * n);
        for (let i = 0; i < n; ++i) m.HEAPF64[p / 8 + i] = double(list[i][k]);
        columns.push(p);
      }
      const out = m._malloc(24 * n);
      call[fn](n, ...columns, out);
      let mismatches = 0;
      for (let i = 0; i < n; ++i) {
        for (let r = 0; r < 3; ++r) {
          const want = list[i][inputs + r];
          const got = m.HEAPF64[out / 8 + 3 * i + r];
          const same = Number.isNaN(double(want)) ? Number.isNaN(got) : bitsOf(got) === want;
          if (!same && ++mismatches <= 5) {
            assert.fail(`${engine} ${fn} row ${i} result ${r}: ${got} for ${double(want)}`);
          }
        }
      }
      for (const p of [...columns, out]) m._free(p);
      assert.strictEqual(mismatches, 0);
    }
  });
}
