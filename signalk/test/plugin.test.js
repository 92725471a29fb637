// The plugin as a server sees it: its id and admin form, its subscription, the deltas it
// publishes under its own source, its status, and options it refuses.
'use strict'
const test = require('node:test')
const assert = require('node:assert')
const makePlugin = require('../index.js')

function fakeServer () {
  const app = { published: [], statuses: [], errors: [], onDelta: null }
  app.handleMessage = (id, delta) => app.published.push([id, delta])
  app.emitted = []
  app.emit = (event, message) => app.emitted.push([event, message])
  app.error = (e) => app.errors.push(e)
  app.setPluginStatus = (s) => app.statuses.push(s)
  app.setPluginError = (s) => app.errors.push('plugin error: ' + s)
  app.subscriptionmanager = {
    subscribe: (subscription, unsubscribes, onError, callback) => {
      app.subscription = subscription
      unsubscribes.push(() => { app.onDelta = null })
      app.onDelta = callback
    }
  }
  return app
}

test('subscribes to the inputs and publishes the true wind under its own source', () => {
  const app = fakeServer()
  const plugin = makePlugin(app)
  assert.strictEqual(plugin.id, 'quelvarwind')
  assert.strictEqual(plugin.schema.properties.maxAge.default, 5)
  assert.strictEqual(plugin.schema.properties.damping.minimum, 0)
  // Every option says what it is, and the form orders every one of them.
  for (const [key, option] of Object.entries(plugin.schema.properties)) {
    assert.ok(option.title, key)
    assert.ok(plugin.uiSchema['ui:order'].includes(key), key)
  }
  // The calibration's numbers carry the library's ranges.
  const wind = plugin.schema.properties.calibration.properties.wind.properties
  assert.deepStrictEqual([wind.angle_offset.minimum, wind.angle_offset.maximum, wind.speed_factor.minimum,
    wind.height.maximum], [-45, 45, 0.5, 100])
  assert.deepStrictEqual(plugin.schema.properties.calibration.properties.leeway.properties.max.maximum, 45)
  // And the sensors' standard deviations, from the same table: each a number from 0 up
  // (the correlations, triples, need a file).
  const sigmas = plugin.schema.properties.calibration.properties.uncertainty
  assert.match(sigmas.title, /standard deviations/)
  assert.deepStrictEqual(Object.entries(sigmas.properties).map(([k, f]) => [k, f.type, f.minimum, f.maximum]), [
    ['heading', 'number', 0, 45], ['apparent_angle', 'number', 0, 45], ['apparent_speed', 'number', 0, 10],
    ['apparent_speed_fraction', 'number', 0, 1], ['course', 'number', 0, 45], ['ground_speed', 'number', 0, 10],
    ['ground_speed_fraction', 'number', 0, 1], ['water_speed', 'number', 0, 10], ['water_speed_fraction', 'number', 0, 1]])
  for (const field of Object.values(sigmas.properties)) assert.ok(field.title, JSON.stringify(field))
  plugin.start({ maxAge: 5, damping: 0 })
  assert.strictEqual(app.subscription.context, 'vessels.self')
  const paths = app.subscription.subscribe.map((s) => s.path)
  for (const p of ['environment.wind.angleApparent', 'environment.wind.speedApparent', 'navigation.headingTrue']) {
    assert.ok(paths.includes(p), p)
  }
  assert.strictEqual(app.published[0][1].updates[0].meta[0].path, 'environment.wind.directionGround')
  const timestamp = new Date().toISOString()
  app.onDelta({ updates: [{ timestamp, $source: 'nmea.II', values: [{ path: 'navigation.speedThroughWater', value: 5 }] }] })
  app.onDelta({
    updates: [{
      timestamp,
      $source: 'nmea.WI',
      values: [{ path: 'environment.wind.angleApparent', value: Math.PI }, { path: 'environment.wind.speedApparent', value: 5 }]
    }]
  })
  const [id, delta] = app.published[app.published.length - 1]
  assert.strictEqual(id, 'quelvarwind')
  assert.strictEqual(delta.updates[0].timestamp, timestamp)
  assert.deepStrictEqual(delta.updates[0].values.find((v) => v.path === 'environment.wind.speedTrue'),
    { path: 'environment.wind.speedTrue', value: 10 })
  assert.match(app.statuses[app.statuses.length - 1], /^Publishing the true wind over the water without a direction: no heading seen/)
  // Its own deltas are not read back.
  const count = app.published.length
  app.onDelta({ updates: [{ timestamp, $source: 'quelvarwind', values: delta.updates[0].values }] })
  assert.strictEqual(app.published.length, count)
  plugin.stop()
  assert.strictEqual(app.onDelta, null)
  assert.deepStrictEqual(app.errors, [])
})

