// The plugin's logic: which inputs are used when, how the apparent wind's parts are paired,
// and what is published, in Signal K's units. Cases with exact answers: the boat at 5 m/s
// with 5 m/s of apparent wind dead astern has a true wind of 10 m/s from astern.
'use strict'
const test = require('node:test')
const assert = require('node:assert')
const { TrueWind } = require('../lib/true-wind.js')

const T0 = Date.parse('2026-06-01T12:00:00Z')
const R = Math.PI / 180
const stampAt = (seconds) => new Date(T0 + seconds * 1000).toISOString()

// Each update: path, value, arrival (seconds after T0), and optionally its source and stamp
// (by default the bus's, stamped when it arrived). The last published values, by path.
function feed (wind, updates) {
  let out = []
  for (const [path, value, seconds, source = 'nmea.II', stamp = stampAt(seconds)] of updates) {
    out = wind.update(path, value, T0 + seconds * 1000, source, stamp)
  }
  return Object.fromEntries(out.map((v) => [v.path, v.value]))
}
const apparent = (angle, speed, seconds, source = 'nmea.WI', stamp = stampAt(seconds)) => [
  ['environment.wind.angleApparent', angle, seconds, source, stamp],
  ['environment.wind.speedApparent', speed, seconds, source, stamp]]
const astern = apparent(Math.PI, 5, 1)
const near = (a, b) => Math.abs(a - b) < 1e-12

test('the true wind over the water and over the ground, in radians and m/s', () => {
  const got = feed(new TrueWind(), [['navigation.headingTrue', 90 * R, 0], ['navigation.speedThroughWater', 5, 0],
    ['navigation.courseOverGroundTrue', 90 * R, 0], ['navigation.speedOverGround', 5, 0], ...astern])
  assert.strictEqual(got['environment.wind.speedTrue'], 10)
  assert.ok(near(got['environment.wind.angleTrueWater'], Math.PI))
  assert.ok(near(got['environment.wind.directionTrue'], 270 * R))
  assert.strictEqual(got['environment.wind.speedOverGround'], 10)
  assert.ok(near(got['environment.wind.directionGround'], 270 * R))
})

test('the wind over the ground uses the course, not the heading; a calm has no angle', () => {
  // Heading north, drifting east at 5 m/s, no wind over the ground makes 5 m/s from the east
  // on the anemometer: 90 degrees to starboard.
  const wind = new TrueWind()
  const got = feed(wind, [['navigation.headingTrue', 0, 0], ['navigation.courseOverGroundTrue', 90 * R, 0],
    ['navigation.speedOverGround', 5, 0], ...apparent(90 * R, 5, 1)])
  assert.ok(got['environment.wind.speedOverGround'] < 1e-12)
  assert.strictEqual(got['environment.wind.angleTrueGround'], null)
  assert.strictEqual(got['environment.wind.directionGround'], null)
  assert.match(wind.status, /the wind over the ground without a direction: a calm/)
})

test('what cannot be had is published as null, with the reason in the status', () => {
  const cases = [
    // [inputs before the apparent wind at t = 6, the paths expected null, the status says]
    [[['navigation.speedThroughWater', 5, 0]], ['environment.wind.speedTrue'], /stale speed through the water/],
    [[['navigation.speedThroughWater', 5, 1]], ['environment.wind.directionTrue'], /no heading seen/],
    [[['navigation.speedThroughWater', 5, 1], ['navigation.headingTrue', 0, 1], ['navigation.headingTrue', null, 2]],
      ['environment.wind.directionTrue'], /stale heading/],
    [[['navigation.speedThroughWater', 5, 1], ['navigation.headingMagnetic', 93 * R, 1]],
      ['environment.wind.directionTrue'], /magnetic heading without a variation/],
    [[['navigation.speedThroughWater', -1, 1]], ['environment.wind.speedTrue'], /no speed through the water seen/]
  ]
  for (const [inputs, nulls, said] of cases) {
    const wind = new TrueWind({ maxAge: 5, publishGround: false })
    const got = feed(wind, [...inputs, ...apparent(Math.PI, 5, 6)])
    for (const path of nulls) assert.strictEqual(got[path], null, `${JSON.stringify(inputs)}: ${path}`)
    assert.match(wind.status, said)
  }
})

