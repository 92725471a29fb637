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

function version () {
  return module_().UTF8ToString(module_()._qw_version())
}

module.exports = { trueWind, groundWind, apparentWind, Damper, meanWind, version }
