// End to end with a real Signal K server: the server reads an NMEA 0183 feed over TCP from
// this script, the plugin (installed and enabled in the server's configuration) publishes
// the true wind, and the server's REST API must show it under the plugin's source with the
// library's numbers, and with what windspeed --nmea writes for the same sentences. Everything on 127.0.0.1, bounded in time; the server is stopped at the
// end. Run by scripts/signalk-e2e, which installs the server and the plugin.
//   node server.js SERVER_BIN CONFIG_DIR FEED_PORT HTTP_PORT
'use strict'
const net = require('node:net')
const http = require('node:http')
const { spawn } = require('node:child_process')
const assert = require('node:assert')
const qw = require(process.env.QW_PLUGIN + '/lib/quelvarwind.js')

const [serverBin, config, feedPort, httpPort] = process.argv.slice(2)
const LIMIT_MS = Number(process.env.QW_E2E_LIMIT_MS || 120000)

function checksum (body) {
  let x = 0
  for (const c of body) x ^= c.charCodeAt(0)
  return x.toString(16).toUpperCase().padStart(2, '0')
}
const sentence = (body) => `$${body}*${checksum(body)}\r\n`

// A boat heading 090 at 6 kn through the water and 6.5 kn over the ground on 095, the
// apparent wind 45 degrees to port at 12 kn.
function lines () {
  const t = new Date()
  const hh = String(t.getUTCHours()).padStart(2, '0')
  const mm = String(t.getUTCMinutes()).padStart(2, '0')
  const ss = String(t.getUTCSeconds()).padStart(2, '0')
  // Today's date: the server stamps RMC's values with its date and time.
  const date = String(t.getUTCDate()).padStart(2, '0') + String(t.getUTCMonth() + 1).padStart(2, '0') +
    String(t.getUTCFullYear() % 100).padStart(2, '0')
  return sentence(`GPRMC,${hh}${mm}${ss}.00,A,5000.00,N,00100.00,W,6.5,95.0,${date},,,A`) +
    sentence('HEHDT,90.0,T') + sentence('VWVHW,90.0,T,,M,6.0,N,,K') +
    sentence('WIMWV,315.0,R,12.0,N,A')
}

function get (path) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port: httpPort, path }, (res) => {
      let body = ''
      res.on('data', (d) => { body += d })
      res.on('end', () => resolve({ status: res.statusCode, body }))
    }).on('error', reject)
  })
}

async function main () {
  const clients = new Set()
  const feed = net.createServer((socket) => { clients.add(socket); socket.on('close', () => clients.delete(socket)) })
  await new Promise((resolve) => feed.listen(Number(feedPort), '127.0.0.1', resolve))
  const ticker = setInterval(() => { for (const c of clients) c.write(lines()) }, 250)
  const server = spawn(process.execPath, [serverBin, '-c', config, '--port', httpPort],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, PORT: httpPort } })
  let log = ''
  server.stdout.on('data', (d) => { log += d })
  server.stderr.on('data', (d) => { log += d })
  const deadline = Date.now() + LIMIT_MS
  const stop = () => { clearInterval(ticker); feed.close(); for (const c of clients) c.destroy(); server.kill('SIGTERM') }
  try {
    let wind = null
    let last = ''
    while (Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 500))
      try {
        const r = await get('/signalk/v1/api/vessels/self/environment/wind')
        if (r.status === 200) {
          last = r.body
          const w = JSON.parse(r.body)
          if (w.speedTrue && w.speedTrue.$source === 'quelvarwind' && w.directionGround) { wind = w; break }
        }
      } catch (e) { /* not listening yet */ }
    }
    assert.ok(wind, 'no true wind from the plugin within the time limit\n' +
      log.split('\n').filter((l) => !l.includes('GET /signalk')).join('\n') + '\nlast: ' + last)
    // The library's numbers on the inputs as the server holds them, in Signal K's units
    // (radians, m/s): the same as the plugin published.
    const nav = JSON.parse((await get('/signalk/v1/api/vessels/self/navigation')).body)
    const D = 180 / Math.PI
    const R = Math.PI / 180
    const heading = nav.headingTrue.value * D
    const apparent = wind.angleApparent.value * D
    const water = qw.trueWind(heading, nav.speedThroughWater.value, apparent, wind.speedApparent.value)
    const ground = qw.groundWind(heading, nav.courseOverGroundTrue.value * D, nav.speedOverGround.value,
      apparent, wind.speedApparent.value)
    const close = (got, want, what) => assert.ok(Math.abs(got - want) < 1e-12, `${what}: ${got} vs ${want}`)
    close(wind.speedTrue.value, water.speed, 'speedTrue')
    close(wind.angleTrueWater.value, water.angle * R, 'angleTrueWater')
    close(wind.directionTrue.value, water.direction * R, 'directionTrue')
    close(wind.speedOverGround.value, ground.speed, 'speedOverGround')
    close(wind.directionGround.value, ground.direction * R, 'directionGround')
    assert.strictEqual(wind.directionGround.$source, 'quelvarwind')
    // And what windspeed --nmea writes for the same sentences: its MWV T, to its decimals.
    const mwv = (process.env.QW_EXPECTED_MWV || '').split(',')
    assert.strictEqual(mwv[2], 'T', 'no MWV T from windspeed --nmea: ' + process.env.QW_EXPECTED_MWV)
    const angle = ((wind.angleTrueWater.value * D) % 360 + 360) % 360
    assert.strictEqual(angle.toFixed(1), mwv[1], 'the angle windspeed --nmea writes')
    assert.strictEqual((wind.speedTrue.value * 3600 / 1852).toFixed(1), mwv[3], 'the speed it writes')
    const meta = await get('/signalk/v1/api/vessels/self/environment/wind/directionGround/meta')
    assert.ok(meta.status !== 200 || JSON.parse(meta.body).units === 'rad', meta.body)
    console.log('signalk-server published the plugin\'s true wind:',
      `speedTrue ${wind.speedTrue.value.toFixed(3)} m/s, directionTrue ${(wind.directionTrue.value / R).toFixed(1)} deg,`,
      `directionGround ${(wind.directionGround.value / R).toFixed(1)} deg`)
  } finally {
    stop()
  }
}

main().then(() => process.exit(0), (e) => { console.error(e.message || e); process.exit(1) })
