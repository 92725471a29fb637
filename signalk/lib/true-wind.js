// The plugin's logic apart from the server: Signal K's paths and units mapped to the
// library's inputs, its options to the library's settings, and what the library answers
// mapped back to paths and deltas. Staleness, the pairing of the apparent wind's angle and
// speed, the heading's choice and damping are the library's (WebAssembly), not this file's.
'use strict'

const fs = require('node:fs')
const qw = require('./quelvarwind.js')

const DEGREES = 180 / Math.PI
const RADIANS = Math.PI / 180

// What the plugin reads: each path, the library's input, and the factor to its unit.
const INPUTS = {
  'navigation.headingTrue': ['heading', DEGREES],
  'navigation.headingMagnetic': ['magnetic_heading', DEGREES],
  'navigation.magneticVariation': ['variation', DEGREES],
  'navigation.speedThroughWater': ['water_speed', 1],
  'navigation.courseOverGroundTrue': ['course', DEGREES],
  'navigation.speedOverGround': ['ground_speed', 1]
}
const APPARENT = {
  'environment.wind.angleApparent': ['angle', DEGREES],
  'environment.wind.speedApparent': ['speed', 1]
}
const HEADINGS = ['navigation.headingTrue', 'navigation.headingMagnetic']
// The boat's attitude (radians): its roll, positive with a list to starboard, is the heel
// the correction chain takes.
const ATTITUDE = 'navigation.attitude'

// What it writes. directionGround is outside the schema; displays and plugins use it.
const OUTPUTS = {
  waterAngle: 'environment.wind.angleTrueWater',
  waterSpeed: 'environment.wind.speedTrue',
  waterDirection: 'environment.wind.directionTrue',
  groundAngle: 'environment.wind.angleTrueGround',
  groundSpeed: 'environment.wind.speedOverGround',
  groundDirection: 'environment.wind.directionGround',
  // With a calibration: the apparent wind corrected (the vane, the heel, the upwash).
  apparentAngle: 'environment.wind.angleApparent',
  apparentSpeed: 'environment.wind.speedApparent',
  // Their standard deviations, propagated from the sensors' own.
  waterDirectionSigma: 'environment.wind.directionTrueStandardDeviation',
  waterSpeedSigma: 'environment.wind.speedTrueStandardDeviation',
  groundDirectionSigma: 'environment.wind.directionGroundStandardDeviation',
  groundSpeedSigma: 'environment.wind.speedOverGroundStandardDeviation',
  // With an anemometer height: the speeds at 10 m above the water.
  water10m: 'environment.wind.speedTrue10m',
  ground10m: 'environment.wind.speedOverGround10m',
  // The current, where the heading, the log, the course and the speed over ground are fresh.
  currentSet: 'environment.current.setTrue',
  currentDrift: 'environment.current.drift'
}

// What a standard deviation's meta says of it.
const SIGMA = (what) => `The standard deviation of the ${what}, propagated from the sensors' own ` +
  '(the calibration\'s [uncertainty], else the defaults) through their covariance; ' +
  'that of a direction uniform on the circle (180/sqrt(3) degrees) where the wind is within its own uncertainty of a calm'

// The meta of what the plugin writes outside the schema (or where the schema says less).
const META = {
  groundDirection: { units: 'rad', description: 'The direction the wind over the ground blows from, true' },
  waterDirectionSigma: { units: 'rad', description: SIGMA('direction the true wind over the water blows from') },
  waterSpeedSigma: { units: 'm/s', description: SIGMA('speed of the true wind over the water') },
  groundDirectionSigma: { units: 'rad', description: SIGMA('direction the wind over the ground blows from') },
  groundSpeedSigma: { units: 'm/s', description: SIGMA('speed of the wind over the ground') },
  water10m: { units: 'm/s', description: 'The true wind speed over the water at 10 m above it (from the anemometer\'s height, by the logarithmic profile over the open sea)' },
  ground10m: { units: 'm/s', description: 'The wind speed over the ground at 10 m above the water (from the anemometer\'s height)' },
  currentSet: { units: 'rad', description: 'The direction the current flows to, true: the motion over the ground less the motion through the water' },
  currentDrift: { units: 'm/s', description: 'The speed of the current: the motion over the ground less the motion through the water' }
}

