// The plugin as a server sees it: its id and schema, its subscription, and the deltas it
// publishes under its own source.
'use strict'
const test = require('node:test')
const assert = require('node:assert')
const makePlugin = require('../index.js')

test('subscribes to the inputs and publishes the true wind under its own source', () => {
  const published = []
  let onDelta = null
  const app = {
    handleMessage: (id, delta) => published.push([id, delta]),
    error: (e) => { throw new Error(e) },
    subscriptionmanager: {
      subscribe: (subscription, unsubscribes, onError, callback) => {
        assert.strictEqual(subscription.context, 'vessels.self')
        assert.ok(subscription.subscribe.some((s) => s.path === 'environment.wind.angleApparent'))
        unsubscribes.push(() => { onDelta = null })
        onDelta = callback
      }
    }
  }
  const plugin = makePlugin(app)
  assert.strictEqual(plugin.id, 'quelvarwind')
  assert.strictEqual(plugin.schema.properties.maxAge.default, 5)
  plugin.start({ maxAge: 5, damping: 0 })
  assert.strictEqual(published[0][1].updates[0].meta[0].path, 'environment.wind.directionGround')
  const timestamp = '2026-06-01T12:00:00.000Z'
  onDelta({ updates: [{ timestamp, $source: 'nmea.II', values: [{ path: 'navigation.speedThroughWater', value: 5 }] }] })
  onDelta({
    updates: [{
      timestamp,
      $source: 'nmea.WI',
      values: [{ path: 'environment.wind.angleApparent', value: Math.PI }, { path: 'environment.wind.speedApparent', value: 5 }]
    }]
  })
  const [id, delta] = published[published.length - 1]
  assert.strictEqual(id, 'quelvarwind')
  assert.strictEqual(delta.updates[0].timestamp, timestamp)
  assert.deepStrictEqual(delta.updates[0].values.find((v) => v.path === 'environment.wind.speedTrue'),
    { path: 'environment.wind.speedTrue', value: 10 })
  plugin.stop()
  assert.strictEqual(onDelta, null)
})
