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

// The readings every face answers alike (the command's edges cases): negative speeds
// through the water, over the ground and of the wind, and heels beyond 70 degrees either
// way where the calibration needs the heel, each given to the live pipeline as a server
// hands it over (m/s), answered or refused as the command answers or refuses the row. The
// row whose time has a zone offset no zone has (+20:00) is the command's and Python's
// alone: the plugin takes its times from the server's clock, not from a log.
test('the edge readings are answered as the command answers them', () => {
  const expected = rows('edges.expected.csv')
  const calibration = fs.readFileSync(path.join(FIXTURES, 'edges.toml'), 'utf8')
  const number = (text) => (text === '' ? null : Number(text))
  const knots = (v) => (Number.isFinite(v) ? (v / KNOT).toFixed(2) : '')
  let compared = 0
  for (const row of expected) {
    if (row.time.endsWith('+20:00')) continue
    const live = new qw.Live({ calibration })
    const arrival = 0
    live.set('heading', number(row.heading), arrival)
    live.set('water_speed', number(row.stw) * KNOT, arrival)
    live.set('course', number(row.cog), arrival)
    live.set('ground_speed', number(row.sog) * KNOT, arrival)
    live.set('heel', number(row.heel), arrival)
    live.apparent('angle', number(row.awa), arrival, 0, 1)
    const a = live.apparent('speed', number(row.aws) * KNOT, arrival, 0, 1)
    live.free()
    assert.ok(a !== null, row.time)
    assert.strictEqual(knots(a.water.speed), row.true_speed, `${row.time}: ${a.waterCauses}`)
    assert.strictEqual(knots(a.ground.speed), row.ground_speed, `${row.time}: ${a.groundCauses}`)
    assert.strictEqual(Number.isFinite(a.water.direction) ? a.water.direction.toFixed(1) : '', row.true_dir, row.time)
    assert.strictEqual(Number.isFinite(a.ground.direction) ? a.ground.direction.toFixed(1) : '', row.ground_dir, row.time)
    if (row.true_speed === '' && row.ground_speed === '') assert.ok(a.waterCauses.length > 0, row.time)
    compared++
  }
  assert.strictEqual(compared, 7)
})

// The race log of the command's tests as a server hands it over, value by value: NMEA 0183
// sentences as Signal K updates (radians, m/s), each stamped with its line's time.
function raceUpdates () {
  const R = Math.PI / 180
  const out = []
  for (const line of fs.readFileSync(path.join(FIXTURES, 'race.nmea'), 'utf8').split('\n')) {
    const m = /^(\S+) \$(..)(...),([^*]*)\*/.exec(line)
    if (!m) continue
    const [, stamp, talker, type, body] = m
    const f = body.split(',')
    const values = {
      HDT: [['navigation.headingTrue', Number(f[0]) * R]],
      VHW: [['navigation.speedThroughWater', Number(f[4]) * KNOT]],
      MWV: [['environment.wind.angleApparent', (Number(f[0]) > 180 ? Number(f[0]) - 360 : Number(f[0])) * R],
        ['environment.wind.speedApparent', Number(f[2]) * KNOT]],
      VTG: [['navigation.courseOverGroundTrue', Number(f[0]) * R], ['navigation.speedOverGround', Number(f[4]) * KNOT]]
    }[type]
    out.push({ $source: `nmea.${talker}`, source: { sentence: type }, timestamp: stamp,
      values: values.map(([p, value]) => ({ path: p, value })) })
  }
  return out
}

test('the calibration as it sails is what windspeed --calibrate finds on the same lines', () => {
  const { TrueWind } = require('../lib/true-wind.js')
  const wind = new TrueWind({ damping: 10 })
  const none = wind.calibrate()
  assert.deepStrictEqual([none.readings, none.toml], [0, undefined])
  assert.match(none.why, /manoeuvres/)
  for (const u of raceUpdates()) wind.delta(u, Date.parse(u.timestamp))
  const found = wind.calibrate()
  // windspeed --calibrate race.nmea, as the command's own tests check it, but for the head's
  // first line (what it was found from).
  const expected = fs.readFileSync(path.join(FIXTURES, 'race.calibration.toml'), 'utf8').split('\n')
  const got = found.toml.split('\n')
  assert.strictEqual(got[0], expected[0].replace('race.nmea', 'the readings of the last 6 hours'))
  assert.deepStrictEqual(got.slice(1), expected.slice(1))
  assert.strictEqual(found.readings, 1200)
  assert.strictEqual(found.manoeuvres.length, 8)
  assert.strictEqual(found.manoeuvres.filter((m) => m.heldOut).length, found.heldOut)
  assert.ok(found.jump[1] < found.jump[0], `the jump ${found.jump}`)
  // With a calibration in force, what is gathered is still what the sensors read (the
  // calibration found is the boat's, not what is left over): the same file.
  const calibrated = new TrueWind({ calibration: { wind: { angle_offset: 5 }, heading: { offset: 3 }, boat_speed: { factor: 1.1 } } })
  for (const u of raceUpdates()) calibrated.delta(u, Date.parse(u.timestamp))
  assert.deepStrictEqual(calibrated.calibrate().toml.split('\n').slice(1), expected.slice(1))
  calibrated.stop()
  // Only the last hours are kept.
  const short = new TrueWind({ calibrationHours: 0.1 })
  for (const u of raceUpdates()) short.delta(u, Date.parse(u.timestamp))
  assert.strictEqual(short.calibrate().readings, 361)
  wind.stop()
  short.stop()
})