test('options out of range: a plugin error, and nothing subscribed', () => {
  const app = fakeServer()
  makePlugin(app).start({ damping: -2 })
  assert.match(app.errors[0], /^plugin error: Damping time constant \(seconds, 0 for none\): a number from 0 to 3600/)
  assert.strictEqual(app.onDelta, null)
})

test('the true wind on the buses when asked: sentences to nmea0183out, PGNs to nmea2000JsonOut', () => {
  const app = fakeServer()
  const plugin = makePlugin(app)
  plugin.start({ nmea0183: true, talker: 'QW', sentences: ['MWV', 'VWT'], nmea2000: true, sourceAddress: 7 })
  const timestamp = new Date().toISOString()
  app.onDelta({ updates: [{ timestamp, $source: 'nmea.II', values: [{ path: 'navigation.speedThroughWater', value: 5 }] }] })
  app.onDelta({
    updates: [{
      timestamp,
      $source: 'nmea.WI',
      values: [{ path: 'environment.wind.angleApparent', value: Math.PI }, { path: 'environment.wind.speedApparent', value: 5 }]
    }]
  })
  assert.deepStrictEqual(app.emitted.map(([event]) => event), ['nmea0183out', 'nmea0183out', 'nmea2000JsonOut'])
  assert.match(app.emitted[0][1], /^\$QWMWV,180\.0,T,19\.4,N,A\*[0-9A-F]{2}$/)
  assert.match(app.emitted[1][1], /^\$QWVWT,180\.0,R,19\.4,N,10\.0,M,36\.0,K\*[0-9A-F]{2}$/)
  assert.deepStrictEqual([app.emitted[2][1].src, app.emitted[2][1].fields.windSpeed], [7, 10])
  assert.match(app.statuses[app.statuses.length - 1], /; sending MWV, VWT as QW and PGN 130306 from address 7$/)
  plugin.stop()
  // Off by default.
  const quiet = fakeServer()
  makePlugin(quiet).start({})
  quiet.onDelta({ updates: [{ timestamp, $source: 'nmea.WI', values: [{ path: 'environment.wind.angleApparent', value: 0 }, { path: 'environment.wind.speedApparent', value: 5 }] }] })
  assert.deepStrictEqual(quiet.emitted, [])
  const bad = fakeServer()
  makePlugin(bad).start({ talker: 'x' })
  assert.match(bad.errors[0], /^plugin error: Talker of the sentences/)
})

