// The plugin's pipeline and the command agree: a research ship's 1 Hz table fed value by
// value through the WebAssembly pipeline, as a server would hand it over, gives the numbers
// `windspeed --csv ... --damping 10` writes for it (the command's output, kept beside the
// log and checked against the command by its own tests), and no wind where it gives none.
'use strict'
const test = require('node:test')
const assert = require('node:assert')
const fs = require('node:fs')
const path = require('node:path')
const qw = require('../lib/quelvarwind.js')

const FIXTURES = path.join(__dirname, '..', '..', 'tests', 'windspeed', 'fixtures')
const KNOT = 1852 / 3600 // m/s in one knot

function rows (name) {
  const [header, ...lines] = fs.readFileSync(path.join(FIXTURES, name), 'utf8').trim().split('\n')
  const names = header.split(',')
  return lines.map((line) => Object.fromEntries(line.split(',').map((v, i) => [names[i], v])))
}

test('the ship\'s table through the live pipeline gives the command\'s winds', () => {
  // windspeed --csv underway.csv --time time --heading heading --course cog --sog sog_kn
  //   --wind-angle wind_rel --wind-speed wind_ms --wind-unit m/s --damping 10
  const expected = rows('underway.damped.expected.csv')
  const live = new qw.Live({ maxAge: 5, damping: 10, dampingGap: 5, water: false, ground: true })
  const number = (text) => (text === '' ? null : Number(text))
  let compared = 0
  let empty = 0
  for (const row of expected) {
    if (row.time === '') continue // no time: the command has no wind for it either
    const arrival = Date.parse(row.time.replace(' ', 'T') + 'Z') / 1000
    live.set('heading', number(row.heading), arrival)
    live.set('course', number(row.cog), arrival)
    const sog = number(row.sog_kn)
    live.set('ground_speed', sog === null ? null : sog * KNOT, arrival)
    live.apparent('angle', number(row.wind_rel), arrival, 0, arrival)
    const a = live.apparent('speed', number(row.wind_ms), arrival, 0, arrival)
    assert.ok(a !== null, row.time)
    if (row.ground_speed === '') {
      assert.ok(Number.isNaN(a.ground.speed), `${row.time}: the command has no wind, the plugin ${a.ground.speed}`)
      assert.ok(a.groundCauses.length > 0)
      empty++
      continue
    }
    assert.strictEqual(a.ground.speed.toFixed(2), row.ground_speed, row.time)
    const direction = a.ground.direction.toFixed(1)
    assert.strictEqual(direction === '360.0' ? '0.0' : direction, row.ground_dir, row.time)
    compared++
  }
  assert.ok(compared > 140 && empty === 2, `${compared} compared, ${empty} empty`)
  live.free()
})
