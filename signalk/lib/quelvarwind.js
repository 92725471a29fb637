// The QuelvarWind numeric library in WebAssembly: the same functions and the same bits as
// the C library (the module is the library's own code compiled with emscripten, without
// contraction). Degrees and any one speed unit, as the C API takes them.
'use strict'

const factory = require('./quelvarwind-wasm.js')

let wasm = null

// The module, made once; synchronous (the module is embedded and compiled at once).
function module_ () {
  if (wasm === null) {
    const made = factory()
    if (typeof made._qwjs_true_wind !== 'function') {
      throw new Error('quelvarwind: the WebAssembly module did not load')
    }
    wasm = made
  }
  return wasm
}

function result (pointer, n = 3) {
  const heap = module_().HEAPF64
  const at = pointer >> 3
  return n === 3
    ? { angle: heap[at], direction: heap[at + 1], speed: heap[at + 2] }
    : Array.from(heap.subarray(at, at + n))
}

// The true wind over the water: heading (TO, degrees true), speed through the water, the
// apparent wind's angle off the bow (clockwise) and speed.
function trueWind (heading, boatSpeed, apparentAngle, apparentSpeed) {
  return result(module_()._qwjs_true_wind(heading, boatSpeed, apparentAngle, apparentSpeed))
}

// The wind over the ground: the anemometer on the heading, the boat moving along its course.
function groundWind (heading, course, speedOverGround, apparentAngle, apparentSpeed) {
  return result(module_()._qwjs_ground_wind(heading, course, speedOverGround, apparentAngle,
    apparentSpeed))
}

// The apparent wind a boat measures in a true wind (FROM direction, speed).
function apparentWind (heading, boatSpeed, trueDirection, trueSpeed) {
  return result(module_()._qwjs_apparent_wind(heading, boatSpeed, trueDirection, trueSpeed))
}

// Exponential damping with a time constant in seconds, as qw_damp: the speed as a number,
// angle and direction as unit vectors; a gap longer than maxGap, or time not moving on,
// starts afresh.
class Damper {
  constructor (timeConstant, maxGap) {
    this.pointer = module_()._qwjs_damper_new(timeConstant, maxGap)
    if (this.pointer === 0) throw new Error('quelvarwind: no memory for a damper')
  }

  damp (time, wind) {
    return result(module_()._qwjs_damp(this.pointer, time, wind.angle, wind.direction, wind.speed))
  }

  free () {
    if (this.pointer !== 0) module_()._qwjs_damper_free(this.pointer)
    this.pointer = 0
  }
}

// The mean of a window of winds, as qw_mean_wind.
function meanWind (directions, speeds) {
  const m = module_()
  const n = directions.length
  const at = m._qwjs_buffer(2 * n) >> 3
  m.HEAPF64.set(directions, at)
  m.HEAPF64.set(speeds, at + n)
  const [direction, speed, vectorSpeed, directionSd, count] = result(m._qwjs_mean_wind(n), 5)
  return { direction, speed, vectorSpeed, directionSd, count }
}

// The correction chain: its settings and one reading as one array, in the layout of
// src/numeric/correction_layout.h (the shared table's); its nine results.
function corrected (values) {
  const m = module_()
  const at = m._qwjs_buffer(values.length) >> 3
  m.HEAPF64.set(values, at)
  return result(m._qwjs_corrected(), 9)
}

// The true wind over the water as NMEA 0183 sentences, as windspeed --nmea writes them:
// MWV T, MWD and VWT (bits 1, 2 and 4 of `which`) with the talker, the angle off the bow and
// the direction in degrees, the speed in m/s written with `decimals` decimals. The
// sentences with their checksums, each ending in CR LF.
function sentences (talker, which, angle, direction, magneticDirection, speed, decimals) {
  const m = module_()
  const text = m._malloc(3)
  m.stringToUTF8(talker, text, 3)
  const out = m.UTF8ToString(m._qwjs_sentences(text, which, angle, direction, magneticDirection, speed, decimals))
  m._free(text)
  return out
}