test('the calibration panel: offered on request, applied only when asked', () => {
  const fs = require('node:fs')
  const os = require('node:os')
  const path = require('node:path')
  const app = fakeServer()
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-'))
  app.getDataDirPath = () => folder
  app.saved = []
  app.savePluginOptions = (o, done) => { app.saved.push(o); done() }
  const routes = {}
  const router = {}
  for (const method of ['get', 'post']) router[method] = (route, handler) => { routes[`${method} ${route}`] = handler }
  const plugin = makePlugin(app)
  plugin.registerWithRouter(router)
  const call = (route) => {
    const res = { code: 200 }
    res.status = (c) => { res.code = c; return res }
    res.json = (body) => { res.body = body; return res }
    res.type = () => res
    res.send = (body) => { res.body = body; return res }
    routes[route]({}, res)
    return res
  }
  assert.strictEqual(call('get /calibration').code, 503)
  plugin.start({ damping: 0 })
  // Too few manoeuvres: why, and nothing to apply.
  const none = call('get /calibration')
  assert.match(none.body.why, /manoeuvres/)
  assert.strictEqual(call('post /calibration/apply').code, 409)
  assert.match(call('get /panel').body, /<button id="find">Find the calibration<\/button>/)
  // One offered (as the library found it) is what is applied, and only then.
  const offeredToml = '[wind]\nangle_offset = 2.1\n'
  const got = call('get /calibration')
  assert.ok(got.body.readings === 0)
  // Stand in the library's answer for a log with manoeuvres (the library's own is checked
  // in faces.test.js), through the route as the panel calls it.
  const { TrueWind } = require('../lib/true-wind.js')
  const original = TrueWind.prototype.calibrate
  TrueWind.prototype.calibrate = () => ({ readings: 1200, toml: offeredToml, manoeuvres: [] })
  try {
    call('get /calibration')
    assert.strictEqual(app.saved.length, 0)
    const applied = call('post /calibration/apply')
    assert.strictEqual(applied.body.applied, path.join(folder, 'calibration.toml'))
    assert.strictEqual(fs.readFileSync(applied.body.applied, 'utf8'), offeredToml)
    assert.deepStrictEqual(app.saved, [{ damping: 0, calibrationFile: applied.body.applied }])
    assert.match(applied.body.status, /calibration from .*calibration\.toml/)
  } finally {
    TrueWind.prototype.calibrate = original
  }
  plugin.stop()
})

test('applied, the calibration found keeps the keys of the one in force it does not set', () => {
  const fs = require('node:fs')
  const os = require('node:os')
  const path = require('node:path')
  const toml = (t) => t
  const app = fakeServer()
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-'))
  app.getDataDirPath = () => folder
  app.savePluginOptions = (o, done) => done()
  const routes = {}
  const router = { get: (r, h) => { routes['get ' + r] = h }, post: (r, h) => { routes['post ' + r] = h } }
  const plugin = makePlugin(app)
  plugin.registerWithRouter(router)
  const call = (route) => {
    const res = { code: 200, status (c) { this.code = c; return this }, json (b) { this.body = b; return this } }
    routes[route]({}, res)
    return res
  }
  // In force: a file with a height and the heel in [wind] and [heel], a deviation table, and
  // a vane offset the one found replaces.
  const current = path.join(folder, 'boat.toml')
  fs.writeFileSync(current, '[wind]\nangle_offset = 9\nheight = 25\n[heel]\ncorrect_wind = true\n' +
    '[heading]\ndeviation = [[0, 2.0], [90, -1.0], [180, -3.0], [270, 1.0]]\n')
  plugin.start({ calibrationFile: current })
  const { TrueWind } = require('../lib/true-wind.js')
  const original = TrueWind.prototype.calibrate
  TrueWind.prototype.calibrate = () => ({ readings: 1, toml: toml('# Found from a log\n[wind]\nangle_offset = 2.1   # +- 0.2\n' +
    '[heading]\noffset = 1.3\n[boat_speed]\nfactor = 1.04\n# the manoeuvres\n'), manoeuvres: [] })
  try {
    assert.strictEqual(call('get /calibration').body.replaces, current)
    const applied = call('post /calibration/apply')
    const text = fs.readFileSync(applied.body.applied, 'utf8')
    assert.strictEqual(text, '# Found from a log\n[wind]\nheight = 25\nangle_offset = 2.1   # +- 0.2\n' +
      '[heading]\ndeviation = [ [ 0, 2.0 ], [ 90, -1.0 ], [ 180, -3.0 ], [ 270, 1.0 ] ]\noffset = 1.3\n' +
      '[boat_speed]\nfactor = 1.04\n# the manoeuvres\n# Kept from the calibration this one took the place of:\n' +
      '[heel]\ncorrect_wind = true\n')
    // And the plugin runs with it: all of it read back as a calibration.
    assert.match(applied.body.status, /calibration from .*calibration\.toml/)
  } finally {
    TrueWind.prototype.calibrate = original
  }
  plugin.stop()
})
