// The built page in a real browser (Debian's chromium, headless, driven by puppeteer-core),
// opened from file://: a log chosen, the true wind worked out, both downloads compared byte
// for byte with the windspeed command's output on the same settings; bad input shows its
// message. Screenshots of each state are kept beside the page. A console error fails.
//   QW_PAGE=folder WINDSPEED=command node --test web/test/
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const PAGE = process.env.QW_PAGE;
const WINDSPEED = process.env.WINDSPEED;
const FIXTURES = path.join(__dirname, '..', '..', 'tests', 'windspeed', 'fixtures');
const SHOTS = path.join(PAGE || '.', '..', 'screenshots');

let browser;
before(async () => {
  assert.ok(PAGE && WINDSPEED, 'QW_PAGE and WINDSPEED name the built page and command');
  fs.mkdirSync(SHOTS, { recursive: true });
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--headless=new', '--disable-gpu'],
    protocolTimeout: 60000,
  });
});
after(async () => { if (browser) await browser.close(); });

// A fresh page of the given width (the built page from file://, or `at` another address),
// its console errors collected.
async function open(width = 1200, query = '', at = 'file://' + path.join(PAGE, 'index.html')) {
  const page = await browser.newPage();
  await page.setViewport({ width, height: 900 });
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(at + query);
  return { page, errors };
}

async function chooseAndWork(page, files, before = async () => {}) {
  await (await page.$('#log')).uploadFile(...files);
  await page.waitForFunction(() => !document.getElementById('go').disabled ||
                             document.getElementById('status').className === 'error');
  await before();
  if (await page.$eval('#status', (s) => s.className) === 'error') return;
  await page.click('#go');
  await page.waitForFunction(() => ['done', 'error'].includes(document.getElementById('status').className),
                             { timeout: 60000 });
}

// A state of the page at the three widths it is looked at (a desktop's, a phone's, the
// narrowest): a screenshot each, and no sideways scroll at any; the width it had, back.
async function shots(page, name, { fullPage = true } = {}) {
  const had = page.viewport();
  for (const width of [1200, 390, 320]) {
    await page.setViewport({ width, height: 900 });
    await page.waitForFunction(() => [...document.querySelectorAll('.chart')].filter((x) => x.querySelector('.uplot'))
      .every((x) => Math.abs(x.querySelector('canvas').getBoundingClientRect().width - x.clientWidth) <= 2));
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= width, `${name}: the page is ${wide} px wide in a window of ${width} px`);
    await page.screenshot({ path: path.join(SHOTS, `${name}-${width}.png`), fullPage });
  }
  await page.setViewport(had);
}

// A download's bytes, read back in the page from its blob URL.
async function downloaded(page, id) {
  const base64 = await page.$eval('#' + id, async (a) => {
    const blob = await (await fetch(a.href)).blob();
    return new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result.split(',')[1] || '');
      reader.readAsDataURL(blob);
    });
  });
  return Buffer.from(base64, 'base64');
}

// The native command's output (exit status 1, rows reported malformed, is an answer too),
// run in the fixtures' folder or in another.
function command(...args) {
  return commandIn(FIXTURES, ...args);
}
function commandIn(folder, ...args) {
  const run = spawnSync(WINDSPEED, args, { cwd: folder, stdio: ['ignore', 'pipe', 'ignore'] });
  assert.ok(run.status === 0 || run.status === 1, `windspeed ${args.join(' ')}: exit ${run.status}`);
  return run.stdout;
}

// Every role of the column picker, none picked.
const NO_ROLE = Object.fromEntries(['heading', 'speed', 'course', 'sog', 'wind-angle', 'wind-dir',
  'wind-speed', 'time', 'clock', 'heel', 'pitch', 'lat', 'lon'].map((r) => ['col-' + r, '']));

// On the build with WebAssembly's vectors (the browser's choice) and on the one without.
for (const [engine, query] of [['simd128', ''], ['scalar', '?engine=scalar']]) {
test(`an NMEA log: the downloads are the command's bytes (${engine})`, async () => {
  const { page, errors } = await open(1200, query);
  assert.strictEqual(await page.$eval('html', (h) => h.dataset.engine), engine);
  await chooseAndWork(page, [path.join(FIXTURES, 'race.nmea')]);
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done',
                     await page.$eval('#status', (s) => s.textContent));
  await shots(page, `nmea-${engine}`);
  const settings = ['--nmea', '--max-age', '5', '--damping', '0'];
  assert.ok((await downloaded(page, 'download-log')).equals(command(...settings, 'race.nmea')));
  assert.ok((await downloaded(page, 'download-table'))
    .equals(command(...settings, '--average', '60', 'race.nmea')));
  assert.strictEqual(await page.$eval('#notes', (n) => n.textContent), 'Every reading was answered.');
  // The race's tacks, marked as the calibration finds them (it uses eight of its nine).
  const tacks = Number((await page.$eval('#manoeuvres', (m) => m.textContent)).split(' ')[0]);
  assert.ok(tacks >= 8 && tacks <= 10, `${tacks} tacks marked`);
  assert.ok((await page.$$('#table tbody tr')).length > 10);
  // The apparent angle beside the true one, from the table's means of it.
  const angles = await page.$$eval('#chart-angle .u-series .u-label', (l) => l.map((x) => x.textContent));
  assert.ok(angles.includes('apparent, as read'), angles.join(', '));
  assert.deepStrictEqual(errors, []);
  await page.close();
});
}

test('an NMEA log without times: the downloads are the command\'s, the pictures say why they are empty', async () => {
  const { page, errors } = await open();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-untimed-'));
  const file = path.join(dir, 'untimed.nmea');
  // The race's sentences without their stamps: nothing in it tells the time.
  fs.writeFileSync(file, fs.readFileSync(path.join(FIXTURES, 'race.nmea'), 'latin1')
    .split('\r\n').filter((l) => l).map((l) => l.split(' ')[1]).join('\r\n') + '\r\n');
  await chooseAndWork(page, [file]);
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done');
  assert.match(await page.$eval('#status', (s) => s.textContent), /nothing drawn \(the log has no times\)/);
  assert.match(await page.$eval('#chart-direction', (c) => c.textContent), /the log has no times/);
  assert.strictEqual(await page.$eval('#download-table', (a) => a.getAttribute('aria-disabled')), 'true');
  assert.strictEqual(await page.$eval('#chart-angle', (c) => c.hidden), true);
  assert.match(await page.$eval('#notes', (n) => n.textContent), /the log has no times/);
  assert.ok((await downloaded(page, 'download-log'))
    .equals(command('--nmea', '--max-age', '5', '--damping', '0', file)));
  await shots(page, 'untimed');
  fs.rmSync(dir, { recursive: true });
  assert.deepStrictEqual(errors, []);
  await page.close();
});

