// What the plugin costs the server: the server's CPU time (user and system, from /proc) to
// take in a log of NMEA 0183 lines fed over TCP as fast as it reads them, with no plugin,
// with this plugin (every reading, or at most every 0.2 s: the peer's debounce), and with the peer
// derived-data plugin's true and ground winds; each the median of several runs. Run by
// scripts/signalk-bench; everything on 127.0.0.1, bounded in time.
//   node cost.js SERVER_DIR CONFIG_DIR FEED_PORT HTTP_PORT LINES RUNS CONFIGS...
'use strict'
const net = require('node:net')
const fs = require('node:fs')
const path = require('node:path')
const { sentence, sleep, get: getFrom, startServer } = require('./harness.js')

const [serverDir, config, feedPort, httpPort, linesText, runsText, ...configs] = process.argv.slice(2)
const LINES = Number(linesText)
const RUNS = Number(runsText)
const TICK = Number(require('node:child_process').execSync('getconf CLK_TCK').toString()) // clock ticks a second

// A log as a boat's bus gives it, four lines a reading: RMC, HDT, VHW, MWV R, the wind and
// the boat turning slowly. The last reading's heading marks the end.
function feed () {
  const readings = Math.floor(LINES / 4)
  const parts = []
  for (let i = 0; i < readings; i++) {
    const t = new Date(Date.UTC(2026, 5, 1, 12, 0, 0) + i * 1000)
    const hhmmss = t.toISOString().slice(11, 19).replace(/:/g, '')
    const heading = i === readings - 1 ? 123.4 : (i * 0.1) % 360
    parts.push(sentence(`GPRMC,${hhmmss}.00,A,5000.00,N,00100.00,W,6.5,${((heading + 5) % 360).toFixed(1)},010626,,,A`) +
      sentence(`HEHDT,${heading.toFixed(1)},T`) + sentence('VWVHW,,T,,M,6.0,N,,K') +
      sentence(`WIMWV,${(30 + (i % 300)).toFixed(1)},R,${(8 + (i % 50) / 10).toFixed(1)},N,A`))
  }
  return Buffer.from(parts.join(''))
}

const get = (route) => getFrom(httpPort, route)

// A process's CPU seconds so far (user and system).
function cpu (pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')
  return (Number(fields[11]) + Number(fields[12])) / TICK
}

// The plugins enabled for one configuration.
function configure (name) {
  const dir = path.join(config, 'plugin-config-data')
  fs.mkdirSync(dir, { recursive: true })
  const ours = { none: null, ours: { damping: 0 }, 'ours-0.2s': { damping: 0, interval: 0.2 } }[name]
  fs.writeFileSync(path.join(dir, 'quelvarwind.json'),
    JSON.stringify({ enabled: ours !== null && ours !== undefined, configuration: ours || {} }))
  fs.writeFileSync(path.join(dir, 'derived-data.json'), JSON.stringify({
    enabled: name === 'peer',
    // Its true wind (angle, speed, direction) and its ground wind, each debounced 200 ms.
    configuration: { wind: { angleTrueWater: true, directionTrue: true, groundWind: true, groundWindDirection: true } }
  }))
}

async function once (name, data) {
  configure(name)
  let socket = null
  const server = net.createServer((s) => { socket = s })
  await new Promise((resolve) => server.listen(Number(feedPort), '127.0.0.1', resolve))
  const { server: sk, log, exited } = startServer(path.join(serverDir, 'node_modules'), config, httpPort)
  try {
    const deadline = Date.now() + 600000
    while (socket === null && Date.now() < deadline) await sleep(100)
    await sleep(2000) // plugins started
    const before = cpu(sk.pid)
    const started = Date.now()
    await new Promise((resolve) => socket.write(data, resolve))
    // The end: the last reading's heading, then a second for what follows it.
    for (;;) {
      if (Date.now() > deadline) throw new Error(`${name}: the log was not read within the time limit\n${log()}`)
      await sleep(250)
      const r = await get('/signalk/v1/api/vessels/self/navigation/headingTrue/value').catch(() => null)
      if (r && r.status === 200 && Math.abs(Number(r.body) * 180 / Math.PI - 123.4) < 1e-6) break
    }
    await sleep(1000)
    const seconds = cpu(sk.pid) - before
    const wind = JSON.parse((await get('/signalk/v1/api/vessels/self/environment/wind')).body)
    return { seconds, wall: (Date.now() - started) / 1000, sources: Object.keys(wind).map((k) => `${k}:${wind[k].$source}`) }
  } finally {
    sk.kill('SIGTERM')
    if (socket) socket.destroy()
    server.close()
    await exited()
  }
}

async function main () {
  const data = feed()
  const results = {}
  for (let run = 0; run < RUNS; run++) {
    for (const name of configs) {
      const r = await once(name, data)
      ;(results[name] = results[name] || []).push(r)
      console.error(`${name} run ${run + 1}: ${r.seconds.toFixed(2)} s of CPU, ${r.wall.toFixed(1)} s`)
    }
  }
  const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)] }
  const base = results.none ? median(results.none.map((r) => r.seconds)) : NaN
  console.log(`| configuration | server CPU for ${LINES} lines (median of ${RUNS}) | added | per reading |`)
  console.log('|---|---|---|---|')
  for (const name of configs) {
    const m = median(results[name].map((r) => r.seconds))
    const added = m - base
    console.log(`| ${name} | ${m.toFixed(2)} s | ${name === 'none' ? '' : `${added >= 0 ? '+' : ''}${added.toFixed(2)} s`} | ` +
      `${name === 'none' ? '' : `${(added / (LINES / 4) * 1e6).toFixed(1)} µs`} |`)
  }
  for (const name of configs) console.error(`${name}: ${results[name][0].sources.join(' ')}`)
}

main().then(() => process.exit(0), (e) => { console.error(e.message || e); process.exit(1) })