test('inputs are aged by when they arrived, not by their stamps (a GPS clock 8 s off)', () => {
  const got = feed(new TrueWind({ maxAge: 5 }), [
    ['navigation.speedThroughWater', 5, 0, 'nmea.II', stampAt(-8)], ['navigation.headingTrue', 0, 0, 'nmea.HE', stampAt(-8)],
    ...astern])
  assert.strictEqual(got['environment.wind.speedTrue'], 10)
  assert.ok(near(got['environment.wind.directionTrue'], 180 * R))
})

test('one answer per reading: the angle and the speed of one source and stamp only', () => {
  const wind = new TrueWind({ publishGround: false })
  assert.strictEqual(feed(wind, [['navigation.speedThroughWater', 5, 0], ...astern])['environment.wind.speedTrue'], 10)
  // The next reading's speed alone does not go with the last angle...
  assert.deepStrictEqual(feed(wind, [['environment.wind.speedApparent', 7, 2, 'nmea.WI', stampAt(2)]]), {})
  // ...nor with another instrument's angle of the same moment.
  assert.deepStrictEqual(feed(wind, [['environment.wind.angleApparent', 0, 2, 'nmea.W2', stampAt(2)]]), {})
  // A reading of 20 m/s at 90 degrees, its parts in either order.
  const got = feed(wind, [['environment.wind.speedApparent', 20, 3, 'nmea.WI', stampAt(3)],
    ['environment.wind.angleApparent', 90 * R, 3, 'nmea.WI', stampAt(3)]])
  assert.ok(near(got['environment.wind.speedTrue'], Math.hypot(20, 5)))
  assert.ok(near(got['environment.wind.angleTrueWater'], Math.PI / 2 + Math.atan2(5, 20)))
})

test('a heading from another plugin is not the bus\'s; a named source is the only one used', () => {
  const derived = feed(new TrueWind(), [['navigation.speedThroughWater', 5, 0],
    ['navigation.headingTrue', 0, 0, 'derived-data'], ...astern])
  assert.strictEqual(derived['environment.wind.directionTrue'], null)
  const named = new TrueWind({ headingSource: 'nmea.HC' })
  const got = feed(named, [['navigation.speedThroughWater', 5, 0], ['navigation.headingTrue', 0, 0, 'nmea.HC'],
    ['navigation.headingTrue', 90 * R, 0, 'nmea.HE'], ...astern])
  assert.ok(near(got['environment.wind.directionTrue'], 180 * R))
})

test('a magnetic heading with the bus\'s variation, or the one set', () => {
  const bus = feed(new TrueWind(), [['navigation.headingMagnetic', 93 * R, 0],
    ['navigation.magneticVariation', -3 * R, 0], ['navigation.speedThroughWater', 5, 0], ...astern])
  assert.ok(near(bus['environment.wind.directionTrue'], 270 * R))
  const set = feed(new TrueWind({ variation: -3 }), [['navigation.headingMagnetic', 93 * R, 0],
    ['navigation.speedThroughWater', 5, 0], ...astern])
  assert.ok(near(set['environment.wind.directionTrue'], 270 * R))
})

test('damping is the exponential average of the readings joined by straight lines', () => {
  // The true wind steps from 10 to 20 m/s between readings at 1 s and 2 s. With the speed
  // rising linearly over that second, y' = (x - y) / tau gives y(2) = 20 - 2 tau (1 - e^(-1/tau))
  // ... = 10 + 10 - 10 tau (1 - e^(-1/tau)), then y(t) = 20 - (20 - y(2)) e^(-(t - 2) / tau).
  const tau = 2
  const wind = new TrueWind({ damping: tau, maxAge: 10, publishGround: false })
  feed(wind, [['navigation.speedThroughWater', 5, 0], ...astern])
  const y2 = 20 - 10 * tau * (1 - Math.exp(-1 / tau))
  for (let t = 2; t <= 6; t++) {
    const speed = feed(wind, [['navigation.speedThroughWater', 5, t], ...apparent(Math.PI, 15, t)])['environment.wind.speedTrue']
    const expected = 20 - (20 - y2) * Math.exp(-(t - 2) / tau)
    assert.ok(Math.abs(speed - expected) < 1e-9, `t = ${t}: ${speed}, not ${expected}`)
  }
  wind.stop()
})

