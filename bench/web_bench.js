// The page on long logs, in headless chromium, side by side with the native command on the
// same machine: an NMEA 0183 log (the race fixture's sentences, re-stamped lap after lap)
// and a CSV log (ISO times, heading, boat speed, the apparent wind) of about the size asked
// for each, chosen on the page opened from file://, timed from the click to the drawn result
// with both downloads ready. Beside each: the native command's run over the same file
// (`windspeed --nmea` or `--csv`, to /dev/null, best of three), the browser's memory at its
// peak (the resident memory of every chromium process, sampled every 100 ms, and of the
// largest of them, the tab's renderer with its workers), and the longest task the page's
// main thread ran (the browser's long-task observer: every task over 50 ms is one).
// Prints what it measured; asserts nothing about it.
//   QW_PAGE=build-web/page WINDSPEED=build/tools/windspeed/windspeed \
//     NODE_PATH=build-web/npm/node_modules node bench/web_bench.js [MEGABYTES] [nmea|csv|both] [scalar]
// (QW_DAMPING=SECONDS sets the page's damping; QW_CHROMIUM_FLAGS adds the browser's flags.)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const puppeteer = require('puppeteer-core');

const megabytes = Number(process.argv[2] || 200);
const which = process.argv[3] || 'both';
const engines = process.argv[4] === 'scalar' ? [['scalar', '?engine=scalar']] : [['simd128', '']];
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-bench-'));

function nmeaLog(file) {
  const race = fs.readFileSync(path.join(__dirname, '..', 'tests', 'windspeed', 'fixtures', 'race.nmea'), 'latin1')
    .split('\r\n').filter((l) => l !== '');
  const out = fs.openSync(file, 'w');
  let size = 0;
  for (let lap = 0; size < megabytes * 1e6; ++lap) {
    const text = race.map((l) => {
      const [stamp, sentence] = l.split(' ');
      return `${new Date(Date.parse(stamp) + lap * 1200e3).toISOString().slice(0, 22)}Z ${sentence}`;
    }).join('\r\n') + '\r\n';
    fs.writeSync(out, text);
    size += text.length;
  }
  fs.closeSync(out);
  return ['--nmea', '--max-age', '5', '--damping', '0'];
}

function csvLog(file) {
  const out = fs.openSync(file, 'w');
  let size = 0;
  const t0 = Date.parse('2026-06-01T10:00:00Z');
  fs.writeSync(out, 'time,heading,stw,awa,aws\n');
  for (let i = 0; size < megabytes * 1e6; i += 10000) {
    const rows = [];
    for (let j = i; j < i + 10000; ++j) {
      const tack = Math.floor(j / 300) % 2;
      rows.push(`${new Date(t0 + j * 1000).toISOString().slice(0, 19)}Z,${(tack ? 130 : 40) + (j % 7) - 3},` +
                `${(6 + (j % 9) / 10).toFixed(2)},${(tack ? -38 : 38) + (j % 5) - 2},${(12 + (j % 11) / 10).toFixed(1)}`);
    }
    const text = rows.join('\n') + '\n';
    fs.writeSync(out, text);
    size += text.length;
  }
  fs.closeSync(out);
  return ['--csv', '--heading', 'heading', '--speed', 'stw', '--wind-angle', 'awa', '--wind-speed', 'aws',
          '--time', 'time', '--unit', 'kn', '--wind-unit', 'kn', '--damping', '0'];
}

// The native command over the file, to /dev/null: the best of three, seconds.
function native(args, file) {
  let best = Infinity;
  for (let i = 0; i < 3; ++i) {
    const t = process.hrtime.bigint();
    const run = spawnSync(process.env.WINDSPEED, [...args, file], { stdio: ['ignore', 'ignore', 'ignore'] });
    if (run.status !== 0 && run.status !== 1) throw new Error(`windspeed: exit ${run.status}`);
    best = Math.min(best, Number(process.hrtime.bigint() - t) / 1e9);
  }
  return best;
}