test('a CSV export: the columns are guessed, the downloads are the command\'s bytes', async () => {
  const { page, errors } = await open();
  await chooseAndWork(page, [path.join(FIXTURES, 'underway.csv')], async () => {
    const picked = await page.$$eval('#column-pickers select', (s) => s.map((x) => [x.id, x.value]));
    assert.deepStrictEqual(Object.fromEntries(picked), { ...NO_ROLE,
      'col-heading': 'heading', 'col-wind-angle': 'wind_rel',
      'col-wind-speed': 'wind_ms', 'col-course': 'cog', 'col-sog': 'sog_kn', 'col-time': 'time',
      'col-unit': 'kn', 'col-wind-unit': 'm/s' });
  });
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done',
                     await page.$eval('#status', (s) => s.textContent));
  await shots(page, 'csv');
  const settings = ['--csv', '--heading', 'heading', '--wind-angle', 'wind_rel', '--wind-speed',
                    'wind_ms', '--course', 'cog', '--sog', 'sog_kn', '--time', 'time', '--unit', 'kn',
                    '--wind-unit', 'm/s', '--damping', '0'];
  assert.ok((await downloaded(page, 'download-log')).equals(command(...settings, 'underway.csv')));
  assert.ok((await downloaded(page, 'download-table'))
    .equals(command(...settings, '--average', '60', 'underway.csv')));
  assert.deepStrictEqual(errors, []);
  await page.close();
});

// Exports of other shapes: a research ship's table, an instrument export with a preamble,
// tabs and a date and a time of day in columns of their own.
for (const [file, expected, settings] of [
  ['research.csv', { ...NO_ROLE, 'col-heading': 'heading_gyro', 'col-wind-angle': 'wind_rel_dir',
                     'col-wind-speed': 'wind_speed_ms', 'col-course': 'course_og', 'col-sog': 'speed_og_kn',
                     'col-time': 'time_utc', 'col-lat': 'latitude', 'col-lon': 'longitude',
                     'col-unit': 'kn', 'col-wind-unit': 'm/s' },
   ['--heading', 'heading_gyro', '--course', 'course_og', '--sog', 'speed_og_kn',
    '--wind-angle', 'wind_rel_dir', '--wind-speed', 'wind_speed_ms', '--time', 'time_utc',
    '--lat', 'latitude', '--lon', 'longitude', '--unit', 'kn', '--wind-unit', 'm/s']],
  ['export.tsv', { ...NO_ROLE, 'col-heading': 'HDG', 'col-speed': 'BSP', 'col-wind-angle': 'AWA',
                   'col-wind-speed': 'AWS', 'col-time': 'Date', 'col-clock': 'Time',
                   'col-lat': 'Lat', 'col-lon': 'Lon', 'col-unit': 'kn', 'col-wind-unit': 'kn' },
   ['--heading', 'HDG', '--speed', 'BSP', '--wind-angle', 'AWA', '--wind-speed', 'AWS',
    '--time', 'Date,Time', '--lat', 'Lat', '--lon', 'Lon', '--unit', 'kn', '--wind-unit', 'kn',
    '--delimiter', 'tab']],
]) {
  test(`${file}: the columns are guessed from the header, the downloads are the command's`, async () => {
    const { page, errors } = await open();
    await chooseAndWork(page, [path.join(FIXTURES, file)], async () => {
      const picked = await page.$$eval('#column-pickers select', (s) => s.map((x) => [x.id, x.value]));
      assert.deepStrictEqual(Object.fromEntries(picked), expected);
    });
    assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done',
                       await page.$eval('#status', (s) => s.textContent));
    await shots(page, file);
    // The averages table on the page, a cell a column, in the log's own delimiter.
    const head = await page.$$eval('#table thead th', (th) => th.map((x) => x.textContent));
    assert.deepStrictEqual(head.slice(0, 2), ['window_start', 'count']);
    // The apparent angle is drawn, with the true one where the log has a boat speed.
    const angles = await page.$$eval('#chart-angle .u-series .u-label', (l) => l.map((x) => x.textContent));
    assert.ok(angles.includes('apparent, as read'), angles.join(', '));
    assert.ok((await downloaded(page, 'download-log')).equals(command('--csv', ...settings, file)));
    assert.ok((await downloaded(page, 'download-table'))
      .equals(command('--csv', ...settings, '--average', '60', file)));
    assert.deepStrictEqual(errors, []);
    await page.close();
  });
}

test('a ship\'s raw files chosen together are merged as the command merges them', async () => {
  const { page, errors } = await open();
  const logs = ['gyro.log', 'nav.log', 'port.log', 'stbd.log'].map((f) => path.join('ship', f));
  await chooseAndWork(page, logs.map((f) => path.join(FIXTURES, f)));
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done',
                     await page.$eval('#status', (s) => s.textContent));
  const settings = ['--nmea', '--max-age', '5', '--damping', '0'];
  assert.ok((await downloaded(page, 'download-log')).equals(command(...settings, ...logs)));
  assert.ok((await downloaded(page, 'download-table'))
    .equals(command(...settings, '--average', '60', ...logs)));
  assert.match(await page.$eval('#notes', (n) => n.textContent), /of stbd\.log/);
  // No quality asked for: the tables carry no standard deviations, and no band is drawn or named.
  assert.deepStrictEqual(await page.evaluate(() => window.QW_CHARTS.filter((u) => u.qwBand).length), 0);
  const labels = await page.$$eval('.u-series .u-label', (l) => l.map((x) => x.textContent));
  assert.ok(!labels.some((l) => l.includes('σ')), labels.join(', '));
  assert.deepStrictEqual(errors, []);
  await page.close();
});

