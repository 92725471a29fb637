// The Signal K server plugin: the true wind over the water and over the ground from the
// QuelvarWind library (WebAssembly), published under the plugin's own source.
'use strict'

const fs = require('node:fs')
const path = require('node:path')

const {
  TrueWind, INPUTS, APPARENT, ATTITUDE, OUTPUTS, META, SETTINGS, INTERVAL, GATHER, WATER_SPEED, CALIBRATION, CALIBRATION_KEYS,
  CALIBRATION_SECTIONS
} = require('./lib/true-wind.js')
const qw = require('./lib/quelvarwind.js')
const bus = require('./lib/bus.js')

// The admin form: the library's settings with their titles, ranges and defaults, and the
// plugin's own choices.
function schema () {
  const { ranges, defaults, calibrationKeys } = qw.table()
  const number = (key, extra) => {
    const { setting, title, description } = SETTINGS[key]
    const { low, high } = ranges[setting]
    return Object.assign({ type: 'number', title, description, minimum: low, maximum: high }, extra)
  }
  return {
    type: 'object',
    description: 'The calibration as it sails (the vane, the log, the compass, the upwash from the tacks and ' +
      'gybes of the last hours), offered and applied on request: the panel at /plugins/quelvarwind/panel',
    properties: {
      maxAge: number('maxAge', { default: defaults.max_age }),
      damping: number('damping', { default: defaults.damping }),
      dampingGap: number('dampingGap', {}),
      variation: number('variation', {}),
      headingSource: {
        type: 'string',
        title: 'Source of the heading',
        description: 'The $source whose heading is used (for example "nmea1.HE"); empty: the first data ' +
          'connection\'s heard, kept while its heading is fresh (never another plugin\'s); the status names it'
      },
      interval: INTERVAL,
      calibrationHours: GATHER,
      waterSpeed: Object.assign({ type: 'string', enum: ['log', 'sog'], default: 'log' }, WATER_SPEED),
      calibrationFile: Object.assign({ type: 'string' }, CALIBRATION),
      calibration: {
        type: 'object',
        title: 'Calibration (or a file above)',
        description: 'The sections of a calibration file, set here; its tables (deviation, upwash) and the ' +
          'correlations of the sensors\' errors need a file',
        properties: Object.fromEntries(Object.entries(CALIBRATION_KEYS).map(([section, keys]) => [section, {
          type: 'object',
          title: CALIBRATION_SECTIONS[section],
          properties: Object.fromEntries(Object.entries(keys).map(([key, [type, title]]) => {
            const range = type === 'number' && calibrationKeys.find((k) => k.section === section && k.name === key)
            return [key, Object.assign({ type, title }, range && { minimum: range.low, maximum: range.high })]
          }))
        }]))
      },
      publishWater: { type: 'boolean', title: 'Publish the true wind over the water', default: true },
      publishGround: { type: 'boolean', title: 'Publish the wind over the ground', default: true },
      publishApparent: {
        type: 'boolean',
        title: 'Publish the corrected apparent wind (with a calibration)',
        description: 'On environment.wind.angleApparent and speedApparent beside the sensor\'s own, under this ' +
          'plugin\'s source (never give it priority there: the plugin reads the sensor\'s apparent wind on those paths)',
        default: false
      },
      publishCurrent: {
        type: 'boolean',
        title: 'Publish the current (set and drift)',
        description: 'Where the heading, the log and the course and speed over ground are fresh',
        default: true
      },
      ...bus.BUS
    }
  }
}

