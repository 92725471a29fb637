// End to end with a real Signal K server. This script is the boat: it serves an NMEA 0183
// feed over TCP (two compasses 20 degrees apart, the log, the GPS, the anemometer's MWV and
// VWR of each reading, and the instruments' own true wind, made wrong on purpose) and plays
// an NMEA 2000 gateway (the server's YDWG-02 connection) the server writes its PGNs to. The
// plugin, installed from its package and enabled with the buses on, must:
// - publish the true wind under its own source, with the library's numbers, the one
//   compass it chose and kept, and only its values reaching the stream for the paths the
//   source priorities give it first (the instruments' own true wind held back);
// - send one MWV T, MWD and VWT per reading through the server's NMEA 0183 output (read
//   here by this script's own NMEA 0183 reader), the same as windspeed --nmea writes for
//   the one-compass feed, within the sentences' decimals;
// - send PGN 130306 (over the water, over the ground) through the server's NMEA 2000
//   connection, decoded here by canboatjs, within the PGN's resolution;
// on every case: both sides, dead ahead, astern, 359.99 degrees, a calm.
// Everything on 127.0.0.1, bounded in time; the server is stopped at the end. Run by
// scripts/signalk-e2e, which installs the server and the plugin.
//   node server.js --feed FILE ONE_COMPASS_FILE      (writes the feed, for windspeed)
//   node server.js SERVER_DIR CONFIG_DIR FEED_PORT HTTP_PORT NMEA_OUT_PORT GATEWAY_PORT
'use strict'
const net = require('node:net')
const http = require('node:http')
const fs = require('node:fs')
const path = require('node:path')
const { spawn } = require('node:child_process')
const assert = require('node:assert')
const { propagated } = require('../test/sigma-oracle.js')

const LIMIT_MS = Number(process.env.QW_E2E_LIMIT_MS || 150000)
const KNOT = 1852 / 3600
const D = 180 / Math.PI
const CASES = 240
const TALKER = 'QW'
const SOURCE_ADDRESS = 77

const { checksum, sentence, sleep, get: getFrom, startServer } = require('./harness.js')

// A small random generator of this script's own, seeded: the same cases on every run.
function random (seed) {
  let s = seed >>> 0
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0
    return s / 4294967296
  }
}

// The readings: heading (HE's; HC reads 20 more), speed through the water (kn), course and
// speed over ground, apparent angle (0 to 360, as MWV R writes it) and speed (kn). First the
// edges, then random ones.
function cases () {
  const r = random(20261231)
  const out = []
  // At rest the true wind is the apparent: dead ahead, astern, just either side of them.
  for (const angle of [0, 0.01, 359.99, 180, 179.99, 180.01, 90, 270]) {
    out.push({ heading: 10, stw: 0, cog: 10, sog: 0, angle, speed: 12.0 })
  }
  // Calms: the boat's own motion and nothing else, over the water and over the ground.
  out.push({ heading: 45, stw: 6, cog: 45, sog: 6, angle: 0, speed: 6 })
  out.push({ heading: 300, stw: 4.5, cog: 300, sog: 4.5, angle: 0, speed: 4.5 })
  while (out.length < CASES) {
    const heading = Math.round(r() * 3600) / 10
    const stw = Math.round(r() * 100) / 10
    out.push({
      heading,
      stw,
      cog: Math.round((heading + (r() - 0.5) * 20 + 360) % 360 * 10) / 10,
      sog: Math.round((stw + (r() - 0.5) * 2 + 1) * 10) / 10,
      angle: Math.round(r() * 36000) / 100 % 360,
      speed: Math.round((0.5 + r() * 40) * 10) / 10
    })
  }
  return out
}

function fixed (v, decimals) { return v.toFixed(decimals) }