test('with quality flags: a band of 2 standard deviations about the true wind, as the command\'s table gives them', async () => {
  const { page, errors } = await open();
  const logs = ['gyro.log', 'nav.log', 'port.log', 'stbd.log'].map((f) => path.join('ship', f));
  await chooseAndWork(page, logs.map((f) => path.join(FIXTURES, f)), () => page.select('#quality', 'on'));
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done',
                     await page.$eval('#status', (s) => s.textContent));
  await shots(page, 'quality');
  const settings = ['--nmea', '--max-age', '5', '--damping', '0'];
  assert.ok((await downloaded(page, 'download-table'))
    .equals(command(...settings, '--average', '60', '--quality', ...logs)));
  // The direction and the speed charts, each with its band named in its legend; not the angle's.
  const drawn = await page.evaluate(() => window.QW_CHARTS.map((u) => ({
    title: u.root.querySelector('.u-title').textContent, x: u.data[0], band: u.qwBand,
    labels: [...u.root.querySelectorAll('.u-series .u-label')].map((l) => l.textContent) })));
  const direction = drawn.find((c) => c.title.startsWith('True wind direction over the ground'));
  const speed = drawn.find((c) => c.title.startsWith('True wind speed over the ground'));
  assert.ok(direction && speed, drawn.map((c) => c.title).join('; '));
  for (const c of drawn) {
    const named = c.labels.some((l) => l.startsWith('±2σ'));
    assert.strictEqual(named, c === direction || c === speed, `${c.title}: ${c.labels.join(', ')}`);
    assert.strictEqual(!!c.band, named, c.title);
  }
  // Its half-width is twice the standard deviation of the table drawn (one-second means of
  // the first anemometer's readings, as the series label says), at the same times.
  const window_ = /\((\d+)-second means\)/.exec(speed.labels.join(' '));
  const table = command(...settings, '--average', window_ ? window_[1] : '1', '--quality', ...logs).toString().trim().split('\n');
  const header = table[0].split(',');
  const col = (name) => header.indexOf(name);
  const rows = table.slice(1).map((l) => l.split(',')).filter((r) => r[col('sensor')] === table[1].split(',')[col('sensor')]);
  const byTime = new Map(rows.map((r) => [Date.parse(r[col('window_start')]) / 1000, r]));
  for (const [c, name] of [[direction, 'ground_dir_sigma'], [speed, 'ground_speed_sigma']]) {
    let compared = 0;
    c.x.forEach((t, i) => {
      const row = byTime.get(t);
      if (!row || c.band.half[i] === null) return;
      assert.ok(Math.abs(c.band.half[i] - 2 * Number(row[col(name)])) < 1e-9, `${name} at ${t}: ${c.band.half[i]} vs ${row[col(name)]}`);
      ++compared;
    });
    assert.ok(compared > 100, `${name}: ${compared} points compared`);
  }
  // At the cursor, the legend gives the band's half-width.
  const shown = await page.evaluate(() => {
    const u = window.QW_CHARTS.find((c) => c.qwBand && c.root.querySelector('.u-title').textContent.startsWith('True wind speed'));
    const i = u.qwBand.half.findIndex((v) => v !== null);
    u.setCursor({ left: u.valToPos(u.data[0][i], 'x'), top: 10 });
    return [u.qwBand.half[u.cursor.idx], [...u.root.querySelectorAll('.u-series')].pop().querySelector('.u-value').textContent];
  });
  assert.strictEqual(shown[1], `±${shown[0].toFixed(2)}`);
  // Its text says what the band is too.
  assert.match(await page.$eval('#chart-speed-text', (p) => p.textContent), /±2σ: the sensors' uncertainty, its half-width/);
  assert.deepStrictEqual(errors, []);
  await page.close();
});

test('what the command says at the end is on the page', async () => {
  const { page, errors } = await open();
  await chooseAndWork(page, [path.join(FIXTURES, 'messy.nmea')]);
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done');
  assert.match(await page.$eval('#notes', (n) => n.textContent),
               /^messy\.nmea: 1 sentence with a wrong checksum passed on but not used, the first on line 6\n/);
  assert.ok((await downloaded(page, 'download-log'))
    .equals(command('--nmea', '--max-age', '5', '--damping', '0', 'messy.nmea')));
  assert.deepStrictEqual(errors, []);
  await page.close();
});

// The readings every face answers alike (the command's edges cases): negative speeds, heels
// beyond 70 degrees where the calibration needs the heel, and lines stamped at +20:00, an
// offset no zone has, which are passed on, not read, and said.
test('the edge readings are answered as the command answers them', async () => {
  const { page, errors } = await open();
  await (await page.$('#calibration')).uploadFile(path.join(FIXTURES, 'edges.toml'));
  await chooseAndWork(page, [path.join(FIXTURES, 'edges.nmea')]);
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done');
  assert.ok((await downloaded(page, 'download-log'))
    .equals(command('--nmea', '--max-age', '5', '--damping', '0', '--calibration', 'edges.toml', 'edges.nmea')));
  const notes = await page.$eval('#notes', (n) => n.textContent);
  assert.match(notes, /edges\.nmea: 5 lines with a stamp that is not a time .* the first on line 31\n/);
  assert.match(notes, /unanswered: 1 with an apparent wind speed negative or not finite, 1 with a speed through the water negative or not finite, 2 with a heel beyond 70 degrees/);
  assert.deepStrictEqual(errors, []);
  await page.close();
});

test('bad input gets its message, never a blank page', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-page-'));
  const race = fs.readFileSync(path.join(FIXTURES, 'race.nmea'), 'latin1').slice(0, 4000);
  const cases = [
    ['race.nmea.gz', require('node:zlib').gzipSync(race), /^race\.nmea\.gz is compressed with gzip: unpack it first/],
    ['utf16.nmea', Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(race, 'utf16le')]), /^utf16\.nmea is UTF-16 text, which the command does not read/],
    ['utf16-no-bom.csv', Buffer.from('time,heading,stw,awa,aws\n10:00:00,90,6,45,12\n', 'utf16le'), /is UTF-16 text/],
    ['binary.dat', Buffer.from([0x7f, 0x45, 0x4c, 0x46, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00]), /is not a text log \(it holds binary data\)/],
    ['empty.nmea', Buffer.alloc(0), /is empty/],
  ];
  for (const [name, bytes, message] of cases) {
    fs.writeFileSync(path.join(folder, name), bytes);
    const { page, errors } = await open();
    await chooseAndWork(page, [path.join(folder, name)]);
    assert.strictEqual(await page.$eval('#status', (s) => s.className), 'error', name);
    assert.match(await page.$eval('#status', (s) => s.textContent), message);
    await shots(page, `error-${name}`);
    assert.deepStrictEqual(errors, []);
    await page.close();
  }
  // A calibration file with an error: its line and key, as the command says it.
  fs.writeFileSync(path.join(folder, 'boat.toml'), '[wind]\nangle_offset = 90\n');
  const { page, errors } = await open();
  await (await page.$('#calibration')).uploadFile(path.join(folder, 'boat.toml'));
  await chooseAndWork(page, [path.join(FIXTURES, 'race.nmea')]);
  assert.match(await page.$eval('#status', (s) => s.textContent),
               /^boat\.toml:2: wind\.angle_offset: a number from -45 to 45/);
  await shots(page, 'error-calibration');
  assert.deepStrictEqual(errors, []);
  await page.close();
});

