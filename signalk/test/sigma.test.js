// The standard deviations of the true winds the plugin publishes beside them: the library's
// propagation of the sensors' own (the calibration's [uncertainty], else the defaults), on
// the inputs the winds were worked out from, checked against a propagation apart from the
// library (central differences) and a Monte Carlo of the same errors.
'use strict'
const test = require('node:test')
const assert = require('node:assert')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')
const { TrueWind } = require('../lib/true-wind.js')
const { propagated, withinBand } = require('./sigma-oracle.js')

const T0 = Date.parse('2026-06-01T12:00:00Z')
const R = Math.PI / 180
const P = 'environment.wind.'

// One reading: heading, speed through the water, course and speed over ground (any of them
// null: not sent), the apparent angle (degrees off the bow) and speed (m/s); the values
// published, by path.
function reading (wind, { heading, stw, cog, sog, angle, speed }) {
  const stamp = new Date(T0 + 1000).toISOString()
  const inputs = [['navigation.headingTrue', heading, R], ['navigation.speedThroughWater', stw, 1],
    ['navigation.courseOverGroundTrue', cog, R], ['navigation.speedOverGround', sog, 1]]
  for (const [p, v, f] of inputs) if (v !== null) wind.update(p, v * f, T0, 'nmea.II', stamp)
  wind.update(P + 'angleApparent', angle * R, T0 + 1000, 'nmea.WI', stamp)
  const out = wind.update(P + 'speedApparent', speed, T0 + 1000, 'nmea.WI', stamp)
  return Object.fromEntries(out.map((v) => [v.path, v.value]))
}

// The four standard deviations as published (degrees and m/s), null where none.
function sigmas (got) {
  const deg = (v) => (v === null ? null : v / R)
  return [deg(got[P + 'directionTrueStandardDeviation']), got[P + 'speedTrueStandardDeviation'],
    deg(got[P + 'directionGroundStandardDeviation']), got[P + 'speedOverGroundStandardDeviation']]
}

function close (got, want, what) {
  assert.strictEqual(got.length, want.length, what)
  got.forEach((g, i) => {
    if (want[i] === null) return assert.strictEqual(g, null, `${what}: [${i}] ${g}, not null`)
    assert.ok(typeof g === 'number' && Math.abs(g - want[i]) <= 1e-6 * want[i], `${what}: [${i}] ${g}, not ${want[i]}`)
  })
}

const CASES = [
  // Beating, reaching, running, a fast boat in a light wind (its true wind near the boat's
  // own speed), and the current setting across the course.
  { heading: 30, stw: 5, cog: 40, sog: 6, angle: 40, speed: 12 },
  { heading: 200, stw: 7, cog: 195, sog: 7.5, angle: -95, speed: 9 },
  { heading: 350, stw: 4, cog: 352, sog: 4.2, angle: 170, speed: 3 },
  { heading: 90, stw: 10, cog: 90, sog: 10, angle: 10, speed: 10.5 },
  { heading: 0, stw: 3, cog: 60, sog: 2.5, angle: -60, speed: 6 }
]
const inputsOf = (c, ground) => [c.heading, c.angle, c.speed, ground ? c.cog : null, ground ? c.sog : c.stw]

test('the standard deviations are the propagation of the default sensor sigmas, over the water and the ground', () => {
  for (const c of CASES) {
    const wind = new TrueWind()
    const got = sigmas(reading(wind, c))
    close(got, [...propagated(inputsOf(c, false)), ...propagated(inputsOf(c, true))], JSON.stringify(c))
    wind.stop()
    // Without a log wheel the wind over the water is worked out from the course and speed
    // over ground, and so are its standard deviations.
    const sog = new TrueWind({ waterSpeed: 'sog' })
    close(sigmas(reading(sog, c)).slice(0, 2), propagated(inputsOf(c, true)), 'sog: ' + JSON.stringify(c))
    sog.stop()
  }
})