// One reading's sentences; `second` numbers its RMC time; without HC for the command.
function lines (c, second, both = true) {
  const t = new Date(Date.UTC(2026, 11, 31, 12, 0, 0) + second * 1000)
  const hhmmss = t.toISOString().slice(11, 19).replace(/:/g, '')
  const side = c.angle > 180 ? 'L' : 'R'
  const off = c.angle > 180 ? 360 - c.angle : c.angle
  return [
    `GPRMC,${hhmmss}.00,A,5000.00,N,00100.00,W,${fixed(c.sog, 1)},${fixed(c.cog, 1)},311226,,,A`,
    `HEHDT,${fixed(c.heading, 1)},T`,
    both && `HCHDT,${fixed((c.heading + 20) % 360, 1)},T`,
    `VWVHW,,T,,M,${fixed(c.stw, 1)},N,,K`,
    `WIMWV,${fixed(c.angle, 2)},R,${fixed(c.speed, 1)},N,A`,
    // The same reading again as VWR, as most buses send it.
    `WIVWR,${fixed(off, 2)},${side},${fixed(c.speed, 1)},N,,M,,K`,
    // The instruments' own true wind, wrong on purpose: it must not reach the stream.
    both && 'WIMWV,123.0,T,99.0,N,A'
  ].filter(Boolean).map(sentence).join('')
}

// The race log of the command's tests (20 minutes of sailing with tacks), its per-line stamps
// as NMEA 4 tag blocks, which the server and windspeed both read.
function race (file) {
  return fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.trim() !== '').map((l) => {
    const [stamp, text] = l.trim().split(' ')
    const block = `c:${Date.parse(stamp) / 1000}`
    return `\\${block}*${checksum(block)}\\${text}\r\n`
  }).join('')
}

if (process.argv[2] === '--feed') {
  const all = cases()
  fs.writeFileSync(process.argv[3], all.map((c, i) => lines(c, i)).join(''))
  fs.writeFileSync(process.argv[4], all.map((c, i) => lines(c, i, false)).join(''))
  fs.writeFileSync(process.argv[6], race(process.argv[5]))
  process.exit(0)
}

const [serverDir, config, feedPort, httpPort, nmeaPort, gatewayPort] = process.argv.slice(2)
const qw = require(path.join(process.env.QW_PLUGIN, 'lib', 'quelvarwind.js'))
const modules = path.join(serverDir, 'node_modules')
const canboat = require(path.join(modules, '@canboat', 'canboatjs'))
const WebSocket = require(path.join(modules, 'ws'))

const get = (route) => getFrom(httpPort, route)

// This script's own NMEA 0183 reader: the talker, the type and the fields of a sentence
// whose checksum holds; null for anything else.
function readSentence (line) {
  const m = /^\$([A-Z0-9]{2})([A-Z]{3}),([^*]*)\*([0-9A-F]{2})$/.exec(line.trim())
  if (!m || checksum(m[1] + m[2] + ',' + m[3]) !== m[4]) return null
  return { talker: m[1], type: m[2], fields: m[3].split(',') }
}

// Lines from a TCP stream, as they come.
function lineReader (onLine) {
  let rest = ''
  return (data) => {
    rest += data.toString('latin1')
    const parts = rest.split(/\r?\n/)
    rest = parts.pop()
    for (const l of parts) if (l.trim() !== '') onLine(l)
  }
}

// The difference of two angles in degrees, folded into [0, 180].
const apart = (a, b) => { const d = Math.abs(((a - b) % 360 + 540) % 360 - 180); return d }