test('on a phone\'s width the sample log is worked out, damped and drawn', async () => {
  const { page, errors } = await open(390);
  await page.$eval('#damping', (d) => { d.value = '10'; });
  await page.click('#sample');
  await page.waitForFunction(() => !document.getElementById('go').disabled);
  await page.click('#go');
  await page.waitForFunction(() => document.getElementById('status').className === 'done',
                             { timeout: 60000 });
  await shots(page, 'sample-damped');
  // The page's damping is the command's: the sample is the race fixture.
  assert.ok((await downloaded(page, 'download-log'))
    .equals(command('--nmea', '--max-age', '5', '--damping', '10', 'race.nmea')));
  assert.strictEqual((await page.$$('#chart-direction .u-series')).length, 3);  // x, as read, damped
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(wide <= 400, `the page is ${wide} px wide on a 390 px screen`);
  assert.deepStrictEqual(errors, []);
  await page.close();
});

test('by keyboard alone: every control has a label, the sample is chosen and worked out', async () => {
  const { page, errors } = await open();
  // Every control has a name a screen reader reads: a <label for>, a wrapping label, or text.
  const unnamed = await page.$$eval('input, select, button', (controls) => controls
    .filter((c) => !(c.labels && c.labels.length) && !c.getAttribute('aria-label') && !c.textContent.trim())
    .map((c) => c.id || c.outerHTML));
  assert.deepStrictEqual(unnamed, []);
  // Tab to the sample's button, Enter; Tab on to the button that works it out, Enter.
  const tabTo = async (id) => {
    for (let i = 0; i < 30; ++i) {
      await page.keyboard.press('Tab');
      if (await page.evaluate(() => document.activeElement && document.activeElement.id) === id) return;
    }
    assert.fail(`Tab never reached #${id}`);
  };
  await tabTo('sample');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('go').disabled);
  await tabTo('go');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('status').className === 'done', { timeout: 60000 });
  assert.ok((await downloaded(page, 'download-log')).equals(command('--nmea', '--max-age', '5', '--damping', '0', 'race.nmea')));
  assert.deepStrictEqual(errors, []);
  await page.close();
});

test('from a static server on 127.0.0.1 as from a file', async () => {
  const http = require('node:http');
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const asked = [];
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    let name = path.join(PAGE, path.normalize(decodeURIComponent(request.url.split('?')[0])).replace(/^(\.\.[/\\])+/, ''));
    if (name.endsWith(path.sep)) name = path.join(name, 'index.html');
    fs.readFile(name, (error, data) => {
      if (error) { response.writeHead(404); response.end(); return; }
      response.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' });
      response.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const timer = setTimeout(() => server.close(), 60000);  // stops by itself whatever happens
  try {
    const { page, errors } = await open(1200, '', `http://127.0.0.1:${server.address().port}/`);
    await page.click('#sample');
    await page.waitForFunction(() => !document.getElementById('go').disabled);
    await page.click('#go');
    await page.waitForFunction(() => document.getElementById('status').className === 'done', { timeout: 60000 });
    assert.ok((await downloaded(page, 'download-table'))
      .equals(command('--nmea', '--max-age', '5', '--damping', '0', '--average', '60', 'race.nmea')));
    assert.deepStrictEqual(errors, []);
    // The page's own files and nothing else.
    assert.deepStrictEqual([...new Set(asked)].sort(), ['/', '/app.js', '/sample.js', '/style.css',
                                                       '/uPlot.iife.min.js', '/uPlot.min.css', '/worker-source.js']);
    await page.close();
  } finally {
    clearTimeout(timer);
    server.close();
  }
});

// A log whose header the page does not know: every role is offered with the header's own
// names, none guessed, and the status says what a true wind needs.
test('a header the page does not know: the picker offers every role, the downloads are the command\'s', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-unknown-'));
  const file = path.join(folder, 'cruise.csv');
  fs.writeFileSync(file, 't_obs;psi;u_w;dd_r;ff_r;depth\n' +
    Array.from({ length: 120 }, (_, i) => `2026-03-14T06:${String(Math.floor(i / 60)).padStart(2, '0')}:` +
      `${String(i % 60).padStart(2, '0')}Z;${45 + (i % 7)};${(5 + (i % 3) / 10).toFixed(1)};${330 + (i % 9)};` +
      `${(8 + (i % 5) / 10).toFixed(1)};${20 + i}`).join('\n') + '\n');
  const { page, errors } = await open(390);
  await chooseAndWork(page, [file], async () => {
    const options = await page.$$eval('#col-heading option', (o) => o.map((x) => x.value));
    assert.deepStrictEqual(options, ['', 't_obs', 'psi', 'u_w', 'dd_r', 'ff_r', 'depth']);
    const picked = await page.$$eval('#column-pickers select', (s) => s.map((x) => [x.id, x.value]));
    assert.deepStrictEqual(Object.fromEntries(picked), { ...NO_ROLE, 'col-unit': 'kn', 'col-wind-unit': 'kn' });
    assert.match(await page.$eval('#status', (x) => x.textContent), /Pick its columns: a true wind needs heading/);
    await shots(page, 'unknown-header');
    for (const [role, name] of [['heading', 'psi'], ['speed', 'u_w'], ['wind-angle', 'dd_r'],
                                ['wind-speed', 'ff_r'], ['time', 't_obs']]) {
      await page.select('#col-' + role, name);
    }
    await page.select('#col-wind-unit', 'm/s');
    assert.match(await page.$eval('#status', (x) => x.textContent), /check its columns/);
  });
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done',
                     await page.$eval('#status', (s) => s.textContent));
  await shots(page, 'unknown-header-done');
  const settings = ['--csv', '--heading', 'psi', '--speed', 'u_w', '--wind-angle', 'dd_r', '--wind-speed', 'ff_r',
                    '--time', 't_obs', '--unit', 'kn', '--wind-unit', 'm/s', '--delimiter', 'semicolon'];
  assert.ok((await downloaded(page, 'download-log')).equals(command(...settings, '--damping', '0', file)));
  assert.ok((await downloaded(page, 'download-table')).equals(command(...settings, '--damping', '0',
                                                                     '--average', '60', file)));
  assert.deepStrictEqual(errors, []);
  await page.close();
  fs.rmSync(folder, { recursive: true });
});