test('the calibration file\'s [uncertainty] sets the sensors\' sigmas and their correlations', () => {
  const given = {
    heading: 1.5, apparent_angle: 4, apparent_speed: 0.3, apparent_speed_fraction: 0.05, course: 2,
    ground_speed: 0.2, ground_speed_fraction: 0.01, water_speed: 0.4, water_speed_fraction: 0.03
  }
  const correlations = [['heading', 'course', 0.8], ['apparent_speed', 'boat_speed', -0.3]]
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-sigma-'))
  const file = path.join(dir, 'calibration.toml')
  fs.writeFileSync(file, '[wind]\nangle_offset = 0\n\n[uncertainty]\n' +
    Object.entries(given).map(([k, v]) => `${k} = ${v}`).join('\n') +
    '\ncorrelations = [["heading", "course", 0.8], ["apparent_speed", "boat_speed", -0.3]]\n')
  try {
    for (const c of CASES) {
      const wind = new TrueWind({ calibrationFile: file })
      const got = sigmas(reading(wind, c))
      close(got, [...propagated(inputsOf(c, false), given, correlations),
        ...propagated(inputsOf(c, true), given, correlations)], JSON.stringify(c))
      // Not the defaults' (the file's sigmas are larger).
      assert.ok(got[1] > propagated(inputsOf(c, false))[1] * 1.2, JSON.stringify(c))
      wind.stop()
    }
    // A calibration found as it sails and applied keeps the sensors' sigmas of the one it
    // takes the place of (the correlations too).
    const qw = require('../lib/quelvarwind.js')
    const applied = path.join(dir, 'applied.toml')
    fs.writeFileSync(applied, qw.mergeCalibration('# found\n[wind]\nangle_offset = 1\n', fs.readFileSync(file, 'utf8')))
    const before = new TrueWind({ calibrationFile: file })
    const after = new TrueWind({ calibrationFile: applied })
    close(sigmas(reading(after, CASES[0])), sigmas(reading(before, CASES[0])), 'applied')
    before.stop()
    after.stop()
    fs.writeFileSync(file, '[uncertainty]\nheading = 90\n')
    assert.throws(() => new TrueWind({ calibrationFile: file }), /uncertainty\.heading/)
    fs.writeFileSync(file, '[uncertainty]\nanemometer = 1\n')
    assert.throws(() => new TrueWind({ calibrationFile: file }), /not a key of \[uncertainty\]/)
  } finally {
    fs.rmSync(dir, { recursive: true, force: true })
  }
})

test('the form\'s sensor sigmas are those of a file\'s [uncertainty], and out of range say so in the form\'s words', () => {
  const given = { heading: 1.5, apparent_angle: 4, apparent_speed: 0.3, course: 2, ground_speed_fraction: 0.01, water_speed: 0.4 }
  for (const c of CASES) {
    const wind = new TrueWind({ calibration: { uncertainty: given } })
    close(sigmas(reading(wind, c)), [...propagated(inputsOf(c, false), given), ...propagated(inputsOf(c, true), given)],
      'form: ' + JSON.stringify(c))
    wind.stop()
  }
  assert.throws(() => new TrueWind({ calibration: { uncertainty: { heading: 50 } } }),
    /^Error: Calibration, The sensors' standard deviations[^,]*, Heading \(degrees\): a number from 0 to 45$/)
})

test('the 2-sigma band published holds 95 % of simulated sensor errors', () => {
  for (const c of CASES.slice(0, 3)) {
    for (const ground of [false, true]) {
      const wind = new TrueWind()
      const got = sigmas(reading(wind, c))
      const sd = ground ? got.slice(2) : got.slice(0, 2)
      for (const share of withinBand(inputsOf(c, ground), sd)) {
        assert.ok(Math.abs(share - 0.95) <= 0.02, `${JSON.stringify(c)} ${ground ? 'ground' : 'water'}: ${share}`)
      }
      wind.stop()
    }
  }
})

test('no standard deviation where its wind, or its direction, is not published', () => {
  const c = CASES[0]
  // No log: no true wind over the water, and no standard deviations of it.
  const wind = new TrueWind()
  let got = sigmas(reading(wind, Object.assign({}, c, { stw: null })))
  assert.deepStrictEqual([got[0], got[1]], [null, null])
  assert.ok(got[2] > 0 && got[3] > 0)
  wind.stop()
  // No heading: the wind over the water has a speed but no direction.
  const noHeading = new TrueWind()
  got = sigmas(reading(noHeading, Object.assign({}, c, { heading: null })))
  assert.strictEqual(got[0], null)
  close([got[1]], [propagated([0, c.angle, c.speed, null, c.stw])[1]], 'no heading')
  noHeading.stop()
  // A calm over the ground (drifting east at 5 m/s under 5 m/s of apparent wind on the beam):
  // no direction, and none of its standard deviation; its speed's, that of the wind
  // vector's error (never null beside a speed of 0).
  const calm = new TrueWind()
  got = sigmas(reading(calm, { heading: 0, stw: 0, cog: 90, sog: 5, angle: 90, speed: 5 }))
  assert.strictEqual(got[2], null)
  close([got[3]], [propagated([0, 90, 5, 90, 5])[1]], 'calm')
  assert.ok(got[3] > 0.15 && got[3] < 0.2, `calm: ${got[3]}`)
  calm.stop()
  // A light wind within its own uncertainty of a calm: its direction undetermined.
  const light = new TrueWind()
  got = sigmas(reading(light, { heading: 0, stw: 5, cog: 0, sog: 5, angle: 0, speed: 5.05 }))
  close([got[0], got[2]], [180 / Math.sqrt(3), 180 / Math.sqrt(3)], 'light')
  light.stop()
  // The user's choice of winds holds for their standard deviations too.
  const groundOnly = new TrueWind({ publishWater: false })
  const out = reading(groundOnly, c)
  assert.ok(!(P + 'speedTrueStandardDeviation' in out) && P + 'speedOverGroundStandardDeviation' in out)
  groundOnly.stop()
})