test('the damping gap, not given, is the maximum age: a longer pause starts the damping afresh', () => {
  // 10 m/s at 0 s, 20 m/s at 8 s: damped (below 20) unless the pause of 8 s is over the gap.
  const after = (options) => {
    const wind = new TrueWind(Object.assign({ damping: 2, publishGround: false }, options))
    feed(wind, [['navigation.speedThroughWater', 5, 0], ...astern])
    const speed = feed(wind, [['navigation.speedThroughWater', 5, 8], ...apparent(Math.PI, 15, 8)])['environment.wind.speedTrue']
    wind.stop()
    return speed
  }
  assert.ok(after({ maxAge: 10 }) < 19.9)
  assert.strictEqual(after({ maxAge: 6 }), 20)
  assert.strictEqual(after({ maxAge: 6, dampingGap: null }), 20)
  assert.ok(after({ maxAge: 6, dampingGap: 20 }) < 19.9)
})

test('which winds are published is the user\'s choice', () => {
  const got = feed(new TrueWind({ publishWater: false, publishCurrent: false }), [['navigation.headingTrue', 0, 0],
    ['navigation.speedThroughWater', 5, 0], ['navigation.courseOverGroundTrue', 0, 0],
    ['navigation.speedOverGround', 5, 0], ...astern])
  assert.deepStrictEqual(Object.keys(got).sort(), ['environment.wind.angleTrueGround',
    'environment.wind.directionGround', 'environment.wind.directionGroundStandardDeviation',
    'environment.wind.speedOverGround', 'environment.wind.speedOverGroundStandardDeviation'])
  assert.strictEqual(got['environment.wind.speedOverGround'], 10)
})

test('options out of range are refused, naming the option', () => {
  for (const options of [{ damping: -1 }, { damping: NaN }, { damping: Infinity }, { damping: '2' },
    { maxAge: 1e9 }, { dampingGap: -0.5 }, { variation: 200 }]) {
    assert.throws(() => new TrueWind(options), /: a number from /, JSON.stringify(options))
  }
  assert.throws(() => new TrueWind({ damping: -1 }), /^Error: Damping time constant/)
})

test('a boat without a log wheel: the GPS motion stands in when asked, and the status says so', () => {
  const inputs = [['navigation.headingTrue', 90 * R, 0], ['navigation.courseOverGroundTrue', 90 * R, 0],
    ['navigation.speedOverGround', 5, 0], ...astern]
  const plain = feed(new TrueWind({ publishGround: false }), inputs)
  assert.strictEqual(plain['environment.wind.speedTrue'], null)
  const wind = new TrueWind({ publishGround: false, waterSpeed: 'sog' })
  const got = feed(wind, inputs)
  assert.strictEqual(got['environment.wind.speedTrue'], 10)
  assert.ok(near(got['environment.wind.directionTrue'], 270 * R))
  assert.match(wind.status, /from the course and speed over ground/)
  assert.throws(() => new TrueWind({ waterSpeed: 'gps' }), /Speed through the water from: "log" or "sog"/)
})

test('a calibration file corrects the sensors; the heel comes from the attitude', () => {
  const fs = require('node:fs')
  const os = require('node:os')
  const path = require('node:path')
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-'))
  const file = path.join(folder, 'boat.toml')
  fs.writeFileSync(file, '[wind]\nangle_offset = 10\n\n[heel]\ncorrect_wind = true\n')
  // At rest the true wind is the apparent: the vane's 10 degrees come off, and a vane
  // heeled 60 degrees saw half the wind across the boat.
  const wind = new TrueWind({ publishGround: false, calibrationFile: file })
  const got = feed(wind, [['navigation.headingTrue', 0, 0], ['navigation.speedThroughWater', 0, 0],
    ['navigation.attitude', { roll: 60 * R, pitch: 0, yaw: 0 }, 0], ...apparent(100 * R, 5, 1)])
  // 90 degrees after the offset; across the boat 5 / cos 60 = 10.
  assert.ok(near(got['environment.wind.angleTrueWater'], 90 * R))
  assert.ok(Math.abs(got['environment.wind.speedTrue'] - 10) < 1e-12)
  assert.match(wind.status, /calibration from .*boat.toml/)
  fs.writeFileSync(file, '[wind]\nangle_offset = 99\n')
  assert.throws(() => new TrueWind({ calibrationFile: file }), /^Error: Calibration file: .*boat.toml:2: wind.angle_offset: a number from -45 to 45/)
  assert.throws(() => new TrueWind({ calibrationFile: path.join(folder, 'none.toml') }),
    /Calibration file: cannot read .*none.toml: ENOENT/)
})