// A commercial system's export: tabs, DD/MM/YY dates and a time of day in two columns, local
// time, its own TWS and TWA beside the apparent wind (never taken for it), boat speed as BS.
test('an instrument system\'s export in local time: guessed, its time form and zone, the command\'s bytes', async () => {
  const file = path.join(__dirname, 'fixtures', 'commercial.tsv');
  const { page, errors } = await open();
  await (await page.$('#log')).uploadFile(file);
  await page.waitForFunction(() => !document.getElementById('go').disabled);
  const picked = await page.$$eval('#column-pickers select', (s) => s.map((x) => [x.id, x.value]));
  assert.deepStrictEqual(Object.fromEntries(picked), { ...NO_ROLE,
    'col-heading': 'HDG', 'col-speed': 'BS', 'col-wind-angle': 'AW_angle', 'col-wind-speed': 'AW_speed',
    'col-course': 'COG', 'col-sog': 'SOG', 'col-time': 'Date', 'col-clock': 'Time', 'col-lat': 'Lat',
    'col-lon': 'Lon', 'col-unit': 'kn', 'col-wind-unit': 'kn' });
  assert.strictEqual(await page.$eval('#time-format', (x) => x.value), '%d/%m/%y %H:%M:%S');
  const settings = ['--csv', '--heading', 'HDG', '--speed', 'BS', '--course', 'COG', '--sog', 'SOG',
                    '--wind-angle', 'AW_angle', '--wind-speed', 'AW_speed', '--time', 'Date,Time',
                    '--lat', 'Lat', '--lon', 'Lon', '--time-format', '%d/%m/%y %H:%M:%S'];
  const tail = ['--unit', 'kn', '--wind-unit', 'kn', '--delimiter', 'tab', '--damping', '0'];
  // Without its zone: the times as logged, and said so on the axis, not "UTC".
  await page.click('#go');
  await page.waitForFunction(() => ['done', 'error'].includes(document.getElementById('status').className));
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done');
  assert.strictEqual(await page.$eval('#chart-direction .u-legend th', (x) => x.textContent),
                     'time as logged (no zone given)');
  assert.ok((await downloaded(page, 'download-table'))
    .equals(command(...settings, ...tail, '--average', '60', file)));
  // With its zone: the times in UTC.
  await page.type('#time-zone', '+02:00');
  await page.click('#go');
  await page.waitForFunction(() => document.getElementById('status').className === 'done' &&
                             document.querySelector('#chart-direction .u-legend th').textContent === 'UTC');
  const zoned = [...settings, '--time-zone', '+02:00', ...tail];
  assert.ok((await downloaded(page, 'download-log')).equals(command(...zoned, file)));
  const table = await downloaded(page, 'download-table');
  assert.ok(table.equals(command(...zoned, '--average', '60', file)));
  assert.match(table.toString().split('\n')[1], /^2026-06-14T11:05:00Z\t/);
  assert.match(await page.$eval('#notes', (n) => n.textContent), /15 of 600 rows without the true wind/);
  // Its track, to scale, its tacks marked on it and listed.
  assert.strictEqual(await page.$eval('#track-figure', (x) => x.hidden), false);
  assert.match(await page.$eval('#track-caption', (x) => x.textContent), /^The track, to scale .* 14 tacks \(blue rings\) and 0 gybes/);
  assert.strictEqual((await page.$$('#manoeuvre-table tbody tr')).length, 14);
  await shots(page, 'commercial');
  // Without the time's form the rows have no times: nothing is answered, and the status is
  // no green "done"; the notes are cut to their first lines with counts.
  await page.$eval('#time-format', (x) => { x.value = ''; });
  await page.click('#go');
  await page.waitForFunction(() => ['done', 'error'].includes(document.getElementById('status').className) &&
                             !document.getElementById('go').disabled);
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'error');
  assert.match(await page.$eval('#status', (s) => s.textContent), /^Nothing answered .*no row's time could be read/);
  const notes = (await page.$eval('#notes', (n) => n.textContent)).split('\n');
  assert.ok(notes.length < 20, notes.length);
  assert.match(notes.join('\n'), /… and 588 more lines named, by kind:\n  588 × columns Date and Time hold no time…/);
  await shots(page, 'commercial-no-format');
  assert.deepStrictEqual(errors, []);
  await page.close();
});

// NMEA with numeric talker ids, as a gateway from another bus writes them.
test('NMEA with numeric talkers ($02MWV) is read as NMEA, the downloads are the command\'s', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-talker-'));
  const file = path.join(folder, 'gateway.nmea');
  const checksum = (body) => [...body].reduce((x, c) => x ^ c.charCodeAt(0), 0).toString(16).toUpperCase().padStart(2, '0');
  fs.writeFileSync(file, fs.readFileSync(path.join(FIXTURES, 'race.nmea'), 'latin1').split('\r\n')
    .filter((l) => l).map((l) => {
      const [stamp, sentence] = l.split(' ');
      const body = '02' + sentence.slice(3, sentence.indexOf('*'));
      return `${stamp} $${body}*${checksum(body)}`;
    }).join('\r\n') + '\r\n');
  const { page, errors } = await open();
  await chooseAndWork(page, [file]);
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done',
                     await page.$eval('#status', (s) => s.textContent));
  assert.ok((await downloaded(page, 'download-log'))
    .equals(command('--nmea', '--max-age', '5', '--damping', '0', file)));
  assert.deepStrictEqual(errors, []);
  await page.close();
  fs.rmSync(folder, { recursive: true });
});

