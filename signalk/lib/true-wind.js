// The plugin's logic, apart from the server: the latest value of each input with its Signal K
// timestamp, and for each apparent-wind reading the true wind over the water and over the
// ground, in Signal K's units (radians, m/s). An input older than maxAge seconds (by the
// timestamps) is not used; a reading with nothing fresh enough gives nothing.
'use strict'

const qw = require('./quelvarwind.js')

const DEGREES = 180 / Math.PI
const RADIANS = Math.PI / 180

// What the plugin reads.
const INPUTS = {
  angle: 'environment.wind.angleApparent',
  speed: 'environment.wind.speedApparent',
  headingTrue: 'navigation.headingTrue',
  headingMagnetic: 'navigation.headingMagnetic',
  variation: 'navigation.magneticVariation',
  stw: 'navigation.speedThroughWater',
  cog: 'navigation.courseOverGroundTrue',
  sog: 'navigation.speedOverGround'
}

// What it writes. directionGround is outside the schema; displays and plugins use it.
const OUTPUTS = {
  waterAngle: 'environment.wind.angleTrueWater',
  waterSpeed: 'environment.wind.speedTrue',
  waterDirection: 'environment.wind.directionTrue',
  groundAngle: 'environment.wind.angleTrueGround',
  groundSpeed: 'environment.wind.speedOverGround',
  groundDirection: 'environment.wind.directionGround'
}

// An angle apparent wind and its speed come as one reading when their times are this close.
const SAME_READING_MS = 1000

// The library's angles (-180, 180] and directions [0, 360) become (-pi, pi] and [0, 2 pi).
function radians (degrees) {
  return degrees * RADIANS
}

class TrueWind {
  constructor ({ maxAge = 5, damping = 0, publishWater = true, publishGround = true } = {}) {
    this.maxAge = maxAge * 1000
    this.publishWater = publishWater
    this.publishGround = publishGround
    this.latest = {}
    this.unused = { angle: false, speed: false }
    this.dampers = damping > 0
      ? { water: new qw.Damper(damping, maxAge), ground: new qw.Damper(damping, maxAge) }
      : null
  }

  stop () {
    if (this.dampers) {
      this.dampers.water.free()
      this.dampers.ground.free()
    }
  }

  // One value from the server: its path, value and time (ms since 1970). The values to
  // publish for it, or an empty list.
  update (path, value, time) {
    const key = Object.keys(INPUTS).find((k) => INPUTS[k] === path)
    if (key === undefined || typeof value !== 'number' || !Number.isFinite(time)) return []
    this.latest[key] = { value, time }
    if (key !== 'angle' && key !== 'speed') return []
    this.unused[key] = true
    const a = this.latest.angle
    const s = this.latest.speed
    // One answer per reading, from its angle and its speed together: never a new speed
    // with the old angle.
    if (!this.unused.angle || !this.unused.speed || Math.abs(a.time - s.time) > SAME_READING_MS) {
      return []
    }
    this.unused.angle = this.unused.speed = false
    return this.answer(Math.max(a.time, s.time), a.value * DEGREES, s.value)
  }

  fresh (key, now) {
    const v = this.latest[key]
    return v !== undefined && now - v.time <= this.maxAge && v.time - now <= this.maxAge ? v.value : null
  }

  heading (now) {
    const headingTrue = this.fresh('headingTrue', now)
    if (headingTrue !== null) return headingTrue * DEGREES
    const magnetic = this.fresh('headingMagnetic', now)
    const variation = this.latest.variation
    if (magnetic !== null && variation !== undefined) return (magnetic + variation.value) * DEGREES
    return null
  }

  answer (now, angle, speed) {
    const values = []
    const heading = this.heading(now)
    const stw = this.fresh('stw', now)
    const put = (path, v, convert) => {
      if (Number.isFinite(v)) values.push({ path, value: convert ? convert(v) : v })
    }
    // A wind ('water' or 'ground'), damped when asked, as its three paths.
    const publish = (kind, w) => {
      if (this.dampers) w = this.dampers[kind].damp(now / 1000, w)
      put(OUTPUTS[kind + 'Angle'], w.angle, radians)
      put(OUTPUTS[kind + 'Speed'], w.speed)
      put(OUTPUTS[kind + 'Direction'], w.direction, radians)
    }
    if (this.publishWater && stw !== null) {
      const w = qw.trueWind(heading ?? 0, stw, angle, speed)
      if (heading === null) w.direction = NaN // the speed is known, the direction is not
      publish('water', w)
    }
    const cog = this.fresh('cog', now)
    const sog = this.fresh('sog', now)
    if (this.publishGround && heading !== null && cog !== null && sog !== null) {
      publish('ground', qw.groundWind(heading, cog * DEGREES, sog, angle, speed))
    }
    return values
  }
}

module.exports = { TrueWind, INPUTS, OUTPUTS }
