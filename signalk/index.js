// The Signal K server plugin: the true wind over the water and over the ground from the
// QuelvarWind library (WebAssembly), published under the plugin's own source.
'use strict'

const { TrueWind, INPUTS, OUTPUTS } = require('./lib/true-wind.js')

module.exports = function (app) {
  let unsubscribes = []
  let wind = null

  const plugin = {
    id: 'quelvarwind',
    name: 'QuelvarWind true wind',
    description: 'True wind over the water and over the ground, with staleness by timestamps, ' +
      'calms without angles, and damping',
    schema: {
      type: 'object',
      properties: {
        maxAge: {
          type: 'number',
          title: 'Maximum age of an input (seconds)',
          description: 'A heading, speed or course older than this (by its timestamp) is not used',
          default: 5
        },
        damping: {
          type: 'number',
          title: 'Damping time constant (seconds, 0 for none)',
          default: 0
        },
        publishWater: { type: 'boolean', title: 'Publish the true wind over the water', default: true },
        publishGround: { type: 'boolean', title: 'Publish the wind over the ground', default: true }
      }
    }
  }

  plugin.start = function (options) {
    wind = new TrueWind(options || {})
    app.handleMessage(plugin.id, {
      updates: [{
        meta: [{
          path: OUTPUTS.groundDirection,
          value: { units: 'rad', description: 'The direction the wind over the ground blows from, true' }
        }]
      }]
    })
    app.subscriptionmanager.subscribe(
      {
        context: 'vessels.self',
        subscribe: Object.values(INPUTS).map((path) => ({ path, policy: 'instant' }))
      },
      unsubscribes,
      (error) => app.error(String(error)),
      (delta) => {
        for (const update of delta.updates || []) {
          if (update.$source === plugin.id) continue
          const time = Date.parse(update.timestamp)
          const values = []
          for (const v of update.values || []) values.push(...wind.update(v.path, v.value, time))
          if (values.length > 0) {
            app.handleMessage(plugin.id, { updates: [{ timestamp: update.timestamp, values }] })
          }
        }
      }
    )
  }

  plugin.stop = function () {
    unsubscribes.forEach((f) => f())
    unsubscribes = []
    if (wind) wind.stop()
    wind = null
  }

  return plugin
}