test('the calibration\'s settings from the admin form, checked by the library', () => {
  const wind = new TrueWind({ publishGround: false, calibration: { wind: { angle_offset: 10 } } })
  const got = feed(wind, [['navigation.headingTrue', 0, 0], ['navigation.speedThroughWater', 0, 0],
    ...apparent(100 * R, 5, 1)])
  assert.ok(near(got['environment.wind.angleTrueWater'], 90 * R))
  assert.match(wind.status, /calibration from the settings/)
  // Named by the form's own titles, not by a line of a text the owner never wrote.
  assert.throws(() => new TrueWind({ calibration: { leeway: { k: -1 } } }),
    /^Error: Calibration, Leeway, Leeway coefficient k \(leeway = k \* heel \/ STW\^2, knots\): a number from 0 to 100$/)
  assert.throws(() => new TrueWind({ calibration: { wind: { angle_offset: 1 }, heel: { correct_wind: 3 } } }),
    /^Error: Calibration, Heel, Correct the wind for the vane heeling with the mast: true or false$/)
  assert.throws(() => new TrueWind({ calibration: { wind: { height: 10 } }, calibrationFile: '/x.toml' }), /not both/)
})

// A calibration file in a temporary folder, for the cases below.
function calibrationFile (text) {
  const fs = require('node:fs')
  const os = require('node:os')
  const path = require('node:path')
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'qw-')), 'boat.toml')
  fs.writeFileSync(file, text)
  return file
}
const KNOT = 1852 / 3600

test('the upwash table is looked up by the true wind speed in knots, as the file gives them', () => {
  // At rest the true wind is the apparent: 6 kn (3.09 m/s) at 90 degrees. Halfway between
  // the rows of 4 and 8 kn the upwash is 4 degrees, and the wind is turned 4 degrees
  // towards the bow; looked up at 3.09 "knots" it would be the first row's 6.
  const file = calibrationFile('[upwash]\nspeeds = [4, 8, 12]\nangles = [30, 150]\n' +
    'table = [[6, 6], [2, 2], [0, 0]]\n')
  const wind = new TrueWind({ publishGround: false, calibrationFile: file })
  const got = feed(wind, [['navigation.headingTrue', 0, 0], ['navigation.speedThroughWater', 0, 0],
    ...apparent(90 * R, 6 * KNOT, 1)])
  const angle = got['environment.wind.angleTrueWater'] / R
  assert.ok(Math.abs(angle - 86) < 1e-9, `${angle} degrees, not 86`)
  assert.ok(Math.abs(got['environment.wind.speedTrue'] - 6 * KNOT) < 1e-12)
})

// One update as the server hands it over: its source, its sentence, its values.
const update = (seconds, source, sentence, values) => ({
  $source: source, source: { label: source.split('.')[0], type: 'NMEA0183', talker: source.split('.')[1], sentence },
  timestamp: stampAt(seconds), values: values.map(([path, value]) => ({ path, value }))
})
const byPath = (values) => Object.fromEntries(values.map((v) => [v.path, v.value]))

test('a compass\'s steps apply to its own reading, not to the true heading the server made of it', () => {
  // HDG: compass 45, variation 20 E; the server adds headingTrue 65. The deviation table
  // gives 5 at 45 (halfway from 0 at 0 to 10 at 90): the heading is 45 + 5 + 20 = 70, and at
  // rest a wind at 90 degrees to starboard comes from 160. (At 65 the table gives 7.2.)
  const file = calibrationFile('[heading]\ndeviation = [[0, 0], [90, 10], [180, 0], [270, 0]]\n')
  const wind = new TrueWind({ publishGround: false, calibrationFile: file })
  wind.delta(update(0, 'nmea.HC', 'VHW', [['navigation.speedThroughWater', 0]]), T0)
  wind.delta(update(0, 'nmea.HC', 'HDG', [['navigation.headingMagnetic', 45 * R],
    ['navigation.headingTrue', 65 * R], ['navigation.magneticVariation', 20 * R]]), T0)
  const got = byPath(wind.delta(update(1, 'nmea.WI', 'MWV', [['environment.wind.angleApparent', 90 * R],
    ['environment.wind.speedApparent', 5]]), T0 + 1000))
  const direction = got['environment.wind.directionTrue'] / R
  assert.ok(Math.abs(direction - 160) < 1e-9, `${direction} degrees, not 160`)
  // A true heading on its own (a gyro's HDT) is still used.
  const gyro = new TrueWind({ publishGround: false })
  gyro.delta(update(0, 'nmea.HE', 'HDT', [['navigation.headingTrue', 65 * R]]), T0)
  gyro.delta(update(0, 'nmea.HE', 'VHW', [['navigation.speedThroughWater', 0]]), T0)
  const g = byPath(gyro.delta(update(1, 'nmea.WI', 'MWV', [['environment.wind.angleApparent', 90 * R],
    ['environment.wind.speedApparent', 5]]), T0 + 1000))
  assert.ok(near(g['environment.wind.directionTrue'], 155 * R))
})