// The calibration found (a calibration file's text) with the keys of the one in force that
// it does not set, each under its section.
function mergeCalibration (found, current) {
  const m = module_()
  const texts = [found, current].map((t) => {
    const size = m.lengthBytesUTF8(t) + 1
    const at = m._malloc(size)
    m.stringToUTF8(t, at, size)
    return at
  })
  const out = m.UTF8ToString(m._qwjs_calibration_merge(texts[0], texts[1]))
  texts.forEach((at) => m._free(at))
  return out
}

function version () {
  return module_().UTF8ToString(module_()._qw_version())
}

// The library's names of its settings, inputs and causes, by number.
function names (count, name) {
  const m = module_()
  return Array.from({ length: m[count]() }, (_, i) => m.UTF8ToString(m[name](i)))
}
// The shapes of a calibration file's keys, by the library's numbers (qw::CalibrationShape).
const CALIBRATION_SHAPES = ['number', 'flag', 'increasing', 'pairs', 'rows']
let tables = null
function table () {
  if (tables === null) {
    const m = module_()
    const settings = names('_qwjs_setting_count', '_qwjs_setting_name')
    tables = {
      settings,
      inputs: names('_qwjs_input_count', '_qwjs_input_name'),
      causes: names('_qwjs_cause_count', '_qwjs_cause_words'),
      ranges: Object.fromEntries(settings.map((name, i) => {
        const at = m._qwjs_setting_range(i) >> 3
        return [name, { low: m.HEAPF64[at], high: m.HEAPF64[at + 1] }]
      })),
      defaultMaxAge: m._qwjs_default_max_age(),
      // A calibration file's keys, in the library's order: each one's section, name, shape
      // (CALIBRATION_SHAPES), the values its numbers may take, unit and help.
      calibrationKeys: Array.from({ length: m._qwjs_calibration_key_count() }, (_, i) => {
        const at = m._qwjs_calibration_key_range(i) >> 3
        return {
          section: m.UTF8ToString(m._qwjs_calibration_key_section(i)),
          name: m.UTF8ToString(m._qwjs_calibration_key_name(i)),
          shape: CALIBRATION_SHAPES[m._qwjs_calibration_key_shape(i)],
          low: m.HEAPF64[at],
          high: m.HEAPF64[at + 1],
          unit: m.UTF8ToString(m._qwjs_calibration_key_unit(i)),
          help: m.UTF8ToString(m._qwjs_calibration_key_help(i))
        }
      }),
      // Its sections by name: how a form titles each.
      calibrationSections: Object.fromEntries(names('_qwjs_calibration_section_count', '_qwjs_calibration_section_name')
        .map((name, i) => [name, m.UTF8ToString(m._qwjs_calibration_section_title(i))]))
    }
  }
  return tables
}

// The words of each cause in a set of them (bits, as the library gives them).
function causes (bits) {
  return table().causes.filter((_, i) => (bits & (1 << i)) !== 0)
}

// Live values through the library's pipeline: each input aged on the caller's clock (the
// moment it arrived, in seconds), the apparent wind's angle and speed paired only when they
// belong to one reading, the heading chosen, the winds worked out and damped.
class Live {
  // waterFromGround: a boat without a log wheel, its course and speed over ground taken as
  // its motion through the water.
  // calibration: a calibration file's text (TOML), or empty.
  constructor ({
    maxAge, damping = 0, dampingGap = maxAge, variation = NaN, water = true, ground = true,
    waterFromGround = false, calibration = ''
  }) {
    const m = module_()
    const size = m.lengthBytesUTF8(calibration) + 1
    const text = m._malloc(size)
    m.stringToUTF8(calibration, text, size)
    this.pointer = m._qwjs_live_new(maxAge, damping, dampingGap, variation, water ? 1 : 0,
      ground ? 1 : 0, waterFromGround ? 1 : 0, text)
    m._free(text)
    if (this.pointer === 0) throw new Error(m.UTF8ToString(m._qwjs_error()))
    this.inputs = Object.fromEntries(table().inputs.map((name, i) => [name, i]))
    const held = m._qwjs_live_calibration(this.pointer)
    // Whether the calibration has any step on, and a height for the speeds at 10 m.
    this.calibrated = (held & 1) !== 0
    this.height = (held & 2) !== 0
  }

