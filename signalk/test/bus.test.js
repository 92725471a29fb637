// The true wind on the buses: the sentences the plugin sends, read back by a small NMEA 0183
// reader of this test's own (checksum, fields), and the PGNs it hands the server, for the
// cases at the edges of the formats: both sides, dead ahead and astern, 359.99 degrees
// (written 0.0), a calm (no angle).
'use strict'
const test = require('node:test')
const assert = require('node:assert')
const { busOptions, sentences, pgns } = require('../lib/bus.js')

const KNOT = 1852 / 3600

// An NMEA 0183 sentence's talker, type and fields; throws on a wrong checksum.
function read (sentence) {
  const m = /^\$([A-Z0-9]{2})([A-Z]{3}),(.*)\*([0-9A-F]{2})$/.exec(sentence)
  assert.ok(m, sentence)
  let x = 0
  for (const c of sentence.slice(1, sentence.indexOf('*'))) x ^= c.charCodeAt(0)
  assert.strictEqual(x, parseInt(m[4], 16), `checksum of ${sentence}`)
  return { talker: m[1], type: m[2], fields: m[3].split(',') }
}

const answer = (angle, direction, speed, groundDirection = direction, groundSpeed = speed) => ({
  water: { angle, direction, speed }, ground: { angle: NaN, direction: groundDirection, speed: groundSpeed },
  magneticDirection: Number.isFinite(direction) ? direction + 2 : NaN
})

test('MWV T, MWD and VWT as written: 0 to 360, and 0 to 180 with a side', () => {
  const o = busOptions({ nmea0183: true, talker: 'QW' })
  const cases = [
    // angle off the bow, direction, m/s: MWV's angle, VWT's angle and side, MWD's direction
    [45, 135, 10, '45.0', '45.0', 'R', '135.0'],
    [-45, 45, 10, '315.0', '45.0', 'L', '45.0'],
    [180, 270, 10, '180.0', '180.0', 'R', '270.0'],
    [-179.99, 270.01, 10, '180.0', '180.0', 'L', '270.0'],
    [-0.01, 359.99, 10, '0.0', '0.0', 'L', '0.0'],
    [0, 0, 10, '0.0', '0.0', 'R', '0.0'],
    [NaN, NaN, 0, '', '', '', '']
  ]
  for (const [angle, direction, speed, mwvAngle, vwtAngle, side, mwdDirection] of cases) {
    const s = sentences(answer(angle, direction, speed), o).map(read)
    assert.deepStrictEqual(s.map((x) => x.talker + x.type), ['QWMWV', 'QWMWD', 'QWVWT'])
    const [mwv, mwd, vwt] = s.map((x) => x.fields)
    const knots = (speed / KNOT).toFixed(1)
    assert.deepStrictEqual(mwv, [mwvAngle, 'T', knots, 'N', 'A'], `${angle}`)
    assert.deepStrictEqual(vwt, [vwtAngle, side, knots, 'N', speed.toFixed(1), 'M', (speed * 3.6).toFixed(1), 'K'], `${angle}`)
    const magnetic = Number.isFinite(direction) ? ((direction + 2) % 360).toFixed(1) : ''
    assert.deepStrictEqual(mwd, [mwdDirection, 'T', magnetic, 'M', knots, 'N', speed.toFixed(1), 'M'], `${angle}`)
  }
  // Nothing without a speed; only what is asked; none when off.
  assert.deepStrictEqual(sentences(answer(NaN, NaN, NaN), o), [])
  assert.deepStrictEqual(sentences(answer(10, 20, 5), busOptions({ nmea0183: true, sentences: ['MWD'] }))
    .map((x) => read(x).talker + read(x).type), ['IIMWD'])
  assert.deepStrictEqual(sentences(answer(10, 20, 5), busOptions({})), [])
})

test('PGN 130306: the angle off the bow over the water, the direction over the ground', () => {
  const o = busOptions({ nmea2000: true, sourceAddress: 42 })
  const [water, ground] = pgns(answer(-90, 0, 5, 10, 6), o)
  assert.deepStrictEqual([water.pgn, water.src, water.fields.reference], [130306, 42, 'True (boat referenced)'])
  assert.ok(Math.abs(water.fields.windAngle - 1.5 * Math.PI) < 1e-12)
  assert.strictEqual(water.fields.windSpeed, 5)
  assert.deepStrictEqual([ground.fields.reference, ground.fields.windSpeed], ['True (ground referenced to North)', 6])
  assert.ok(Math.abs(ground.fields.windAngle - 10 * Math.PI / 180) < 1e-12)
  // A calm has no angle; a wind without a speed is not sent.
  const calm = pgns(answer(NaN, NaN, 0, NaN, NaN), o)
  assert.strictEqual(calm.length, 1)
  assert.ok(!('windAngle' in calm[0].fields))
  assert.deepStrictEqual(pgns(answer(1, 2, 3), busOptions({})), [])
})

test('bus options out of range are refused, naming the option', () => {
  for (const [options, said] of [[{ talker: 'q' }, /Talker of the sentences: two capital/],
    [{ sentences: ['MWV', 'XDR'] }, /Sentences sent: a list/], [{ sourceAddress: 252 }, /source address.*0 to 251/],
    [{ sourceAddress: 1.5 }, /source address/]]) {
    assert.throws(() => busOptions(options), said, JSON.stringify(options))
  }
})