// The plugin's options that are the library's settings, and their titles (how the plugin
// words what the library says about them).
const SETTINGS = {
  maxAge: {
    setting: 'max_age',
    title: 'Maximum age of an input (seconds)',
    description: 'A heading, speed or course that arrived longer ago than this is not used'
  },
  damping: {
    setting: 'damping',
    title: 'Damping time constant (seconds, 0 for none)',
    description: 'The published winds are the exponential average of the readings over this time'
  },
  dampingGap: {
    setting: 'damping_gap',
    title: 'Damping gap (seconds)',
    description: 'A longer pause between readings starts the damping afresh; empty: the maximum age'
  },
  variation: {
    setting: 'variation',
    title: 'Magnetic variation (degrees east)',
    description: 'Used with a magnetic heading when the bus carries no variation; empty: none'
  }
}

// How often the winds are published (the pipeline still reads every reading: its damping
// and its inputs' ages do not depend on it).
const INTERVAL = {
  type: 'number',
  title: 'Publish at most every (seconds, 0 for every reading)',
  description: 'Fewer updates cost the server less; the winds published are the latest reading\'s',
  minimum: 0,
  maximum: 3600,
  default: 0
}

// How many hours of readings are kept for a calibration as it sails.
const GATHER = {
  type: 'number',
  title: 'Hours of sailing kept for a calibration (0 for none)',
  description: 'The readings of the last hours, from which the calibration panel finds the vane offset, ' +
    'the log factor, the compass offset and the upwash, as windspeed --calibrate does',
  minimum: 0,
  maximum: 24,
  default: 6
}

// Where the boat's motion through the water comes from.
const WATER_SPEED = {
  title: 'Speed through the water from',
  description: 'The log wheel ("log"), or, for a boat without one, the GPS\'s course and speed ' +
    'over ground ("sog", as plotters do: the true wind then holds the current, and no leeway)'
}

const CALIBRATION = {
  title: 'Calibration file',
  description: 'The path of the boat\'s calibration file (TOML, as windspeed --calibration takes ' +
    'it): vane offset, compass, log, heel, upwash, leeway, the sensors\' standard deviations; empty: none'
}

// The calibration's settings the admin form holds: a calibration file's numbers and flags
// by section and key (its tables need a file), as [JSON schema type, title], in the
// library's table of keys, which also gives the values each number may take.
const CALIBRATION_KEYS = {}
for (const key of qw.table().calibrationKeys) {
  if (key.shape !== 'number' && key.shape !== 'flag') continue
  CALIBRATION_KEYS[key.section] = CALIBRATION_KEYS[key.section] || {}
  CALIBRATION_KEYS[key.section][key.name] = [key.shape === 'flag' ? 'boolean' : 'number', key.help]
}

// How the form titles each of those sections.
const CALIBRATION_SECTIONS = Object.fromEntries(Object.keys(CALIBRATION_KEYS)
  .map((section) => [section, qw.table().calibrationSections[section]]))

// The settings of the form as a calibration file's text: only what is set.
function settingsText (settings) {
  let text = ''
  for (const [section, keys] of Object.entries(CALIBRATION_KEYS)) {
    const given = (settings && settings[section]) || {}
    const lines = Object.keys(keys).filter((k) => given[k] !== undefined && given[k] !== null && given[k] !== '')
      .map((k) => `${k} = ${JSON.stringify(given[k])}`)
    if (lines.length) text += `[${section}]\n${lines.join('\n')}\n`
  }
  return text
}

