// The corrected true wind back on the boat's buses, for the displays at the helm: NMEA 0183
// sentences (written by the library, as windspeed --nmea writes them) and NMEA 2000 PGN
// 130306 in canboatjs's JSON, which the server's NMEA 2000 connection encodes and sends.
'use strict'

const qw = require('./quelvarwind.js')

const RADIANS = Math.PI / 180

// The options of the form for the buses, with their defaults.
const BUS = {
  nmea0183: { type: 'boolean', title: 'Send the true wind as NMEA 0183 (MWV T, MWD, VWT)', default: false },
  talker: {
    type: 'string',
    title: 'Talker of the sentences',
    description: 'Two letters or digits; a talker of its own lets a display tell these from the instruments\'',
    default: 'II',
    pattern: '^[A-Z0-9]{2}$'
  },
  sentences: {
    type: 'array',
    title: 'Sentences sent',
    items: { type: 'string', enum: ['MWV', 'MWD', 'VWT'] },
    uniqueItems: true,
    default: ['MWV', 'MWD', 'VWT']
  },
  nmea2000: {
    type: 'boolean',
    title: 'Send the true wind as NMEA 2000 (PGN 130306: true over the water, and over the ground)',
    default: false
  },
  sourceAddress: {
    type: 'integer',
    title: 'NMEA 2000 source address of the PGNs',
    description: 'Where the server\'s NMEA 2000 connection claims an address of its own, it sends with that one',
    minimum: 0,
    maximum: 251,
    default: 100
  }
}
const SENTENCE_BITS = { MWV: 1, MWD: 2, VWT: 4 }
// PGN 130306's references (canboatjs's words): the wind off the bow relative to the water
// (3), and the wind over the ground from true north (0).
const OVER_WATER = 'True (boat referenced)'
const OVER_GROUND = 'True (ground referenced to North)'
const TWO_PI = 2 * Math.PI

// The bus options as given, checked: an Error naming the option.
function busOptions (options) {
  const o = {}
  for (const [key, { default: d }] of Object.entries(BUS)) o[key] = options[key] === undefined ? d : options[key]
  if (typeof o.talker !== 'string' || !/^[A-Z0-9]{2}$/.test(o.talker)) {
    throw new Error(`${BUS.talker.title}: two capital letters or digits, not ${JSON.stringify(o.talker)}`)
  }
  if (!Array.isArray(o.sentences) || !o.sentences.every((s) => s in SENTENCE_BITS)) {
    throw new Error(`${BUS.sentences.title}: a list of MWV, MWD and VWT, not ${JSON.stringify(o.sentences)}`)
  }
  if (!Number.isInteger(o.sourceAddress) || o.sourceAddress < 0 || o.sourceAddress > 251) {
    throw new Error(`${BUS.sourceAddress.title}: a whole number from 0 to 251, not ${JSON.stringify(o.sourceAddress)}`)
  }
  o.which = o.sentences.reduce((bits, s) => bits | SENTENCE_BITS[s], 0)
  return o
}

// The sentences for one answer of the pipeline (lib/quelvarwind.js's Live.apparent): the
// true wind over the water; none where it has no speed. Without CR LF (the server adds it).
function sentences (answer, o) {
  const w = answer.water
  if (!o.nmea0183 || o.which === 0 || !Number.isFinite(w.speed)) return []
  const text = qw.sentences(o.talker, o.which, w.angle, w.direction, answer.magneticDirection, w.speed, 1)
  return text.split('\r\n').filter((s) => s !== '')
}

// An angle in radians in [0, 2 pi), as the PGN's unsigned field holds it.
function unsigned (degrees) {
  const r = degrees * RADIANS
  return r < 0 ? r + TWO_PI : r
}

// The PGNs for one answer: 130306 over the water (the angle off the bow) and over the
// ground (the direction it blows from); a calm without its angle.
function pgns (answer, o) {
  if (!o.nmea2000) return []
  const out = []
  for (const [wind, reference, angle] of [[answer.water, OVER_WATER, answer.water.angle],
    [answer.ground, OVER_GROUND, answer.ground.direction]]) {
    if (!Number.isFinite(wind.speed)) continue
    const fields = { sid: 0xff, windSpeed: wind.speed, reference }
    if (Number.isFinite(angle)) fields.windAngle = unsigned(angle)
    out.push({ pgn: 130306, prio: 2, dst: 255, src: o.sourceAddress, fields })
  }
  return out
}

module.exports = { BUS, busOptions, sentences, pgns }
