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
    if (this.pointer !== 0) module_()._free(this.pointer)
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
// the shared table of cases (qw_solve_flat's); its nine results.
function corrected (values) {
  const m = module_()
  const buffer = m._qwjs_buffer(values.length)
  m.HEAPF64.set(values, buffer >> 3)
  m._qw_solve_flat(buffer, m._qwjs_results())
  return result(m._qwjs_results(), 9)
}

// The true wind over the water as NMEA 0183 sentences, as windspeed --nmea writes them:
// MWV T, MWD and VWT (bits 1, 2 and 4 of `which`) with the talker, the angle off the bow and
// the direction in degrees, the speed in m/s written with `decimals` decimals. The
// sentences with their checksums, each ending in CR LF.
function sentences (talker, which, angle, direction, magneticDirection, speed, decimals) {
  const [text] = texts([talker])
  const out = written((at, size) =>
    module_()._qw_nmea_true_wind(text.at, which, angle, direction, magneticDirection, speed, decimals, at, size))
  module_()._free(text.at)
  return out
}

// The calibration found (a calibration file's text) with the keys of the one in force that
// it does not set, each under its section.
function mergeCalibration (found, current) {
  const [f, c] = texts([found, current])
  const out = written((at, size) => module_()._qw_calibration_merge(f.at, f.size, c.at, c.size, at, size))
  module_()._free(f.at)
  module_()._free(c.at)
  return out
}

// Texts copied onto the module's heap (UTF-8, each ended): where each is and its length;
// the caller frees them.
function texts (list) {
  const m = module_()
  return list.map((t) => {
    const size = m.lengthBytesUTF8(t)
    const at = m._malloc(size + 1)
    m.stringToUTF8(t, at, size + 1)
    return { at, size }
  })
}

// The text a library function writes as snprintf does: its length asked for, then written.
function written (write) {
  const m = module_()
  const size = write(0, 0) + 1
  const at = m._malloc(size)
  write(at, size)
  const out = m.UTF8ToString(at)
  m._free(at)
  return out
}

function version () {
  return module_().UTF8ToString(module_()._qw_version())
}