  // An input by the library's name ('heading', 'water_speed', ...); null or NaN: unknown.
  set (name, value, arrival) {
    module_()._qwjs_live_set(this.pointer, this.inputs[name], value === null ? NaN : value, arrival)
  }

  // One part of the apparent wind ('angle' in degrees, or 'speed') with its reading's source
  // and stamp (numbers): the answer once the reading is whole, else null.
  apparent (part, value, arrival, source, stamp) {
    const m = module_()
    if (!m._qwjs_live_apparent(this.pointer, part === 'angle' ? 0 : 1, value === null ? NaN : value,
      arrival, source, stamp)) return null
    const r = Array.from(m.HEAPF64.subarray(m._qwjs_results() >> 3, (m._qwjs_results() >> 3) + 20))
    return {
      water: { angle: r[0], direction: r[1], speed: r[2] },
      ground: { angle: r[3], direction: r[4], speed: r[5] },
      waterCauses: causes(r[6]),
      groundCauses: causes(r[7]),
      directionCauses: causes(r[8]),
      heading: r[9],
      // With a calibration (else NaN): the apparent wind corrected (degrees off the bow, its
      // speed), the leeway (degrees), the damped speeds at 10 m where a height is set.
      corrected: { angle: r[10], speed: r[11] },
      leeway: r[12],
      water10m: r[13],
      ground10m: r[14],
      waterSpeed: r[15],
      // The direction the water wind blows from, magnetic: the true one less the variation;
      // off a magnetic heading alone, as worked out from it.
      magneticDirection: Number.isFinite(r[1]) ? (Number.isFinite(r[16]) ? r[1] - r[16] : NaN) : r[17],
      // The current: where it flows to (degrees true) and its speed; NaN where the heading,
      // the log, the course or the speed over ground is not fresh.
      current: { set: r[18], drift: r[19] }
    }
  }

  // The standard deviations of the last answered reading's true winds (qw_wind_sigma_n, from
  // the calibration's [uncertainty] or the library's defaults): over the water and over the
  // ground, each its FROM direction's (degrees) and speed's; NaN where that wind (or its
  // direction) answered is NaN.
  sigma () {
    const m = module_()
    const at = m._qwjs_live_sigma(this.pointer) >> 3
    const r = m.HEAPF64
    return { water: { direction: r[at], speed: r[at + 1] }, ground: { direction: r[at + 2], speed: r[at + 3] } }
  }

  // Keep the readings of the last `seconds` for a calibration (0: gather none).
  keep (seconds) {
    module_()._qwjs_live_keep(this.pointer, seconds)
  }

  // The calibration the kept readings show, as windspeed --calibrate finds it: the readings'
  // count and span (seconds since 1970), and `why` none was found, or the calibration file's
  // text (`toml`, its head naming `source`), the manoeuvres and the jump before and after.
  calibrate (source) {
    const m = module_()
    const size = m.lengthBytesUTF8(source) + 1
    const text = m._malloc(size)
    m.stringToUTF8(source, text, size)
    const out = JSON.parse(m.UTF8ToString(m._qwjs_live_calibrate(this.pointer, text)))
    m._free(text)
    return out
  }

  free () {
    if (this.pointer !== 0) module_()._qwjs_live_free(this.pointer)
    this.pointer = 0
  }
}

module.exports = {
  trueWind, groundWind, apparentWind, Damper, meanWind, corrected, version, Live, table, sentences,
  mergeCalibration
}
