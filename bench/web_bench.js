// The page on a long log, timed in headless chromium: a million-line NMEA 0183 log (the
// race fixture's sentences, re-stamped hour after hour), chosen on the page opened from
// file://, from the click to the drawn result, on the library's build with SIMD128 (the
// browser's choice) and on the one without. Prints the times; asserts nothing about them.
//   QW_PAGE=build-web/page NODE_PATH=build-web/npm/node_modules node bench/web_bench.js [LINES]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

function nmea(body) {
  let x = 0;
  for (const c of body) x ^= c.charCodeAt(0);
  return `$${body}*${x.toString(16).toUpperCase().padStart(2, '0')}`;
}

(async () => {
  const lines = Number(process.argv[2] || 1000000);
  const race = fs.readFileSync(path.join(__dirname, '..', 'tests', 'windspeed', 'fixtures', 'race.nmea'), 'latin1')
    .split('\r\n').filter((l) => l !== '');
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'qw-bench-')), 'long.nmea');
  const out = fs.openSync(file, 'w');
  const start = Date.parse('2026-06-01T10:00:00Z');
  let written = 0;
  for (let lap = 0; written < lines; ++lap) {
    const chunk = [];
    for (const l of race) {
      if (written++ >= lines) break;
      const [stamp, sentence] = l.split(' ');
      const t = new Date(Date.parse(stamp) - start + Date.parse('2026-06-01T10:00:00Z') + lap * 1200e3);
      chunk.push(`${t.toISOString().slice(0, 22)}Z ${sentence}`);
    }
    fs.writeSync(out, chunk.join('\r\n') + '\r\n');
  }
  fs.closeSync(out);
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                           args: ['--no-sandbox', '--headless=new'], protocolTimeout: 300000 });
  for (const [engine, query] of [['simd128', ''], ['scalar', '?engine=scalar']]) {
  const page = await browser.newPage();
  await page.goto('file://' + path.join(process.env.QW_PAGE, 'index.html') + query);
  await (await page.$('#log')).uploadFile(file);
  await page.waitForFunction(() => !document.getElementById('go').disabled, { timeout: 60000 });
  const t0 = Date.now();
  await page.evaluate(() => {  // what the progress bar showed, every 100 ms
    window.QW_SEEN = [];
    window.QW_WATCH = setInterval(() => window.QW_SEEN.push(document.getElementById('progress').value), 100);
  });
  await page.click('#go');
  await page.waitForFunction(() => ['done', 'error'].includes(document.getElementById('status').className),
                             { timeout: 300000, polling: 50 });
  const seconds = (Date.now() - t0) / 1000;
  const status = await page.$eval('#status', (s) => s.textContent);
  const times = await page.evaluate(() => window.QW_TIMES);
  const seen = await page.evaluate(() => { clearInterval(window.QW_WATCH); return window.QW_SEEN; });
  console.log(`${lines} lines (${(fs.statSync(file).size / 1e6).toFixed(0)} MB): ${seconds.toFixed(2)} s from the click to the drawn result (${engine})`);
  console.log(status);
  console.log('each run of the command, and all of them with the hand-over, seconds:', JSON.stringify(times));
  console.log('the progress bar, every 100 ms:', seen.map((v) => v.toFixed(2)).join(' '));
  await page.close();
  }
  await browser.close();
  fs.rmSync(path.dirname(file), { recursive: true });
})();