test('one answer per reading: a VWR after an MWV (the same wind) is not answered again', () => {
  const wind = new TrueWind({ publishGround: false })
  wind.delta(update(0, 'nmea.II', 'VHW', [['navigation.speedThroughWater', 5]]), T0)
  const wind_ = (seconds, sentence) => wind.delta(update(seconds, 'nmea.WI', sentence,
    [['environment.wind.angleApparent', Math.PI], ['environment.wind.speedApparent', 5]]), T0 + seconds * 1000)
  // Before any MWV, VWR is the bus's apparent wind.
  assert.strictEqual(byPath(wind_(1, 'VWR'))['environment.wind.speedTrue'], 10)
  assert.strictEqual(byPath(wind_(2, 'MWV'))['environment.wind.speedTrue'], 10)
  assert.deepStrictEqual(wind_(2, 'VWR'), [])
  assert.deepStrictEqual(wind_(3, 'VWR'), [])
  assert.strictEqual(byPath(wind_(3, 'MWV'))['environment.wind.speedTrue'], 10)
})

test('one heading source, kept while it is fresh: two compasses 20 degrees apart do not take turns', () => {
  const wind = new TrueWind({ maxAge: 5, publishGround: false })
  const directions = new Set()
  let got
  for (let t = 0; t < 10; t += 0.5) {
    // HE reads 0, HC 20, each twice a second, interleaved; HE falls silent at t = 6.
    if (t < 6) feed(wind, [['navigation.headingTrue', 0, t, 'nmea.HE']])
    feed(wind, [['navigation.headingTrue', 20 * R, t + 0.25, 'nmea.HC'], ['navigation.speedThroughWater', 0, t + 0.25]])
    got = feed(wind, apparent(90 * R, 5, t + 0.3, 'nmea.WI', stampAt(t + 0.3)))
    directions.add(Math.round(got['environment.wind.directionTrue'] / R * 1e6) / 1e6)
    if (t === 5) assert.match(wind.status, /heading from nmea\.HE/)
    // HE's last heading is older than the maximum age from t = 11: HC's, from then on.
  }
  assert.deepStrictEqual([...directions], [90])
  got = feed(wind, [['navigation.headingTrue', 20 * R, 11.1, 'nmea.HC'], ['navigation.speedThroughWater', 0, 11.1],
    ...apparent(90 * R, 5, 11.2)])
  assert.ok(near(got['environment.wind.directionTrue'], 110 * R))
  assert.match(wind.status, /heading from nmea\.HC/)
  // A compass that says it has no heading (null) gives way at once.
  feed(wind, [['navigation.headingTrue', null, 11.3, 'nmea.HC'], ['navigation.headingTrue', 0, 11.4, 'nmea.HE']])
  got = feed(wind, [['navigation.speedThroughWater', 0, 11.4], ...apparent(90 * R, 5, 11.5)])
  assert.ok(near(got['environment.wind.directionTrue'], 90 * R))
  // One asked for by name is the only one, fresh or not.
  const named = new TrueWind({ headingSource: 'nmea.HC', publishGround: false })
  got = feed(named, [['navigation.headingTrue', 20 * R, 0, 'nmea.HC'], ['navigation.headingTrue', 0, 0.5, 'nmea.HE'],
    ['navigation.speedThroughWater', 0, 0.5], ...apparent(90 * R, 5, 1)])
  assert.ok(near(got['environment.wind.directionTrue'], 110 * R))
  assert.match(named.status, /heading from nmea\.HC/)
})