// The resident memory of the browser's processes, MB: all of them, the renderers (the tab,
// its workers among its threads) and the browser's own process (where the Blobs of the
// downloads are kept).
function memory(browserPid) {
  // The browser's descendants, from each process's parent in /proc (no process started to
  // ask: the sampling must not slow what it samples).
  const parent = new Map();
  for (const p of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      parent.set(Number(p), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const ours = (p) => { for (let q = p; q > 1; q = parent.get(q)) if (q === browserPid) return true; return false; };
  const m = { all: 0, renderer: 0, browser: 0 };
  for (const p of parent.keys()) {
    if (!ours(p)) continue;
    try {
      const mb = Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p}/status`, 'utf8'))[1]) / 1024;
      const type = /--type=([a-z-]+)/.exec(fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').replace(/\0/g, ' '));
      m.all += mb;
      if (p === browserPid) m.browser = mb;
      else if (type && type[1] === 'renderer') m.renderer = Math.max(m.renderer, mb);
    } catch { /* gone */ }
  }
  return m;
}

(async () => {
  const logs = [];
  if (which !== 'csv') logs.push(['nmea', 'long.nmea', nmeaLog]);
  if (which !== 'nmea') logs.push(['csv', 'long.csv', csvLog]);
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                           args: ['--no-sandbox', '--headless=new', ...(process.env.QW_CHROMIUM_FLAGS ? process.env.QW_CHROMIUM_FLAGS.split(' ') : [])], protocolTimeout: 600000 });
  const pid = browser.process().pid;
  for (const [kind, name, make] of logs) {
    const file = path.join(folder, name);
    const args = make(file);
    const size = fs.statSync(file).size / 1e6;
    const alone = native(args, file);
    const table = native([...args, '--average', '60'], file);
    for (const [engine, query] of engines) {
      const page = await browser.newPage();
      await page.goto('file://' + path.resolve(process.env.QW_PAGE, 'index.html') + query);
      await page.evaluate(() => {
        window.QW_LONG = [];
        window.QW_CLICK = Infinity;
        // The tasks from the click on (the page's own loading before it is not the work).
        new PerformanceObserver((list) => {
          for (const e of list.getEntries()) {
            if (e.startTime >= window.QW_CLICK) window.QW_LONG.push([e.startTime - window.QW_CLICK, e.duration]);
          }
        })
          .observe({ type: 'longtask', buffered: true });
      });
      // QW_DAMPING=SECONDS: the page's damping field set (a fourth run, the damped series).
      if (process.env.QW_DAMPING) await page.$eval('#damping', (e, v) => { e.value = v; }, process.env.QW_DAMPING);
      await (await page.$('#log')).uploadFile(file);
      await page.waitForFunction(() => !document.getElementById('go').disabled, { timeout: 60000 });
      if (kind === 'csv') {
        const picked = await page.$$eval('#column-pickers select', (s) => s.filter((x) => x.value).map((x) => `${x.id}=${x.value}`));
        console.log('columns guessed:', picked.join(' '));
      }
      const peak = { all: 0, renderer: 0, browser: 0 };
      const watch = setInterval(() => {
        const m = memory(pid);
        for (const k of Object.keys(peak)) peak[k] = Math.max(peak[k], m[k]);
      }, 100);
      // Where the renderer's memory is: each worker's JavaScript heap and the ArrayBuffers'
      // backing stores it holds (the WebAssembly memories among them), summed over the
      // workers, at their peak (the devtools protocol's Runtime.getHeapUsage, each 200 ms).
      const inWorkers = { heap: 0, buffers: 0 };
      let asking = false;
      const ask = setInterval(async () => {
        if (asking) return;
        asking = true;
        try {
          const all = await Promise.all(page.workers().map((w) => w.client.send('Runtime.getHeapUsage').catch(() => null)));
          const sum = (k) => all.reduce((n, u) => n + (u && u[k] ? u[k] : 0), 0) / 1048576;
          inWorkers.heap = Math.max(inWorkers.heap, sum('usedSize'));
          inWorkers.buffers = Math.max(inWorkers.buffers, sum('backingStorageSize'));
        } finally {
          asking = false;
        }
      }, 200);
      const before = memory(pid);
      await page.evaluate(() => { window.QW_CLICK = performance.now(); });
      const t0 = Date.now();
      await page.click('#go');
      await page.waitForFunction(() => ['done', 'error'].includes(document.getElementById('status').className),
                                 { timeout: 600000, polling: 100 });
      const seconds = (Date.now() - t0) / 1000;
      clearInterval(watch);
      clearInterval(ask);
      const status = await page.$eval('#status', (s) => s.textContent);
      const times = await page.evaluate(() => window.QW_TIMES);
      const long = await page.evaluate(() => window.QW_LONG);
      const heap = (await page.metrics()).JSHeapUsedSize / 1048576;
      console.log(`${kind}, ${size.toFixed(0)} MB (${engine}): the page ${seconds.toFixed(2)} s from the click ` +
                  `to the drawn result; the native command ${alone.toFixed(2)} s (${(seconds / alone).toFixed(1)}×), ` +
                  `with --average 60 ${table.toFixed(2)} s`);
      console.log(`  ${status}`);
      console.log('  each run in the page, seconds:', JSON.stringify(times));
      console.log(`  memory at its peak (before the click): the tab's renderer ${peak.renderer.toFixed(0)} MB ` +
                  `(${before.renderer.toFixed(0)}), the browser's own process ${peak.browser.toFixed(0)} MB ` +
                  `(${before.browser.toFixed(0)}), every chromium process ${peak.all.toFixed(0)} MB ` +
                  `(${before.all.toFixed(0)}); the page's JavaScript heap after ${heap.toFixed(0)} MB`);
      console.log(`  in the workers at their peak, summed: JavaScript heaps ${inWorkers.heap.toFixed(0)} MB, ` +
                  `ArrayBuffers' backing stores ${inWorkers.buffers.toFixed(0)} MB`);
      console.log(`  main thread: ${long.length} tasks over 50 ms, the longest ${long.length ? Math.max(...long.map((x) => x[1])).toFixed(0) : 0} ms` +
                  (long.length ? ` (at ${long.map(([at, d]) => `${(at / 1000).toFixed(2)} s for ${d.toFixed(0)} ms`).join(', ')} after the click)` : ''));
      await page.close();
    }
    fs.rmSync(file);
  }
  await browser.close();
  fs.rmSync(folder, { recursive: true });
})();