// The charts: as wide as the page gives them, redrawn when the window changes, linked when
// zoomed, with gaps and the angle's wrap at ±180 drawn apart, a text each, no empty chart.
test('charts follow the window, each other, the gaps and the wrap at 180 degrees', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-charts-'));
  const file = path.join(folder, 'downwind.csv');
  // Running dead downwind, gybing through 180 degrees every half minute; the log is quiet
  // for ten minutes in the middle.
  const rows = [];
  for (let i = 0; i < 1200; ++i) {
    const t = Date.parse('2026-06-01T10:00:00Z') / 1000 + i + (i >= 600 ? 600 : 0);
    const awa = 180 + (Math.floor(i / 30) % 2 ? 6 : -6);
    rows.push(`${new Date(t * 1000).toISOString().slice(0, 19)}Z,${(200 + (i % 3)).toFixed(1)},6.0,${awa},9.0`);
  }
  fs.writeFileSync(file, 'time,heading,stw,awa,aws\n' + rows.join('\n') + '\n');
  const { page, errors } = await open(1200);
  await chooseAndWork(page, [file]);
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done');
  const sizes = () => page.$$eval('.chart', (c) => c.filter((x) => x.querySelector('.uplot'))
    .map((x) => [x.id, x.clientWidth, x.querySelector('canvas').getBoundingClientRect().width]));
  for (const [id, box, drawn] of await sizes()) assert.ok(drawn <= box && drawn >= box - 2, `${id}: ${drawn} in ${box}`);
  const data = await page.evaluate(() => window.QW_CHARTS.map((u) => ({ title: u.root.querySelector('.u-title').textContent, data: u.data })));
  const angle = data.find((c) => /angles? off the bow/.test(c.title));
  for (const line of angle.data.slice(1)) {
    for (let i = 1; i < line.length; ++i) {
      if (line[i] !== null && line[i - 1] !== null) assert.ok(Math.abs(line[i] - line[i - 1]) <= 180, `${line[i - 1]} to ${line[i]}`);
    }
  }
  assert.ok(angle.data[1].some((v) => v !== null && Math.abs(v) > 170), 'the angle is drawn near 180');
  // The ten quiet minutes: a break, no line across them.
  const x = angle.data[0], y = angle.data[1];
  const quiet = Date.parse('2026-06-01T10:10:00Z') / 1000, resumed = quiet + 600;
  assert.ok(x.some((t, i) => t > quiet && t < resumed && y[i] === null), 'a gap where the log is quiet');
  // A text for each chart.
  for (const id of ['chart-direction', 'chart-speed', 'chart-angle', 'chart-polar']) {
    const text = await page.$eval(`#${id}`, (c) => document.getElementById(c.getAttribute('aria-describedby')).textContent);
    assert.match(text, /points, from -?\d/, id);
  }
  // The polar's cells: every reading dead downwind (170 to 180 degrees off the bow either
  // side) in a true wind of 9 kn apparent plus 6 kn of boat speed (about 15 kn), at 6 kn.
  const cells = await page.$$eval('#polar-table tbody tr', (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));
  assert.deepStrictEqual(cells, [['170–180°', '', '', '', '6.00 (1200)', '', '']]);
  assert.strictEqual(await page.$eval('#polar-table thead th:nth-child(5)', (x) => x.textContent), '14–18 kn');
  // The gybes in their table, one row each, as many as marked.
  const gybes = Number(/(\d+) gybes/.exec(await page.$eval('#manoeuvres', (m) => m.textContent))[1]);
  assert.ok(gybes > 10, gybes);
  assert.strictEqual((await page.$$('#manoeuvre-table tbody tr')).length, gybes);
  assert.strictEqual(await page.$eval('#manoeuvre-table tbody td:nth-child(2)', (x) => x.textContent), 'gybe');
  assert.strictEqual(await page.$eval('#track-figure', (x) => x.hidden), true);  // no positions
  // Zoomed on one chart, the others follow.
  await page.evaluate(() => { const u = window.QW_CHARTS[0]; u.setScale('x', { min: u.data[0][10], max: u.data[0][40] }); });
  const scales = await page.evaluate(() => window.QW_CHARTS.filter((u) => u.qwTime).map((u) => [u.scales.x.min, u.scales.x.max]));
  for (const s of scales) assert.deepStrictEqual(s, scales[0]);
  await page.evaluate(() => { const u = window.QW_CHARTS[0]; u.setScale('x', { min: u.data[0][0], max: u.data[0][u.data[0].length - 1] }); });
  for (const width of [1200, 390, 320]) {
    await page.setViewport({ width, height: 900 });
    await page.waitForFunction(() => [...document.querySelectorAll('.chart')].filter((x) => x.querySelector('.uplot'))
      .every((x) => Math.abs(x.querySelector('canvas').getBoundingClientRect().width - x.clientWidth) <= 2));
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= width, `the page is ${wide} px wide in a window of ${width} px`);
    await page.screenshot({ path: path.join(SHOTS, `downwind-${width}.png`), fullPage: true });
  }
  assert.deepStrictEqual(errors, []);
  await page.close();
  fs.rmSync(folder, { recursive: true });
});

test('an NMEA log without a heading: no direction chart, the speed and angle drawn, said why', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-noheading-'));
  const file = path.join(folder, 'noheading.nmea');
  fs.writeFileSync(file, fs.readFileSync(path.join(FIXTURES, 'race.nmea'), 'latin1').split('\r\n')
    .filter((l) => l && !/HD[TGM],/.test(l)).join('\r\n') + '\r\n');
  for (const width of [1200, 390, 320]) {
    const { page, errors } = await open(width);
    await chooseAndWork(page, [file]);
    assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done',
                       await page.$eval('#status', (s) => s.textContent));
    assert.strictEqual(await page.$('#chart-direction .uplot'), null);
    assert.match(await page.$eval('#chart-direction', (c) => c.textContent), /the log has no heading/);
    assert.notStrictEqual(await page.$('#chart-speed .uplot'), null);
    assert.doesNotMatch(await page.$eval('#chart-speed', (c) => c.textContent), /heading/);
    assert.match(await page.$eval('#status', (s) => s.textContent), /: the true wind speed and angle of 1,200 readings \(no direction: the log has no heading\)/);
    assert.notStrictEqual(await page.$('#chart-angle .uplot'), null);
    assert.ok((await downloaded(page, 'download-log'))
      .equals(command('--nmea', '--max-age', '5', '--damping', '0', file)));
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= width, `the page is ${wide} px wide in a window of ${width} px`);
    await page.screenshot({ path: path.join(SHOTS, `noheading-${width}.png`), fullPage: true });
    assert.deepStrictEqual(errors, []);
    await page.close();
  }
  fs.rmSync(folder, { recursive: true });
});