test('the current where the heading, the log, the course and the speed over ground are fresh', () => {
  // Heading north at 5 m/s through the water, going east at 5 m/s over the ground: a
  // current of 5 sqrt 2 m/s setting south-east.
  const wind = new TrueWind({ maxAge: 5 })
  const inputs = [['navigation.headingTrue', 0, 0], ['navigation.speedThroughWater', 5, 0],
    ['navigation.courseOverGroundTrue', 90 * R, 0], ['navigation.speedOverGround', 5, 0]]
  let got = feed(wind, [...inputs, ...astern])
  assert.ok(Math.abs(got['environment.current.drift'] - 5 * Math.SQRT2) < 1e-12)
  assert.ok(near(got['environment.current.setTrue'], 135 * R))
  assert.match(wind.status, /the current/)
  // The course goes stale: the current is null, not the last one.
  got = feed(wind, [['navigation.headingTrue', 0, 6], ['navigation.speedThroughWater', 5, 6],
    ['navigation.speedOverGround', 5, 6], ...apparent(Math.PI, 5, 6.5)])
  assert.deepStrictEqual([got['environment.current.drift'], got['environment.current.setTrue']], [null, null])
  // A boat whose GPS stands in for the log has no current; one that never had a course
  // publishes none.
  const sog = feed(new TrueWind({ waterSpeed: 'sog' }), [...inputs, ...astern])
  assert.ok(!('environment.current.drift' in sog))
  const noGps = feed(new TrueWind(), [inputs[0], inputs[1], ...astern])
  assert.ok(!('environment.current.drift' in noGps))
})

test('with a calibration: the corrected apparent wind and, with a height, the speeds at 10 m', () => {
  // At rest: the vane's 10 degrees come off; the anemometer at 25 m sees more wind than at
  // 10 m by the logarithmic profile over the open sea (roughness 0.2 mm).
  const wind = new TrueWind({ publishApparent: true, calibration: { wind: { angle_offset: 10, height: 25 } } })
  const got = feed(wind, [['navigation.headingTrue', 0, 0], ['navigation.speedThroughWater', 0, 0],
    ['navigation.courseOverGroundTrue', 0, 0], ['navigation.speedOverGround', 0, 0], ...apparent(100 * R, 8, 1)])
  assert.ok(near(got['environment.wind.angleApparent'], 90 * R))
  assert.ok(Math.abs(got['environment.wind.speedApparent'] - 8) < 1e-12)
  const factor = Math.log(10 / 0.0002) / Math.log(25 / 0.0002)
  assert.ok(Math.abs(got['environment.wind.speedTrue10m'] - 8 * factor) < 1e-12, got['environment.wind.speedTrue10m'])
  assert.ok(Math.abs(got['environment.wind.speedOverGround10m'] - 8 * factor) < 1e-12)
  assert.match(wind.status, /the corrected apparent wind; the speeds at 10 m/)
  // Without a calibration the apparent wind is the sensor's own, not published again; without
  // a height there are no speeds at 10 m; and the apparent wind is off unless asked for.
  const plain = feed(new TrueWind({ publishApparent: true }), [['navigation.speedThroughWater', 0, 0], ...apparent(100 * R, 8, 1)])
  assert.ok(!('environment.wind.angleApparent' in plain) && !('environment.wind.speedTrue10m' in plain))
  const off = feed(new TrueWind({ calibration: { wind: { angle_offset: 10 } } }),
    [['navigation.speedThroughWater', 0, 0], ...apparent(100 * R, 8, 1)])
  assert.ok(!('environment.wind.angleApparent' in off) && !('environment.wind.speedTrue10m' in off))
})

test('an update rate: every reading by default, else the first after each interval', () => {
  const every = new TrueWind()
  assert.deepStrictEqual([0, 10, 20].map((t) => every.due(T0 + t)), [true, true, true])
  const wind = new TrueWind({ interval: 1 })
  const due = [0, 400, 999, 1000, 1500, 2100, 2200].map((ms) => wind.due(T0 + ms))
  assert.deepStrictEqual(due, [true, false, false, true, false, true, false])
  // A clock set back does not silence it.
  assert.strictEqual(wind.due(T0 - 60000), true)
  for (const interval of [-1, 3601, '1']) assert.throws(() => new TrueWind({ interval }), /Publish at most every/)
})

test('with an update rate, the readings between two updates publish nothing', () => {
  const wind = new TrueWind({ interval: 1, publishGround: false })
  const published = [0, 0.3, 0.6, 1.0, 1.2].map((t) => feed(wind, [['navigation.speedThroughWater', 5, t],
    ...apparent(Math.PI, 5 + t, t)])['environment.wind.speedTrue'])
  assert.deepStrictEqual(published, [10, undefined, undefined, 11, undefined])
})
