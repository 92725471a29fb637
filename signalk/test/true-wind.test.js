// The plugin's logic: which inputs are used when, and what is published, in Signal K's
// units. Cases with exact answers: the boat at 5 m/s with 5 m/s of apparent wind dead
// astern has a true wind of 10 m/s from astern.
'use strict'
const test = require('node:test')
const assert = require('node:assert')
const { TrueWind } = require('../lib/true-wind.js')

const T0 = Date.parse('2026-06-01T12:00:00Z')
const R = Math.PI / 180

function feed (wind, updates) {
  let out = []
  for (const [path, value, seconds] of updates) out = wind.update(path, value, T0 + seconds * 1000)
  return Object.fromEntries(out.map((v) => [v.path, v.value]))
}

const astern = [['environment.wind.angleApparent', Math.PI, 1], ['environment.wind.speedApparent', 5, 1]]

test('the true wind over the water and over the ground, in radians and m/s', () => {
  const got = feed(new TrueWind(), [['navigation.headingTrue', 90 * R, 0], ['navigation.speedThroughWater', 5, 0],
    ['navigation.courseOverGroundTrue', 90 * R, 0], ['navigation.speedOverGround', 5, 0], ...astern])
  assert.deepStrictEqual(Object.keys(got).sort(), [
    'environment.wind.angleTrueGround', 'environment.wind.angleTrueWater', 'environment.wind.directionGround',
    'environment.wind.directionTrue', 'environment.wind.speedOverGround', 'environment.wind.speedTrue'])
  assert.strictEqual(got['environment.wind.speedTrue'], 10)
  assert.ok(Math.abs(got['environment.wind.angleTrueWater'] - Math.PI) < 1e-15)
  assert.ok(Math.abs(got['environment.wind.directionTrue'] - 270 * R) < 1e-15)
  assert.strictEqual(got['environment.wind.speedOverGround'], 10)
})

test('the wind over the ground uses the course, not the heading', () => {
  // Heading north, drifting east at 5 m/s, no wind over the ground makes 5 m/s from the east
  // on the anemometer: 90 degrees to starboard.
  const got = feed(new TrueWind(), [['navigation.headingTrue', 0, 0], ['navigation.courseOverGroundTrue', 90 * R, 0],
    ['navigation.speedOverGround', 5, 0], ['environment.wind.angleApparent', 90 * R, 1],
    ['environment.wind.speedApparent', 5, 1]])
  assert.ok(got['environment.wind.speedOverGround'] < 1e-12)
  assert.strictEqual(got['environment.wind.angleTrueGround'], undefined) // a calm has no angle
})

test('inputs older than the maximum age are not used; nothing fresh, nothing published', () => {
  const wind = new TrueWind({ maxAge: 5 })
  assert.deepStrictEqual(feed(wind, [['navigation.speedThroughWater', 5, 0],
    ['environment.wind.angleApparent', Math.PI, 5], ['environment.wind.speedApparent', 5, 5]]),
  { 'environment.wind.angleTrueWater': Math.PI, 'environment.wind.speedTrue': 10 })
  assert.deepStrictEqual(feed(wind, [['environment.wind.angleApparent', Math.PI, 5.001],
    ['environment.wind.speedApparent', 5, 5.001]]), {})
})

test('one answer per reading: a new speed never goes with the old angle', () => {
  const wind = new TrueWind()
  feed(wind, [['navigation.speedThroughWater', 5, 0], ...astern])
  assert.deepStrictEqual(feed(wind, [['environment.wind.speedApparent', 7, 3]]), {})
  assert.strictEqual(feed(wind, [['environment.wind.angleApparent', Math.PI, 3]])['environment.wind.speedTrue'], 12)
})

test('a calm gives a speed and no angle', () => {
  const got = feed(new TrueWind(), [['navigation.headingTrue', 0, 0], ['navigation.speedThroughWater', 5, 0],
    ['environment.wind.angleApparent', 0, 1], ['environment.wind.speedApparent', 5, 1]])
  assert.deepStrictEqual(got, { 'environment.wind.speedTrue': 0 })
})

test('a magnetic heading with the variation gives the true direction', () => {
  const got = feed(new TrueWind(), [['navigation.headingMagnetic', 93 * R, 0], ['navigation.magneticVariation', -3 * R, 0],
    ['navigation.speedThroughWater', 5, 0], ...astern])
  assert.ok(Math.abs(got['environment.wind.directionTrue'] - 270 * R) < 1e-12)
  const none = feed(new TrueWind(), [['navigation.headingMagnetic', 93 * R, 0], ['navigation.speedThroughWater', 5, 0], ...astern])
  assert.strictEqual(none['environment.wind.directionTrue'], undefined)
  assert.strictEqual(none['environment.wind.speedTrue'], 10)
})

test('damping follows the step response by the timestamps', () => {
  const wind = new TrueWind({ damping: 2, maxAge: 10 })
  feed(wind, [['navigation.speedThroughWater', 5, 0], ...astern])
  let speed
  for (let t = 2; t <= 6; t++) {
    speed = feed(wind, [['navigation.speedThroughWater', 5, t], ['environment.wind.angleApparent', Math.PI, t],
      ['environment.wind.speedApparent', 15, t]])['environment.wind.speedTrue']
    assert.ok(Math.abs(speed - (20 - 10 * Math.exp(-(t - 1) / 2))) < 1e-12, `t = ${t}: ${speed}`)
  }
  wind.stop()
})

test('which winds are published is the user\'s choice', () => {
  const got = feed(new TrueWind({ publishWater: false }), [['navigation.headingTrue', 0, 0],
    ['navigation.speedThroughWater', 5, 0], ['navigation.courseOverGroundTrue', 0, 0],
    ['navigation.speedOverGround', 5, 0], ...astern])
  assert.deepStrictEqual(Object.keys(got).filter((p) => p.endsWith('Water') || p.endsWith('speedTrue')), [])
  assert.strictEqual(got['environment.wind.speedOverGround'], 10)
})