async function main () {
  const all = cases()
  const expectedNmea = fs.readFileSync(process.env.QW_EXPECTED_NMEA, 'utf8').split(/\r?\n/)
    .map(readSentence).filter((s) => s && s.talker === TALKER)
  const commandMwv = expectedNmea.filter((s) => s.type === 'MWV')
  const commandMwd = expectedNmea.filter((s) => s.type === 'MWD')
  assert.strictEqual(commandMwv.length, CASES, 'windspeed --nmea answered every reading once')

  // The boat's NMEA 0183 feed: warming up (no wind, so no answers) until the plugin is up,
  // then the readings, 25 a second.
  const clients = new Set()
  const feed = net.createServer((socket) => { clients.add(socket); socket.on('close', () => clients.delete(socket)) })
  await new Promise((resolve) => feed.listen(Number(feedPort), '127.0.0.1', resolve))
  let warm = true
  const warmer = setInterval(() => {
    if (!warm) return
    const c = all[0]
    for (const s of clients) s.write(sentence(`HEHDT,${fixed(c.heading, 1)},T`) + sentence(`HCHDT,${fixed(c.heading + 20, 1)},T`))
  }, 200)

  // The NMEA 2000 gateway the server connects to: it must hear from the bus before it sends
  // (a rudder angle a second), and what it sends comes back as the gateway's raw lines.
  const pgns = []
  const gateways = new Set()
  const gateway = net.createServer((socket) => {
    gateways.add(socket)
    socket.on('close', () => gateways.delete(socket))
    socket.on('data', lineReader((l) => {
      const decoded = new canboat.FromPgn().parseString('00:00:00.000 R ' + l.trim())
      if (decoded && decoded.pgn === 130306) pgns.push(decoded)
    }))
  })
  await new Promise((resolve) => gateway.listen(Number(gatewayPort), '127.0.0.1', resolve))
  const [rudder] = canboat.pgnToYdgwRawFormat({ pgn: 127245, prio: 2, src: 12, dst: 255, fields: { instance: 0, position: 0 } })
  const heartbeat = setInterval(() => {
    for (const g of gateways) g.write(`${new Date().toISOString().slice(11, 23)} R ${rudder}\r\n`)
  }, 1000)

  const { server, log } = startServer(modules, config, httpPort, { NMEA0183PORT: nmeaPort })
  const deadline = Date.now() + LIMIT_MS
  const said = () => '\n' + log().split('\n').filter((l) => !l.includes('GET /signalk')).join('\n')
  let nmeaOut = null
  let ws = null
  const stop = () => {
    clearInterval(warmer); clearInterval(heartbeat)
    feed.close(); gateway.close()
    for (const c of [...clients, ...gateways]) c.destroy()
    if (nmeaOut) nmeaOut.destroy()
    if (ws) ws.terminate()
    server.kill('SIGTERM')
  }
  try {
    // Up: the server has the compasses' headings, and the plugin is running.
    let up = false
    while (!up && Date.now() < deadline) {
      await sleep(300)
      try {
        const nav = await get('/signalk/v1/api/vessels/self/navigation/headingTrue')
        const plugin = await get('/skServer/plugins')
        const ours = plugin.status === 200 && JSON.parse(plugin.body).find((p) => p.id === 'quelvarwind')
        up = nav.status === 200 && ours && ours.data && ours.data.enabled && clients.size > 0 && gateways.size > 0
      } catch (e) { /* not listening yet */ }
    }
    assert.ok(up, 'the server, its feed and its gateway were not up within the time limit' + said())
    // The server's NMEA 0183 output, and its stream of the true wind's paths.
    const sentences = []
    nmeaOut = net.connect(Number(nmeaPort), '127.0.0.1')
    nmeaOut.on('data', lineReader((l) => {
      const s = readSentence(l)
      if (s && s.talker === TALKER) sentences.push(s)
    }))
    const streamed = []
    ws = new WebSocket(`ws://127.0.0.1:${httpPort}/signalk/v1/stream?subscribe=none`)
    await new Promise((resolve, reject) => { ws.on('open', resolve); ws.on('error', reject) })
    ws.on('message', (m) => {
      const delta = JSON.parse(m)
      for (const u of delta.updates || []) {
        for (const v of u.values || []) streamed.push([v.path, u.$source])
      }
    })
    ws.send(JSON.stringify({
      context: 'vessels.self',
      subscribe: ['environment.wind.speedTrue', 'environment.wind.angleTrueWater'].map((p) => ({ path: p, policy: 'instant' }))
    }))
    await sleep(1000)
    // The readings, then time for the last to come through.
    warm = false
    for (let i = 0; i < all.length; i++) {
      for (const c of clients) c.write(lines(all[i], i))
      await sleep(40)
    }
    while (Date.now() < deadline && (sentences.length < 3 * CASES || pgns.length < 2 * CASES)) await sleep(200)
    await sleep(1000)

    // One MWV, MWD and VWT per reading, in order: the VWR of each reading was not answered
    // again, and no reading went unanswered.
    const of = (type) => sentences.filter((s) => s.type === type).map((s) => s.fields)
    const [mwv, mwd, vwt] = ['MWV', 'MWD', 'VWT'].map(of)
    assert.deepStrictEqual([mwv.length, mwd.length, vwt.length], [CASES, CASES, CASES],
      `sentences from the plugin: ${mwv.length} MWV, ${mwd.length} MWD, ${vwt.length} VWT for ${CASES} readings` + said())
    let exact = 0
    let calms = 0
    for (let i = 0; i < CASES; i++) {
      const c = all[i]
      // The library on the values as sent (degrees, knots), HE's heading.
      const w = qw.trueWind(c.heading, c.stw, c.angle, c.speed)
      const what = `reading ${i} ${JSON.stringify(c)}: MWV ${mwv[i]}, MWD ${mwd[i]}, VWT ${vwt[i]}`
      // Within the sentences' decimals (0.1, correctly rounded) of the exact values.
      const speedWritten = Number(mwv[i][2])
      assert.ok(Math.abs(speedWritten - w.speed) <= 0.05 + 1e-3, what)
      assert.strictEqual(mwv[i][1], 'T', what)
      if (Number.isNaN(w.angle)) {
        calms++
        assert.deepStrictEqual([mwv[i][0], mwd[i][0], vwt[i][0], vwt[i][1]], ['', '', '', ''], what)
      } else {
        assert.ok(apart(Number(mwv[i][0]), w.angle) <= 0.05 + 1e-6, what)
        assert.ok(apart(Number(mwd[i][0]), w.direction) <= 0.05 + 1e-6, what)
        // VWT: 0 to 180, the side L to port.
        const off = (w.angle + 540) % 360 - 180
        assert.ok(Number(vwt[i][0]) >= 0 && Number(vwt[i][0]) <= 180, what)
        assert.ok(apart(vwt[i][1] === 'L' ? -Number(vwt[i][0]) : Number(vwt[i][0]), off) <= 0.05 + 1e-6, what)
        assert.ok(Math.abs(off) < 0.05 || Math.abs(off) > 179.95 || vwt[i][1] === (off < 0 ? 'L' : 'R'), what)
        assert.ok(Number(mwv[i][0]) < 360 && Number(mwd[i][0]) < 360, what)
      }
      assert.ok(Math.abs(Number(vwt[i][4]) - w.speed * KNOT) <= 0.05 + 1e-3, what)
      // And what windspeed --nmea writes for the same readings (one compass): the same
      // sentences, but for a last decimal where the server's unit conversions tip a value
      // that is within a hair of half a unit.
      const same = mwv[i].join() === commandMwv[i].fields.join() && mwd[i].join() === commandMwd[i].fields.join()
      if (same) exact++
      else {
        assert.ok(Math.abs(speedWritten - Number(commandMwv[i].fields[2])) <= 0.1 + 1e-9, what + ` vs ${commandMwv[i].fields}`)
        assert.ok(mwv[i][0] === '' || apart(Number(mwv[i][0]), Number(commandMwv[i].fields[0])) <= 0.1 + 1e-9,
          what + ` vs ${commandMwv[i].fields}`)
      }
    }
    assert.ok(calms >= 2, `${calms} calms`)

    // PGN 130306 from the plugin's address: over the water and over the ground per reading.
    const ours = pgns.filter((p) => p.src === SOURCE_ADDRESS)
    const water = ours.filter((p) => p.fields.reference === 'True (boat referenced)')
    const ground = ours.filter((p) => p.fields.reference === 'True (ground referenced to North)')
    assert.deepStrictEqual([water.length, ground.length], [CASES, CASES],
      `PGNs: ${pgns.length}, ${water.length} over the water, ${ground.length} over the ground` + said())
    for (let i = 0; i < CASES; i++) {
      const c = all[i]
      const w = qw.trueWind(c.heading, c.stw, c.angle, c.speed)
      const g = qw.groundWind(c.heading, c.cog, c.sog, c.angle, c.speed)
      for (const [pgn, wind, angle] of [[water[i], w, w.angle], [ground[i], g, g.direction]]) {
        const what = `reading ${i} ${JSON.stringify(c)}: ${JSON.stringify(pgn.fields)}`
        // Within the PGN's resolution: 0.01 m/s, 0.0001 rad.
        assert.ok(Math.abs(pgn.fields.windSpeed - wind.speed * KNOT) <= 0.01 + 1e-6, what)
        if (Number.isNaN(angle)) {
          assert.ok(pgn.fields.windAngle === undefined, what)
        } else {
          assert.ok(apart(pgn.fields.windAngle * D, angle) <= 0.0001 * D + 1e-6, what)
        }
      }
    }

    // The REST API: the plugin's numbers for the last reading, under its own source.
    const wind = JSON.parse((await get('/signalk/v1/api/vessels/self/environment/wind')).body)
    const last = all[CASES - 1]
    const w = qw.trueWind(last.heading, last.stw, last.angle, last.speed)
    assert.strictEqual(wind.speedTrue.$source, 'quelvarwind')
    assert.ok(Math.abs(wind.speedTrue.value - w.speed * KNOT) < 1e-6, JSON.stringify(wind.speedTrue))
    assert.ok(apart(wind.directionTrue.value * D, w.direction) < 1e-6, JSON.stringify(wind.directionTrue))
    // Their standard deviations beside them, with their units: the default sensors'
    // propagated, as a propagation apart from the library finds them on the same inputs.
    const sd = [propagated([last.heading, last.angle, last.speed * KNOT, null, last.stw * KNOT]),
      propagated([last.heading, last.angle, last.speed * KNOT, last.cog, last.sog * KNOT])]
    for (const [key, want, units] of [['directionTrueStandardDeviation', sd[0][0] / D, 'rad'],
      ['speedTrueStandardDeviation', sd[0][1], 'm/s'], ['directionGroundStandardDeviation', sd[1][0] / D, 'rad'],
      ['speedOverGroundStandardDeviation', sd[1][1], 'm/s']]) {
      const got = wind[key]
      assert.ok(got && got.$source === 'quelvarwind' && Math.abs(got.value - want) <= 1e-6 * want,
        `${key}: ${JSON.stringify(got)}, not ${want}`)
      assert.strictEqual(got.meta && got.meta.units, units, `${key}'s meta: ${JSON.stringify(got.meta)}`)
    }
    const sdSaid = `${sd[0][0].toFixed(2)} degrees and ${sd[0][1].toFixed(3)} m/s over the water, ` +
      `${sd[1][0].toFixed(2)} degrees and ${sd[1][1].toFixed(3)} m/s over the ground`
    // The source priorities: once ours came, only ours reached the stream for its paths.
    const first = streamed.findIndex(([, s]) => s === 'quelvarwind')
    assert.ok(first >= 0, 'no true wind of the plugin on the stream')
    const others = streamed.slice(first).filter(([, s]) => s !== 'quelvarwind')
    assert.deepStrictEqual(others, [], 'other sources\' true wind on the stream after the plugin\'s')
    const plugin = JSON.parse((await get('/skServer/plugins')).body).find((p) => p.id === 'quelvarwind')
    assert.match(plugin.statusMessage, /heading from feed\.HE; sending MWV, MWD, VWT as QW and PGN 130306 from address 77$/)

    // The calibration as it sails: an afternoon's race through the server (once the first
    // compass is stale, so that the race's own is taken), then asked for through the
    // plugin's REST endpoint: what windspeed --calibrate finds on the same lines.
    await sleep(6000)
    const raceLines = fs.readFileSync(process.env.QW_RACE, 'utf8')
    for (const c of clients) c.write(raceLines)
    let found = null
    while (Date.now() < deadline) {
      await sleep(500)
      found = JSON.parse((await get('/plugins/quelvarwind/calibration')).body)
      if (found.readings >= 1200) break
    }
    const command = fs.readFileSync(process.env.QW_EXPECTED_CALIBRATION, 'utf8').split('\n')
    assert.ok(found.toml, `no calibration from the plugin: ${JSON.stringify(found)}`)
    assert.deepStrictEqual(found.toml.split('\n').slice(1), command.slice(1), 'the calibration as windspeed --calibrate finds it')
    assert.strictEqual(found.readings, 1200)
    // Pictures of the admin page's form and of the panel, for the package (when asked).
    if (process.env.QW_SCREENSHOTS) {
      for (const [name, route, height] of [['form', '/admin/#/serverConfiguration/plugins/quelvarwind', 1100],
        ['panel', '/plugins/quelvarwind/panel?find', 1250]]) {
        const file = path.join(process.env.QW_SCREENSHOTS, `screenshot-${name}.png`)
        await new Promise((resolve) => {
          const c = spawn('chromium', ['--headless=new', '--no-sandbox', '--disable-gpu', '--hide-scrollbars',
            `--window-size=1280,${height}`, '--virtual-time-budget=15000', `--screenshot=${file}`,
            `http://127.0.0.1:${httpPort}${route}`], { stdio: 'ignore' })
          const timer = setTimeout(() => c.kill('SIGKILL'), 60000)
          c.on('exit', () => { clearTimeout(timer); resolve() })
        })
        console.log(`screenshot: ${file}`)
      }
    }
    // Applied only when asked: then the plugin runs with it.
    const applied = await new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: httpPort, path: '/plugins/quelvarwind/calibration/apply', method: 'POST' },
        (res) => { let body = ''; res.on('data', (d) => { body += d }); res.on('end', () => resolve(JSON.parse(body))) })
      req.on('error', reject)
      req.end()
    })
    assert.ok(applied.applied && fs.readFileSync(applied.applied, 'utf8') === found.toml, JSON.stringify(applied))
    const saved = JSON.parse(fs.readFileSync(path.join(config, 'plugin-config-data', 'quelvarwind.json'), 'utf8'))
    assert.strictEqual(saved.configuration.calibrationFile, applied.applied)
    assert.match(applied.status, /calibration from .*calibration\.toml/)
    console.log(`signalk-server with the plugin: ${CASES} readings (${calms} calms), each answered once with`,
      `MWV, MWD and VWT as ${TALKER} (${exact} of ${CASES} as windspeed --nmea writes them, the rest within`,
      `a last decimal) and two PGN 130306 from address ${SOURCE_ADDRESS}, decoded by canboatjs; one compass;`,
      `${streamed.length - first} values on the stream, all the plugin's. Status: ${plugin.statusMessage}. The race's`,
      `calibration through the REST endpoint: ${found.manoeuvres.length} manoeuvres, as windspeed --calibrate finds it; applied.`,
      `The last reading's standard deviations as propagated apart from the library: ${sdSaid}.`)
  } finally {
    stop()
  }
}

main().then(() => process.exit(0), (e) => { console.error(e.message || e); process.exit(1) })