// Rows without times: the page keeps every so many of them (its worker thins the command's
// output as it comes), the download is every row, as the command writes it.
test('a long CSV without times: drawn thinned, the download whole', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-rows-'));
  const file = path.join(folder, 'rows.csv');
  const rows = Array.from({ length: 30000 }, (_, i) =>
    `${(90 + (i % 11)).toFixed(1)},${(6 + (i % 5) / 10).toFixed(1)},${i % 3 === 1 ? '' : -45 + (i % 7)},${(12 + (i % 3) / 10).toFixed(1)}`);
  fs.writeFileSync(file, 'HDG,BSP,AWA,AWS\n' + rows.join('\n') + '\n');
  const { page, errors } = await open();
  await chooseAndWork(page, [file]);
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done');
  const status = await page.$eval('#status', (s) => s.textContent);
  const [, answered, drawn] = /: ([\d,]+) of the ([\d,]+) rows drawn answered/.exec(status).map((x) => Number(String(x).replace(/,/g, '')));
  assert.ok(drawn > 1000 && drawn <= 4001, status);
  assert.ok(answered > 0 && answered < drawn, status);  // a third of the rows have no angle
  const settings = ['--csv', '--heading', 'HDG', '--speed', 'BSP', '--wind-angle', 'AWA', '--wind-speed', 'AWS',
                    '--unit', 'kn', '--wind-unit', 'kn', '--damping', '0'];
  assert.ok((await downloaded(page, 'download-log')).equals(command(...settings, file)));
  assert.strictEqual(await page.$eval('#download-table', (a) => a.getAttribute('aria-disabled')), 'true');
  assert.deepStrictEqual(errors, []);
  await page.close();
  fs.rmSync(folder, { recursive: true });
});

// Cancel stops the work where it is; the page works again after it.
test('cancel stops the work, a percentage shows how far it went', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-cancel-'));
  const file = path.join(folder, 'long.nmea');
  const race = fs.readFileSync(path.join(FIXTURES, 'race.nmea'), 'latin1').split('\r\n').filter((l) => l);
  const out = fs.openSync(file, 'w');
  for (let lap = 0; lap < 120; ++lap) {
    fs.writeSync(out, race.map((l) => {
      const [stamp, sentence] = l.split(' ');
      return `${new Date(Date.parse(stamp) + lap * 1200e3).toISOString().slice(0, 22)}Z ${sentence}`;
    }).join('\r\n') + '\r\n');
  }
  fs.closeSync(out);
  const { page, errors } = await open(390);
  await (await page.$('#log')).uploadFile(file);
  await page.waitForFunction(() => !document.getElementById('go').disabled);
  await page.click('#go');
  await page.waitForFunction(() => /^[1-9]\d? %$/.test(document.getElementById('percent').textContent),
                             { polling: 20 });
  await page.screenshot({ path: path.join(SHOTS, 'working-390.png') });  // a moment: at one width
  await page.click('#cancel');
  assert.match(await page.$eval('#status', (s) => s.textContent), /^Cancelled: nothing was worked out/);
  assert.strictEqual(await page.$eval('#cancel', (c) => c.hidden), true);
  assert.strictEqual(await page.$eval('#results', (c) => c.hidden), true);
  await shots(page, 'cancelled', { fullPage: false });
  await page.click('#go');
  await page.waitForFunction(() => ['done', 'error'].includes(document.getElementById('status').className),
                             { timeout: 120000 });
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done');
  assert.ok((await downloaded(page, 'download-table'))
    .equals(command('--nmea', '--max-age', '5', '--damping', '0', '--average', '60', file)));
  assert.deepStrictEqual(errors, []);
  await page.close();
  fs.rmSync(folder, { recursive: true });
});