// What the library says of the form's calibration ("LINE: section.key: what", of a text
// the owner never saw), in the form's own words: its section's and its field's titles.
function formError (message) {
  const m = /^\d+: ([a-z_]+)\.([a-z_]+): (.*)$/s.exec(message)
  const field = m && CALIBRATION_KEYS[m[1]] && CALIBRATION_KEYS[m[1]][m[2]]
  if (!field) return `Calibration: ${message.replace(/^\d+: /, '')}`
  return `Calibration, ${CALIBRATION_SECTIONS[m[1]]}, ${field[1]}: ${m[3]}`
}

// A calibration file's text, or an Error naming the file and what is wrong.
function calibrationText (file) {
  if (!file) return ''
  try {
    return fs.readFileSync(file, 'utf8')
  } catch (e) {
    throw new Error(`${CALIBRATION.title}: cannot read ${file}: ${e.code || e.message}`)
  }
}

// The options as given, checked against the library's ranges: the settings, or an Error
// naming the option.
function settingsOf (options) {
  const { ranges, defaults } = qw.table()
  const given = Object.assign({ maxAge: defaults.max_age, damping: defaults.damping, waterSpeed: 'log' }, options)
  if (given.waterSpeed !== 'log' && given.waterSpeed !== 'sog') {
    throw new Error(`${WATER_SPEED.title}: "log" or "sog", not ${JSON.stringify(given.waterSpeed)}`)
  }
  for (const [key, { setting, title }] of Object.entries(SETTINGS)) {
    const value = given[key]
    // Not given: no variation; the damping gap the library's (the maximum age).
    if ((key === 'variation' || key === 'dampingGap') && (value === undefined || value === null || value === '')) continue
    const { low, high } = ranges[setting]
    if (typeof value !== 'number' || !(value >= low && value <= high)) {
      throw new Error(`${title}: a number from ${low} to ${high}, not ${JSON.stringify(value)}`)
    }
  }
  return given
}

// A source of the bus (a data connection's, "connection.talker") as against a plugin's
// (its id alone): a heading derived by another plugin is not the bus's own.
function fromTheBus (source) {
  return typeof source === 'string' && source.includes('.')
}

class TrueWind {
  constructor (options = {}) {
    const o = settingsOf(options)
    this.publishWater = o.publishWater !== false
    const interval = o.interval === undefined || o.interval === null ? INTERVAL.default : o.interval
    if (typeof interval !== 'number' || !(interval >= INTERVAL.minimum && interval <= INTERVAL.maximum)) {
      throw new Error(`${INTERVAL.title}: a number from ${INTERVAL.minimum} to ${INTERVAL.maximum}, not ${JSON.stringify(interval)}`)
    }
    this.interval = interval * 1000
    this.lastPublished = -Infinity
    this.publishGround = o.publishGround !== false
    this.publishApparent = o.publishApparent === true
    this.publishCurrent = o.publishCurrent !== false
    this.currentShown = false
    this.headingSource = o.headingSource || ''
    this.maxAge = o.maxAge
    this.chosenHeading = null
    const fromForm = settingsText(o.calibration)
    if (fromForm && o.calibrationFile) {
      throw new Error(`${CALIBRATION.title}: give a calibration file or the calibration's settings, not both`)
    }
    const calibration = calibrationText(o.calibrationFile) || fromForm
    this.calibrationText = calibration
    try {
      this.live = new qw.Live({
        maxAge: o.maxAge,
        damping: o.damping,
        dampingGap: typeof o.dampingGap === 'number' ? o.dampingGap : NaN,
        variation: typeof o.variation === 'number' ? o.variation : NaN,
        water: this.publishWater,
        ground: this.publishGround,
        waterFromGround: o.waterSpeed === 'sog',
        calibration
      })
    } catch (e) {
      if (!calibration) throw e
      throw new Error(o.calibrationFile ? `${CALIBRATION.title}: ${o.calibrationFile}:${e.message}`
        : formError(e.message))
    }
    const hours = o.calibrationHours === undefined || o.calibrationHours === null ? GATHER.default : o.calibrationHours
    if (typeof hours !== 'number' || !(hours >= GATHER.minimum && hours <= GATHER.maximum)) {
      this.live.free()
      throw new Error(`${GATHER.title}: a number from ${GATHER.minimum} to ${GATHER.maximum}, not ${JSON.stringify(hours)}`)
    }
    this.hours = hours
    this.live.keep(hours * 3600)
    this.waterFromGround = o.waterSpeed === 'sog'
    this.calibrationFile = o.calibrationFile || (fromForm ? 'the settings' : '')
    this.sources = new Map()
    this.mwvApparent = false
    this.status = 'Waiting for the apparent wind' + (this.calibrationFile ? `; calibration from ${this.calibrationFile}` : '')
  }