module.exports = function (app) {
  let unsubscribes = []
  let wind = null
  // The status line, sent to the server when it changes and at most once a second
  // otherwise (the server hands every status on to the admin pages).
  let said = { text: '', at: -Infinity }
  const status = (text) => {
    const now = Date.now()
    if (!app.setPluginStatus || (text === said.text && now - said.at < 1000)) return
    said = { text, at: now }
    app.setPluginStatus(text)
  }

  const plugin = {
    id: 'quelvarwind',
    name: 'QuelvarWind true wind',
    description: 'True wind over the water and over the ground: inputs aged as they arrive, ' +
      'the apparent wind\'s angle and speed paired by reading, calms without angles, damping',
    schema: schema(),
    // How the admin page lays the form out: the settings a sailor changes first at the top.
    uiSchema: {
      'ui:order': ['damping', 'maxAge', 'variation', 'waterSpeed', 'calibrationFile', 'calibration',
        'headingSource', 'publishWater', 'publishGround', 'publishApparent', 'publishCurrent', 'nmea0183',
        'talker', 'sentences', 'nmea2000', 'sourceAddress', 'interval', 'calibrationHours', 'dampingGap'],
      variation: { 'ui:placeholder': 'none: the bus\'s variation, if it sends one' },
      dampingGap: { 'ui:placeholder': 'the maximum age' },
      headingSource: { 'ui:placeholder': 'the first heard, kept while fresh' },
      sentences: { 'ui:widget': 'checkboxes', 'ui:options': { inline: true } }
    }
  }

  let out = null
  let busSaid = ''
  let failed = '' // why the last start failed
  plugin.start = function (given) {
    options = given || {}
    try {
      out = bus.busOptions(options)
      wind = new TrueWind(options)
    } catch (e) {
      failed = e.message
      if (app.setPluginError) app.setPluginError(e.message)
      app.error(e.message)
      return
    }
    failed = ''
    const sent = [out.nmea0183 && out.sentences.length && `${out.sentences.join(', ')} as ${out.talker}`,
      out.nmea2000 && `PGN 130306 from address ${out.sourceAddress}`].filter(Boolean)
    busSaid = sent.length ? `; sending ${sent.join(' and ')}` : ''
    status(wind.status)
    app.handleMessage(plugin.id, {
      updates: [{
        meta: Object.entries(META).map(([key, value]) => ({ path: OUTPUTS[key], value }))
      }]
    })
    app.subscriptionmanager.subscribe(
      {
        context: 'vessels.self',
        subscribe: Object.keys(INPUTS).concat(Object.keys(APPARENT), [ATTITUDE])
          .map((path) => ({ path, policy: 'instant' }))
      },
      unsubscribes,
      (error) => app.error(String(error)),
      (delta) => {
        if (wind === null) return
        for (const update of delta.updates || []) {
          if ((update.$source || '') === plugin.id) continue
          const now = Date.now()
          const values = wind.delta(update, now)
          if (values.length > 0) {
            app.handleMessage(plugin.id, { updates: [{ timestamp: update.timestamp, values }] })
            // The same wind on the buses, for the displays at the helm.
            for (const sentence of bus.sentences(wind.answer, out)) app.emit('nmea0183out', sentence)
            for (const pgn of bus.pgns(wind.answer, out)) app.emit('nmea2000JsonOut', pgn)
            status(wind.status + busSaid)
          }
        }
      }
    )
  }

  // The calibration as it sails: GET calibration offers what the readings of the last hours
  // show (nothing is changed); POST calibration/apply makes the one last offered the
  // plugin's calibration (a file in the plugin's data folder), and the pipeline starts
  // afresh with it; GET panel is the page with the buttons for both.
  let options = {}
  let offered = null
  plugin.registerWithRouter = function (router) {
    router.get('/calibration', (req, res) => {
      if (wind === null) return res.status(503).json({ why: 'the plugin is not running' })
      offered = wind.calibrate()
      // Applied, the file found takes the place of the calibration in force; that one's
      // keys it does not set (a height, the heel, a deviation table) are kept.
      res.json(Object.assign({ replaces: wind.calibrationFile }, offered))
    })
    router.post('/calibration/apply', (req, res) => {
      if (!offered || !offered.toml) {
        return res.status(409).json({ why: 'no calibration offered yet: ask for one first' })
      }
      if (!app.getDataDirPath) return res.status(501).json({ why: 'this server gives plugins no data folder' })
      const file = path.join(app.getDataDirPath(), 'calibration.toml')
      // The keys of the calibration in force that the one found does not set are kept.
      const text = wind && wind.calibrationText ? qw.mergeCalibration(offered.toml, wind.calibrationText) : offered.toml
      try {
        fs.writeFileSync(file, text)
      } catch (e) {
        return res.status(500).json({ why: `cannot write ${file}: ${e.code || e.message}` })
      }
      const next = Object.assign({}, options, { calibrationFile: file })
      delete next.calibration
      const done = (error) => {
        if (error) return res.status(500).json({ why: `cannot save the plugin's settings: ${error.message || error}` })
        plugin.stop()
        plugin.start(next)
        offered = null
        if (wind === null) return res.status(500).json({ why: `applied, but the plugin does not start with it: ${failed}` })
        res.json({ applied: file, status: wind.status })
      }
      if (app.savePluginOptions) app.savePluginOptions(next, done)
      else done()
    })
    router.get('/panel', (req, res) => {
      res.type('html').send(fs.readFileSync(path.join(__dirname, 'lib', 'panel.html'), 'utf8'))
    })
  }

  plugin.stop = function () {
    unsubscribes.forEach((f) => f())
    unsubscribes = []
    if (wind) wind.stop()
    wind = null
  }

  return plugin
}