// The rows of one of the library's tables, by number until it has no more (a null
// address): each as `row(address or numbers, i)` makes it.
function rows (at, row) {
  const out = []
  for (let i = 0, p; (p = at(i)) !== 0; i++) out.push(row(p, i))
  return out
}
// The texts at the addresses among a row's numbers.
function text (address) {
  return address === 0 ? null : module_().UTF8ToString(address)
}
// The shapes of a calibration file's keys, by the library's numbers (qw_calibration_shape).
const CALIBRATION_SHAPES = ['number', 'flag', 'increasing', 'pairs', 'rows', 'correlations']
let tables = null
function table () {
  if (tables === null) {
    const m = module_()
    // The settings: each one's default, low, high and name.
    const settings = rows((i) => m._qwjs_setting(i), (p) => result(p, 4))
    const names = settings.map((s) => text(s[3]))
    tables = {
      settings: names,
      inputs: rows((i) => m._qw_input_name(i), text),
      causes: rows((i) => m._qw_cause_words(i), text),
      ranges: Object.fromEntries(settings.map(([, low, high], i) => [names[i], { low, high }])),
      // Each setting's default (NaN: none, or the damping gap's and clock jump's: the max age).
      defaults: Object.fromEntries(settings.map(([value], i) => [names[i], value])),
      // A calibration file's keys, in the library's order: each one's section, name, shape
      // (CALIBRATION_SHAPES), the values its numbers may take, unit and help.
      calibrationKeys: rows((i) => m._qwjs_calibration_key(i), (p) => {
        const [shape, low, high, section, name, unit, help] = result(p, 7)
        return { section: text(section), name: text(name), shape: CALIBRATION_SHAPES[shape], low, high, unit: text(unit), help: text(help) }
      }),
      // Its sections by name: how a form titles each.
      calibrationSections: Object.fromEntries(rows((i) => m._qw_calibration_section_name(i), text)
        .map((name, i) => [name, text(m._qw_calibration_section_title(i))]))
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
    maxAge = table().defaults.max_age, damping = table().defaults.damping, dampingGap = NaN,
    variation = NaN, water = true, ground = true, waterFromGround = false, calibration = ''
  }) {
    const m = module_()
    const size = m.lengthBytesUTF8(calibration) + 1
    const text = m._malloc(size)
    m.stringToUTF8(calibration, text, size)
    this.pointer = m._qwjs_live_new(maxAge, damping, dampingGap, variation, water ? 1 : 0,
      ground ? 1 : 0, waterFromGround ? 1 : 0, text)
    m._free(text)
    if (this.pointer === 0) throw new Error(m.UTF8ToString(m._qwjs_error()))
    // Whether the calibration has any step on, and a height for the speeds at 10 m.
    const [calibrated, height] = result(m._qwjs_results(), 2)
    this.calibrated = calibrated !== 0
    this.height = height !== 0
    this.inputs = Object.fromEntries(table().inputs.map((name, i) => [name, i]))
  }

  // An input by the library's name ('heading', 'water_speed', ...); null or NaN: unknown.
  set (name, value, arrival) {
    module_()._qw_live_set(this.pointer, this.inputs[name], value === null ? NaN : value, arrival)
  }

  // One part of the apparent wind ('angle' in degrees, or 'speed') with its reading's source
  // and stamp (numbers): the answer once the reading is whole, else null.
  apparent (part, value, arrival, source, stamp) {
    const answer = module_()._qwjs_live_apparent(this.pointer, part === 'angle' ? 0 : 1,
      value === null ? NaN : value, arrival, source, stamp)
    if (answer === 0) return null
    const r = result(answer, 24)
    this.sigmas = r.slice(20, 24)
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
    const r = this.sigmas || [NaN, NaN, NaN, NaN]
    return { water: { direction: r[0], speed: r[1] }, ground: { direction: r[2], speed: r[3] } }
  }

  // Keep the readings of the last `seconds` for a calibration (0: gather none).
  keep (seconds) {
    module_()._qw_live_keep(this.pointer, seconds)
  }

  // The calibration the kept readings show, as windspeed --calibrate finds it: the readings'
  // count and span (seconds since 1970), and `why` none was found, or the calibration file's
  // text (`toml`, its head naming `source`), the manoeuvres and the jump before and after.
  // Numbers that are not finite are null, as JSON has them.
  calibrate (source) {
    const m = module_()
    const [name] = texts([source])
    const [readings, from, to, why, toml, json] = result(m._qwjs_live_calibrate(this.pointer, name.at), 6)
    m._free(name.at)
    const out = readings > 0 ? { readings, from, to } : { readings }
    if (toml === 0) return Object.assign(out, { why: text(why) })
    const f = JSON.parse(text(json))
    return Object.assign(out, {
      toml: text(toml),
      manoeuvres: f.manoeuvres.map((x) => ({
        time: x.time,
        turn: x.kind,
        heldOut: x.held_out,
        offset: x.angle_offset,
        read: [x.direction_before, x.speed_before, x.direction_after, x.speed_after],
        corrected: [x.corrected_direction_before, x.corrected_speed_before, x.corrected_direction_after, x.corrected_speed_after]
      })),
      heldOut: f.held_out,
      jump: f.jump,
      steadyJump: f.steady_jump.map(([jump]) => jump),
      steadyError: f.steady_jump.map(([, error]) => error),
      notes: f.notes
    })
  }

  free () {
    if (this.pointer !== 0) module_()._qw_live_free(this.pointer)
    this.pointer = 0
  }
}

module.exports = {
  trueWind, groundWind, apparentWind, Damper, meanWind, corrected, version, Live, table, sentences,
  mergeCalibration
}