  stop () {
    this.live.free()
  }

  // The calibration the readings of the last hours show (see Live.calibrate).
  calibrate () {
    const hours = this.hours === 1 ? 'hour' : `${this.hours} hours`
    return this.live.calibrate(`the readings of the last ${hours}`)
  }

  // Whether a heading from this source, arriving now (seconds) with a value or not, is used:
  // the one asked for; else one of the bus's, chosen: the first heard, kept while its
  // heading is fresh (a value within the maximum age), then the next one heard. Two
  // compasses a few degrees apart then never take turns.
  headingFrom (source, seconds, usable) {
    if (this.headingSource) return source === this.headingSource
    if (!fromTheBus(source)) return false
    const chosen = this.chosenHeading
    if (chosen && chosen.source !== source && seconds - chosen.last <= this.maxAge) return false
    if (!usable && (!chosen || chosen.source !== source)) return false
    this.chosenHeading = { source, last: usable ? seconds : -Infinity }
    return true
  }

  // Where the heading comes from, for the status.
  headingSaid () {
    if (this.headingSource) return `heading from ${this.headingSource}`
    const chosen = this.chosenHeading
    return chosen ? `heading from ${chosen.source}` : ''
  }

  // One update of a delta from the server (its values, $source, source and timestamp) as it
  // arrived (ms on the plugin's own clock): the values to publish for it, as update() gives
  // them. Two rules need the update as a whole, as the command applies them to sentences:
  // - a true heading the server worked out from a magnetic one in the same update (HDG with
  //   its variation) is not taken: the compass's magnetic heading and the variation are,
  //   so that a calibration's compass steps apply to the compass's own reading;
  // - once an apparent wind has come from an MWV sentence, one from VWR (the same reading,
  //   sent twice on most buses) is not answered.
  delta (update, arrival) {
    const source = update.$source || ''
    const values = update.values || []
    const sentence = update.source && update.source.sentence
    const out = []
    const magnetic = values.some((v) => v.path === 'navigation.headingMagnetic')
    if (sentence === 'MWV' && values.some((v) => v.path in APPARENT)) this.mwvApparent = true
    for (const v of values) {
      if (v.path === 'navigation.headingTrue' && magnetic) continue
      if (v.path in APPARENT && sentence === 'VWR' && this.mwvApparent) continue
      out.push(...this.update(v.path, v.value, arrival, source, update.timestamp))
    }
    return out
  }

  // Whether a reading answered at `arrival` (ms) is published: every one, or the first
  // after each interval.
  due (arrival) {
    if (this.interval > 0 && arrival - this.lastPublished < this.interval && arrival >= this.lastPublished) return false
    this.lastPublished = arrival
    return true
  }