// The calibration from the log on the page: the command's --calibrate, its table of the
// manoeuvres, the same file for download, and applied to the log.
for (const [file, settings, applied] of [
  [path.join(FIXTURES, 'race.nmea'), ['--max-age', '5'], ['--nmea', '--max-age', '5']],
  [path.join(__dirname, 'fixtures', 'commercial.tsv'),
   ['--heading', 'HDG', '--speed', 'BS', '--course', 'COG', '--sog', 'SOG', '--wind-angle', 'AW_angle',
    '--wind-speed', 'AW_speed', '--time', 'Date,Time', '--time-format', '%d/%m/%y %H:%M:%S', '--unit', 'kn',
    '--wind-unit', 'kn', '--delimiter', 'tab'],
   ['--csv', '--heading', 'HDG', '--speed', 'BS', '--course', 'COG', '--sog', 'SOG', '--wind-angle', 'AW_angle',
    '--wind-speed', 'AW_speed', '--time', 'Date,Time', '--lat', 'Lat', '--lon', 'Lon', '--time-format',
    '%d/%m/%y %H:%M:%S', '--unit', 'kn', '--wind-unit', 'kn', '--delimiter', 'tab']],
]) {
  test(`the calibration from ${path.basename(file)}: the command's file, its table, applied`, async () => {
    const { page, errors } = await open();
    await chooseAndWork(page, [file]);
    assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done');
    await page.click('#calibrate');
    await page.waitForFunction(() => ['done', 'error'].includes(document.getElementById('calibration-status').className));
    assert.strictEqual(await page.$eval('#calibration-status', (s) => s.className), 'done',
                       await page.$eval('#calibration-status', (s) => s.textContent));
    // As the page names the log: by its name, in its folder.
    const expected = commandIn(path.dirname(file), '--calibrate', ...settings, path.basename(file));
    const got = await downloaded(page, 'download-calibration');
    assert.ok(got.equals(expected), got.toString());
    // The table: a row for each manoeuvre the file lists.
    const listed = expected.toString().split('\n').filter((l) => /^#\s+\S.*\s(tack|gybe)\s+\*?\s*-?\d/.test(l)).length;
    assert.ok(listed > 0);
    assert.strictEqual((await page.$$('#calibration-table tbody tr')).length, listed);
    // Each with the true wind angle before and after and the direction's jump, as the file has.
    assert.strictEqual(await page.$eval('#calibration-table tbody tr', (r) => r.cells.length), 15);
    await shots(page, `calibration-${path.basename(file)}`);
    // Applied: the log worked out again with it, as the command does with --calibration.
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-found-'));
    fs.writeFileSync(path.join(folder, 'boat.toml'), expected);
    await page.click('#apply-calibration');
    await page.waitForFunction(() => document.getElementById('status').className === 'done' &&
                               /calibration/.test(document.getElementById('calibration-applied').textContent));
    assert.match(await page.$eval('#calibration-applied', (s) => s.textContent), /\.calibration\.toml \(--calibration\)/);
    // Before and after on the same charts: the lines as read before it, beside.
    const labels = await page.$$eval('#chart-direction .u-series .u-label', (l) => l.map((x) => x.textContent));
    assert.ok(labels.includes('before the calibration'), labels.join(', '));
    assert.ok((await downloaded(page, 'download-log'))
      .equals(command(...applied, '--calibration', path.join(folder, 'boat.toml'), '--damping', '0', file)));
    await shots(page, `calibration-${path.basename(file)}-applied`);
    fs.rmSync(folder, { recursive: true });
    assert.deepStrictEqual(errors, []);
    await page.close();
  });
}

// A day's files of one instrument chosen together: one log, in the order of their times.
test('several files of one export are read as one log, in time order', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-day-'));
  const whole = fs.readFileSync(path.join(__dirname, 'fixtures', 'commercial.tsv'), 'latin1').split('\r\n');
  const header = whole[0], rows = whole.slice(1).filter((l) => l);
  // The afternoon's file first in the choice, the morning's without its last line end.
  fs.writeFileSync(path.join(folder, 'b.tsv'), [header, ...rows.slice(300)].join('\r\n') + '\r\n');
  fs.writeFileSync(path.join(folder, 'a.tsv'), [header, ...rows.slice(0, 300)].join('\r\n'));
  const { page, errors } = await open();
  await chooseAndWork(page, [path.join(folder, 'b.tsv'), path.join(folder, 'a.tsv')], async () => {
    assert.match(await page.$eval('#column-note', (n) => n.textContent), /^2 files read as one log \(a\+1\.tsv\), in this order: a\.tsv, b\.tsv\./);
    await page.type('#time-zone', '+02:00');
  });
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done',
                     await page.$eval('#status', (s) => s.textContent));
  const settings = ['--csv', '--heading', 'HDG', '--speed', 'BS', '--course', 'COG', '--sog', 'SOG',
                    '--wind-angle', 'AW_angle', '--wind-speed', 'AW_speed', '--time', 'Date,Time', '--lat', 'Lat',
                    '--lon', 'Lon', '--time-format', '%d/%m/%y %H:%M:%S', '--time-zone', '+02:00', '--unit', 'kn',
                    '--wind-unit', 'kn', '--delimiter', 'tab', '--damping', '0'];
  // The morning's file had no last line end: the page gives it one, as the whole file has.
  const file = path.join(__dirname, 'fixtures', 'commercial.tsv');
  assert.ok((await downloaded(page, 'download-log')).equals(commandIn(folder, ...settings, file)));
  assert.ok((await downloaded(page, 'download-table')).equals(commandIn(folder, ...settings, '--average', '60', file)));
  assert.match(await page.$eval('#notes', (n) => n.textContent), /^a\+1\.tsv: 15 of 600 rows without the true wind/);
  await shots(page, 'one-day');
  // Files of other columns are refused, saying which.
  fs.writeFileSync(path.join(folder, 'c.tsv'), 'Date\tTime\tHDG\n14/06/26\t14:00:00\t90\n');
  await (await page.$('#log')).uploadFile(path.join(folder, 'a.tsv'), path.join(folder, 'c.tsv'));
  await page.waitForFunction(() => document.getElementById('status').className === 'error');
  assert.match(await page.$eval('#status', (s) => s.textContent), /^c\.tsv has another header than a\.tsv/);
  assert.deepStrictEqual(errors, []);
  await page.close();
  fs.rmSync(folder, { recursive: true });
});

// A log without a header: its columns by number, as the command takes them; the results it
// adds (with no header to name them) drawn all the same.
test('a log without a header: columns by number, drawn, the command\'s bytes', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-noheader-'));
  const file = path.join(folder, 'bare.csv');
  fs.writeFileSync(file, Array.from({ length: 200 }, (_, i) =>
    `${(90 + (i % 5)).toFixed(1)},${(6 + (i % 3) / 10).toFixed(1)},${-45 + (i % 4)},${(12 + (i % 7) / 10).toFixed(1)}`).join('\n') + '\n');
  const { page, errors } = await open();
  await chooseAndWork(page, [file], async () => {
    const options = await page.$$eval('#col-heading option', (o) => o.map((x) => x.textContent));
    assert.deepStrictEqual(options, ['(none)', 'column 1 (first row: 90.0)', 'column 2 (first row: 6.0)',
                                     'column 3 (first row: -45)', 'column 4 (first row: 12.0)']);
    for (const [role, n] of [['heading', '1'], ['speed', '2'], ['wind-angle', '3'], ['wind-speed', '4']]) {
      await page.select('#col-' + role, n);
    }
  });
  assert.strictEqual(await page.$eval('#status', (s) => s.className), 'done',
                     await page.$eval('#status', (s) => s.textContent));
  assert.match(await page.$eval('#status', (s) => s.textContent), /: 200 of the 200 rows drawn answered/);
  const drawn = await page.evaluate(() => window.QW_CHARTS[0].data[1].filter((v) => v !== null).length);
  assert.strictEqual(drawn, 200);
  assert.ok((await downloaded(page, 'download-log')).equals(commandIn(folder, '--csv', '--heading', '1', '--speed', '2',
    '--wind-angle', '3', '--wind-speed', '4', '--unit', 'kn', '--wind-unit', 'kn', '--damping', '0', file)));
  await shots(page, 'no-header');
  assert.deepStrictEqual(errors, []);
  await page.close();
  fs.rmSync(folder, { recursive: true });
});
