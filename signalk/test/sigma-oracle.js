// The true wind's standard deviations worked out apart from the library, for the plugin's
// tests and its end-to-end run: the wind from its five inputs by plain vectors, its gradient
// by central differences (not the library's derivatives), through the inputs' covariance;
// and a seeded Monte Carlo of the same errors. Degrees and any one speed unit.
'use strict'

const R = Math.PI / 180

// The wind's FROM direction (degrees) and speed: the apparent wind blows from heading +
// angle, the boat moves along `course` at `boat`.
function wind (inputs) {
  const [x, y] = vector(inputs)
  return [Math.atan2(-x, -y) / R, Math.hypot(x, y)]
}

// The air's velocity over the ground (east, north).
function vector ([heading, angle, speed, course, boat]) {
  return [-speed * Math.sin((heading + angle) * R) + boat * Math.sin(course * R),
    -speed * Math.cos((heading + angle) * R) + boat * Math.cos(course * R)]
}

const turn = (d) => ((d % 360) + 540) % 360 - 180 // folded into [-180, 180)

// The inputs' standard deviations: `s` as a calibration's [uncertainty] gives them (degrees;
// the speeds' absolute part and fraction), for a reading over the ground (with a course) or
// over the water (moving along its heading).
function sigmasOf (s, [, , speed, , boat], ground) {
  const part = (abs, fraction, v) => Math.hypot(abs, fraction * v)
  return [s.heading, s.apparent_angle, part(s.apparent_speed, s.apparent_speed_fraction, speed),
    ground ? s.course : 0,
    ground ? part(s.ground_speed, s.ground_speed_fraction, boat) : part(s.water_speed, s.water_speed_fraction, boat)]
}

const DEFAULTS = {
  heading: 0.5, apparent_angle: 2, apparent_speed: 0.1, apparent_speed_fraction: 0.02, course: 1,
  ground_speed: 0.1, ground_speed_fraction: 0, water_speed: 0.1, water_speed_fraction: 0
}
const INPUTS = ['heading', 'apparent_angle', 'apparent_speed', 'course', 'boat_speed']

// The first-order standard deviations of one reading's wind: inputs [heading, apparent
// angle, apparent speed, course (null: over the water), boat speed]; `given` the keys of an
// [uncertainty] section, `correlations` its [input, input, r] triples.
function propagated (inputs, given = {}, correlations = []) {
  const ground = inputs[3] !== null
  const x = inputs.slice()
  if (!ground) x[3] = x[0]
  const s = sigmasOf(Object.assign({}, DEFAULTS, given), x, ground)
  // Over the water the course is the heading: one input, its error the heading's.
  // A calm (the wind 0): the gradients of the wind vector's components instead.
  const calm = wind(x)[1] === 0
  const grad = [0, 1].map((k) => x.map((_, i) => {
    const h = i === 2 || i === 4 ? 1e-6 * Math.max(1, x[i]) : 1e-6
    const up = x.slice(); const down = x.slice()
    up[i] += h; down[i] -= h
    if (!ground && i === 0) { up[3] += h; down[3] -= h }
    if (!ground && i === 3) return 0
    if (calm) return (vector(up)[k] - vector(down)[k]) / (2 * h)
    const d = wind(up)[k] - wind(down)[k]
    return (k === 0 ? turn(d) : d) / (2 * h)
  }))
  const r = INPUTS.map((a, i) => INPUTS.map((b, j) => {
    if (i === j) return 1
    const t = correlations.find(([p, q]) => (p === a && q === b) || (p === b && q === a))
    return t ? t[2] : 0
  }))
  const variance = (g) => g.reduce((sum, gi, i) => sum + g.reduce((row, gj, j) =>
    row + gi * gj * s[i] * s[j] * r[i][j], 0), 0)
  // At a calm the speed's spread is the mean over all directions of the first-order one
  // along each: half the trace of the wind vector's covariance; its direction undetermined.
  const [direction, speed] = calm ? [Infinity, Math.sqrt((variance(grad[0]) + variance(grad[1])) / 2)]
    : grad.map((g) => Math.sqrt(variance(g)))
  // Within its own uncertainty of a calm a direction is undetermined: that of a direction
  // uniform on the circle.
  const uniform = 180 / Math.sqrt(3)
  return [!(wind(x)[1] > speed) || direction > uniform ? uniform : direction, speed]
}

// A seeded Monte Carlo of the same errors (independent, normal): the share of `n` simulated
// winds whose direction and speed lie within `k` of the given standard deviations.
function withinBand (inputs, sd, k = 2, n = 20000, given = {}) {
  const ground = inputs[3] !== null
  const x = inputs.slice()
  if (!ground) x[3] = x[0]
  const s = sigmasOf(Object.assign({}, DEFAULTS, given), x, ground)
  let seed = 12345
  const uniform = () => { seed = (seed * 1664525 + 1013904223) >>> 0; return (seed + 0.5) / 4294967296 }
  const normal = () => Math.sqrt(-2 * Math.log(uniform())) * Math.cos(2 * Math.PI * uniform())
  const [d0, v0] = wind(x)
  let direction = 0; let speed = 0
  for (let t = 0; t < n; t++) {
    const e = s.map((si) => si * normal())
    if (!ground) e[3] = e[0]
    const [d, v] = wind(x.map((xi, i) => xi + e[i]))
    if (Math.abs(turn(d - d0)) <= k * sd[0]) direction++
    if (Math.abs(v - v0) <= k * sd[1]) speed++
  }
  return [direction / n, speed / n]
}

module.exports = { propagated, withinBand, wind }