  // One value from the server: its path and value, when it arrived (ms on the plugin's own
  // clock), its source and its update's time stamp. The values to publish for it (null where
  // a wind or its direction cannot be had), or an empty list.
  update (path, value, arrival, source, stamp) {
    const seconds = arrival / 1000
    if (path === ATTITUDE) {
      const roll = value && typeof value.roll === 'number' && Number.isFinite(value.roll) ? value.roll : null
      const pitch = value && typeof value.pitch === 'number' && Number.isFinite(value.pitch) ? value.pitch : null
      this.live.set('heel', roll === null ? null : roll * DEGREES, seconds)
      this.live.set('pitch', pitch === null ? null : pitch * DEGREES, seconds)
      return []
    }
    const number = typeof value === 'number' && Number.isFinite(value) ? value : null
    if (path in INPUTS) {
      if (HEADINGS.includes(path) && !this.headingFrom(source, seconds, number !== null)) return []
      const [name, factor] = INPUTS[path]
      this.live.set(name, number === null ? null : number * factor, seconds)
      return []
    }
    if (!(path in APPARENT)) return []
    const [part, factor] = APPARENT[path]
    if (!this.sources.has(source)) this.sources.set(source, this.sources.size)
    // A reading is named by its source and time stamp; without a stamp, by its source alone.
    const time = Date.parse(stamp)
    const a = this.live.apparent(part, number === null ? null : number * factor, seconds,
      this.sources.get(source), Number.isFinite(time) ? time : -1)
    if (a === null) return []
    this.answer = a
    // Between two updates of a rate set, nothing more is done for the reading.
    if (!this.due(arrival)) return []
    return this.publish(a)
  }

  publish (a) {
    const values = []
    const put = (key, v, convert) => {
      values.push({ path: OUTPUTS[key], value: Number.isFinite(v) ? (convert ? v * RADIANS : v) : null })
    }
    const said = []
    const sigma = this.live.sigma()
    for (const [kind, on, wind, why, words] of [
      ['water', this.publishWater, a.water, a.waterCauses, 'the true wind over the water'],
      ['ground', this.publishGround, a.ground, a.groundCauses, 'the wind over the ground']]) {
      if (!on) continue
      put(kind + 'Angle', wind.angle, true)
      put(kind + 'Speed', wind.speed, false)
      put(kind + 'Direction', wind.direction, true)
      put(kind + 'DirectionSigma', sigma[kind].direction, true)
      put(kind + 'SpeedSigma', sigma[kind].speed, false)
      if (!Number.isFinite(wind.speed)) {
        said.push(`no ${words.slice(4)}: ${why.join(', ')}`)
      } else if (!Number.isFinite(wind.direction)) {
        const reason = kind === 'water' && a.directionCauses.length ? a.directionCauses.join(', ') : 'a calm'
        said.push(`${words} without a direction: ${reason}`)
      } else {
        said.push(words + (kind === 'water' && this.waterFromGround ? ' (from the course and speed over ground)' : ''))
      }
    }
    // The corrected apparent wind, under the plugin's own source, where a calibration is set.
    if (this.publishApparent && this.live.calibrated) {
      put('apparentAngle', a.corrected.angle, true)
      put('apparentSpeed', a.corrected.speed, false)
      if (Number.isFinite(a.corrected.speed)) said.push('the corrected apparent wind')
    }
    if (this.live.height) {
      if (this.publishWater) put('water10m', a.water10m, false)
      if (this.publishGround) put('ground10m', a.ground10m, false)
      if (Number.isFinite(a.water10m) || Number.isFinite(a.ground10m)) said.push('the speeds at 10 m')
    }
    // The current where it can be had; null once it can no longer be, after it was.
    if (this.publishCurrent && (Number.isFinite(a.current.drift) || this.currentShown)) {
      this.currentShown = Number.isFinite(a.current.drift)
      put('currentSet', a.current.set, true)
      put('currentDrift', a.current.drift, false)
      if (this.currentShown) said.push('the current')
    }
    this.status = said.length ? 'Publishing ' + said.join('; ') : 'Publishing nothing (both winds are off)'
    const heading = this.headingSaid()
    if (heading && Number.isFinite(a.heading)) this.status += `; ${heading}`
    if (this.calibrationFile) this.status += `; calibration from ${this.calibrationFile}`
    return values
  }
}

module.exports = {
  TrueWind, INPUTS, APPARENT, ATTITUDE, OUTPUTS, META, SETTINGS, INTERVAL, GATHER, WATER_SPEED, CALIBRATION, CALIBRATION_KEYS,
  CALIBRATION_SECTIONS, settingsOf
}
