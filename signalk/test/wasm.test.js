// The WebAssembly functions against the C library's numbers: the shared table of cases that
// every build must match bit for bit.
'use strict'
const test = require('node:test')
const assert = require('node:assert')
const fs = require('node:fs')
const path = require('node:path')
const qw = require('../lib/quelvarwind.js')

const table = fs.readFileSync(path.join(__dirname, '..', '..', 'tests', 'numeric', 'numeric.tsv'), 'utf8')
  .split('\n').filter((l) => l && !l.startsWith('#')).map((l) => l.split('\t'))

function double (hex) {
  const view = new DataView(new ArrayBuffer(8))
  view.setBigUint64(0, BigInt('0x' + hex))
  return view.getFloat64(0)
}

// Same bits; a NaN matches any NaN (processors differ in the sign of the NaN they make).
function same (got, want) {
  if (Number.isNaN(want)) return Number.isNaN(got)
  return Object.is(got, want)
}

test('every row of the shared table, bit for bit', () => {
  let rows = 0
  for (const [name, ...fields] of table) {
    // The pipeline's rows (Solve's decisions, in knots) are solve_agreement_test's; the
    // plugin's pipeline is checked against the command's outputs (faces.test.js, e2e).
    if (name === 'solve') continue
    const v = fields.map(double)
    let got
    if (name === 'true') got = qw.trueWind(v[0], v[1], v[2], v[3])
    else if (name === 'apparent') got = qw.apparentWind(v[0], v[1], v[2], v[3])
    else if (name === 'ground') got = qw.groundWind(v[0], v[1], v[2], v[3], v[4])
    else if (name === 'damp') {
      const d = new qw.Damper(v[0], v[1])
      for (let k = 0; k < 3; k++) {
        got = d.damp(v[2 + 4 * k], { angle: v[3 + 4 * k], direction: v[4 + 4 * k], speed: v[5 + 4 * k] })
      }
      d.free()
    } else if (name === 'corrected') {
      got = { m: qw.corrected(v.slice(0, 45)) }
    } else if (name === 'mean') {
      const m = qw.meanWind(v.slice(0, 6), v.slice(6, 12))
      got = { m: [m.direction, m.speed, m.vectorSpeed, m.directionSd, m.count] }
    }
    const want = v.slice(name === 'ground' ? 5 : name === 'damp' ? 14 : name === 'mean' ? 12
      : name === 'corrected' ? 45 : 4)
    const values = got.m || [got.angle, got.direction, got.speed]
    values.forEach((x, i) => assert.ok(same(x, want[i]), `${name} ${fields.join(' ')}: ${x} vs ${want[i]}`))
    rows++
  }
  assert.strictEqual(rows, 4008)
  assert.match(qw.version(), /^\d+\.\d+\.\d+$/)
})
