// The page: a log in, the windspeed command run over it in a worker (the library's own maths
// in WebAssembly), its output drawn and offered for download. Nothing is fetched or sent.
'use strict';

const $ = (id) => document.getElementById(id);
const DRAWN = 3000;  // points a line is drawn with at most (what is computed is all of it)

// The library's build with WebAssembly's 128-bit vectors where this browser has them (a
// tiny module using one is valid), the one without elsewhere; ?engine=scalar asks for the
// one without.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
                                   10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);
const ENGINE = new URLSearchParams(location.search).get('engine') !== 'scalar' &&
               WebAssembly.validate(SIMD_PROBE) ? 'simd128' : 'scalar';
document.documentElement.dataset.engine = ENGINE;

// The workers, from their source as a script beside the page (file:// pages may not
// fetch): a few, so that the runs a log needs go side by side on the machine's cores.
const source = URL.createObjectURL(new Blob([window.QW_WORKERS[ENGINE]], { type: 'text/javascript' }));
const workers = Array.from({ length: Math.max(2, Math.min(4, navigator.hardwareConcurrency || 2)) },
                           () => new Worker(source));
let nextId = 0, nextWorker = 0;
const waiting = new Map();
for (const worker of workers) {
  worker.onmessage = (event) => {
    const m = event.data;
    const w = waiting.get(m.id);
    if (!w) return;
    if (m.progress !== undefined && m.results === undefined) {
      if (w.progress) w.progress(m.progress);
      return;
    }
    waiting.delete(m.id);
    if (m.error) w.reject(new Error(m.error));
    else w.resolve(m);
  };
}
// A request to the next worker in turn; `progress` hears how far it has read.
function ask(message, progress = null) {
  return new Promise((resolve, reject) => {
    const id = ++nextId;
    waiting.set(id, { resolve, reject, progress });
    workers[nextWorker++ % workers.length].postMessage({ id, ...message });
  });
}

function say(text, kind = 'info') {
  const status = $('status');
  status.textContent = text;
  status.className = kind;
}

// What was chosen: the logs, whether they are NMEA, and a CSV log's header.
let chosen = null;

async function choose(files) {
  $('results').hidden = true;
  $('go').disabled = true;
  $('columns').hidden = true;
  chosen = null;
  if (files.length === 0) return say('Choose a log.');
  for (const f of files) {
    if (f.size === 0) return say(`${f.name} is empty: there is nothing to work out.`, 'error');
    const head = new Uint8Array(await f.slice(0, 1 << 16).arrayBuffer());
    if (head.includes(0)) {
      return say(`${f.name} is not a text log (it holds binary data): choose the log the ` +
                 'instruments or the plotter wrote, as text.', 'error');
    }
  }
  const nmea = (await ask({ sniff: files[0] })).nmea;
  chosen = { files, nmea };
  if (!nmea) {
    if (files.length > 1) {
      return say('Several files are read together only as NMEA 0183 logs with stamped lines; ' +
                 `${files[0].name} is not NMEA 0183.`, 'error');
    }
    const text = new TextDecoder().decode(await files[0].slice(0, 1 << 16).arrayBuffer());
    chosen.delimiter = pickColumns(text);
    if (!chosen.delimiter) {
      chosen = null;
      return say(`${files[0].name}: no header with the wind's columns was found (neither NMEA ` +
                 '0183 nor a CSV or TSV log with named columns).', 'error');
    }
  }
  $('go').disabled = false;
  say(`${files.map((f) => f.name).join(', ')}: ${nmea ? 'NMEA 0183' : 'a CSV log; check its columns'}.` +
      ' Work out the true wind when the settings are right.');
}

// The column picker: the header's names, each role guessed from them.
// The header's names are matched as instruments, plotters and research ships write them
// (HDG, heading_gyro; BSP, STW; AWA, wind_rel_dir; AWS, wind_speed_ms; COG, course_og; SOG,
// speed_og_kn; time, time_utc), the first name a role matches taken.
const ROLES = [
  ['heading', 'Heading (true)', /^(hdg|hdt)$|heading|gyro/i],
  ['speed', 'Speed through the water', /^(bsp|stw|log|spd|speed)$|boat_?speed|speed_?(through|tw)/i],
  ['wind-angle', 'Apparent wind angle', /^awa$|wind_?(angle|rel)|rel(ative)?_?wind/i],
  ['wind-speed', 'Apparent wind speed', /^aws$|wind_?speed|^wind_?(ms|kn|kt)$/i],
  ['course', 'Course over ground', /^cog$|course/i],
  ['sog', 'Speed over ground', /^sog|speed_?og|speed_?over_?ground/i],
  ['time', 'Time', /^(time|date_?time|timestamp|utc)$|time_?utc|utc_?time|iso_?time/i],
];
const UNITS = ['kn', 'm/s', 'km/h', 'mph'];

function pickColumns(text) {
  const lines = text.split(/\r\n|\r|\n/).filter((l) => l.trim() !== '' && !l.startsWith('#'));
  let best = null;
  for (const line of lines.slice(0, 50)) {  // the header: the first line naming a wind column
    const delimiter = ['\t', ';', ','].find((d) => line.includes(d)) || ',';
    const names = line.split(delimiter).map((n) => n.trim().replace(/^"|"$/g, ''));
    const wind = names.some((n) => ROLES[2][2].test(n) || ROLES[3][2].test(n));  // AWA or AWS
    if (wind) {
      best = { names, delimiter };
      break;
    }
  }
  if (!best) return null;
  const pickers = $('column-pickers');
  pickers.textContent = '';
  for (const [role, label, pattern] of ROLES) {
    const id = 'col-' + role;
    const l = document.createElement('label');
    l.htmlFor = id;
    l.textContent = label;
    const s = document.createElement('select');
    s.id = id;
    s.append(new Option('(none)', ''));
    for (const n of best.names) s.append(new Option(n, n));
    const guess = best.names.find((n) => pattern.test(n.replace(/\s+/g, '_')));
    if (guess) s.value = guess;
    // A date and a time of day in columns of their own: the command's --time DATE,TIME.
    const date = best.names.find((n) => /^date$/i.test(n));
    const clock = best.names.find((n) => /^time$/i.test(n));
    if (role === 'time' && date && clock) {
      s.append(new Option(`${date} + ${clock}`, `${date},${clock}`));
      s.value = `${date},${clock}`;
    }
    pickers.append(pair(l, s));
  }
  for (const [id, label, guess] of [['unit', 'Boat speed unit', guessUnit(best.names, [1, 5])],
                                    ['wind-unit', 'Wind speed unit', guessUnit(best.names, [3])]]) {
    const l = document.createElement('label');
    l.htmlFor = 'col-' + id;
    l.textContent = label;
    const s = document.createElement('select');
    s.id = 'col-' + id;
    for (const u of UNITS) s.append(new Option(u, u));
    s.value = guess;
    pickers.append(pair(l, s));
  }
  $('columns').hidden = false;
  return best.delimiter;
}

// A label and its control, kept together wherever the grid puts them.
function pair(label, control) {
  const div = document.createElement('div');
  div.className = 'pick';
  div.append(label, control);
  return div;
}

// A unit named in the column the roles' patterns find first (wind_speed_ms, speed_og_kn).
function guessUnit(names, roles) {
  for (const r of roles) {
    const n = names.find((x) => ROLES[r][2].test(x.replace(/\s+/g, '_')));
    if (!n) continue;
    if (/(^|_)(ms|m_s)$|m\/s/i.test(n)) return 'm/s';
    if (/kmh|km_h|km\/h/i.test(n)) return 'km/h';
    if (/mph/i.test(n)) return 'mph';
    return 'kn';
  }
  return 'kn';
}

function number(id) {
  const v = $(id).value.trim();
  return v === '' ? null : v;
}

// The command's arguments for a run, with the page's settings under the command's names:
// the mode and the settings every run shares.
function baseArgs(calibrated) {
  const calibration = calibrated ? ['--calibration', '/boat.toml'] : [];
  if (chosen.nmea) {
    const base = ['--nmea', '--max-age', number('max-age') || '5', ...calibration];
    if ($('over').value === 'ground') base.push('--ground');
    if (number('variation') !== null) base.push('--variation', number('variation'));
    return base;
  }
  const base = ['--csv', ...calibration];
  for (const [role] of ROLES) {
    const v = $('col-' + role).value;
    if (v !== '') base.push('--' + role, v);
  }
  base.push('--unit', $('col-unit').value, '--wind-unit', $('col-wind-unit').value);
  if (chosen.delimiter !== ',') base.push('--delimiter', chosen.delimiter === '\t' ? 'tab' : 'semicolon');
  return base;
}

// The seconds a window of the series drawn spans: the log's span over what is drawn at
// most, from the averages table's first and last window (means of every reading in it).
function drawnWindow(tableText) {
  const { header, rows } = parseCsv(tableText);
  const at = header.indexOf('window_start');
  const times = rows.map((r) => seconds(r[at] || '')).filter(Number.isFinite);
  if (times.length < 2) return 1;
  return Math.max(1, Math.ceil((times[times.length - 1] - times[0] + 60) / DRAWN));
}

async function work() {
  if (!chosen) return;
  $('go').disabled = true;
  const progress = $('progress');
  progress.hidden = false;
  progress.value = 0;
  say('Working out the true wind…');
  const files = chosen.files;
  const names = files.map((f) => f.name);
  let calibration = null;
  const calibrationFile = $('calibration').files[0];
  if (calibrationFile) calibration = await calibrationFile.text();
  const started = performance.now();
  const base = baseArgs(calibration !== null);
  const damping = number('damping') || '0';
  const window_ = number('window') || '60';
  const room = files.reduce((n, f) => n + f.size, 0) * 2 + (1 << 16);
  // Each run in a worker of its own, side by side; the bar counts the runs done.
  const results = {};
  // The bar: how far the runs have read the logs, together.
  const total = chosen.nmea ? 4 : ($('col-time').value !== '' ? 3 : 2);
  const read = {};
  const tell = () => { progress.value = Object.values(read).reduce((a, b) => a + b, 0) / total; };
  const start = (name, args, space = 1 << 16) =>
    ask({ runs: [{ name, args, room: space }], files, calibration }, (fraction) => {
      read[name] = fraction;
      tell();
    }).then((answer) => {
      results[name] = answer.results[name];
      read[name] = 1;
      tell();
      return results[name].status === 2 ? results[name] : null;
    });
  let failed;
  try {
    if (chosen.nmea) {
      // The log with the true wind meanwhile; the series drawn once the averages say how
      // long the log is.
      const log = start('log', [...base, '--damping', damping, ...names], room);
      failed = await start('table', [...base, '--damping', damping, '--average', window_, ...names]);
      if (!failed) {
        const w = String(drawnWindow(new TextDecoder().decode(results.table.out)));
        results.window = Number(w);
        const series = await Promise.all([
          start('raw', [...base, '--average', w, ...names]),
          start('damped', [...base, '--damping', damping, '--average', w, ...names])]);
        failed = series.find((x) => x);
      }
      failed = failed || await log;
    } else {
      const runs = [start('log', [...base, '--damping', damping, ...names], room),
                    start('raw', [...base, ...names], room)];
      if ($('col-time').value !== '') {
        runs.push(start('table', [...base, '--damping', damping, '--average', window_, ...names]));
      }
      failed = (await Promise.all(runs)).find((x) => x);
    }
  } catch (e) {
    progress.hidden = true;
    $('go').disabled = false;
    return say(`The work stopped: ${e.message}`, 'error');
  }
  progress.hidden = true;
  $('go').disabled = false;
  window.QW_TIMES = Object.fromEntries(Object.entries(results).filter(([, v]) => v && v.seconds)
    .map(([k, v]) => [k, v.seconds]));
  window.QW_TIMES.worked = (performance.now() - started) / 1000;
  if (failed) {
    let why = failed.err.trim().split('\n').filter((l) => !l.startsWith('Try ')).join(' ');
    if (calibrationFile) why = why.split('/boat.toml').join(calibrationFile.name);
    $('results').hidden = true;
    return say(why.replace(/^windspeed: /, '') || 'The log could not be read.', 'error');
  }
  if (calibrationFile) results.log.err = results.log.err.split('/boat.toml').join(calibrationFile.name);
  await show(results, files, started);
}

// Rows of a CSV text: the header's names and each row's fields.
function parseCsv(text, delimiter = ',') {
  const lines = text.split(/\r\n|\r|\n/).filter((l) => l !== '');
  const header = lines.length ? lines[0].split(delimiter) : [];
  return { header, rows: lines.slice(1).map((l) => l.split(delimiter)) };
}

// A log's time in seconds since 1970: ISO 8601 (UTC without a zone, as the command reads it),
// Unix seconds, or a time of day.
function seconds(text) {
  let iso = text.includes('T') || text.includes(' ') ? text.trim().replace(' ', 'T') : '';
  if (iso && !/(Z|[+-]\d\d:?\d\d)$/.test(iso)) iso += 'Z';
  const t = Date.parse(iso);
  if (!Number.isNaN(t)) return t / 1000;
  if (/^\d{9,10}(\.\d+)?$/.test(text)) return Number(text);
  const m = /^(\d\d):(\d\d):(\d\d(?:\.\d+)?)$/.exec(text);
  return m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) : NaN;
}

function field(row, i) {
  if (i < 0 || i >= row.length || row[i] === '') return null;
  const v = Number(row[i]);
  return Number.isFinite(v) ? v : null;
}

// A series of the results: times (or row numbers), and the wind's direction, speed and
// angle, and the boat's speed, from a table of windows or from the log's own rows.
function series(text, nmea, over) {
  const delimiter = nmea ? ',' : chosen.delimiter;
  const { header, rows } = parseCsv(text, delimiter);
  const at = (name) => header.lastIndexOf(name);
  const dir = at(over === 'ground' ? 'ground_dir' : 'true_dir');
  const speed = at(over === 'ground' ? 'ground_speed' : 'true_speed');
  const angle = at('true_angle');
  // The time column, or a date and a time of day in two.
  const timeNames = nmea ? ['window_start'] : ($('col-time').value ? $('col-time').value.split(',') : []);
  const timeAt = timeNames.map((n) => header.indexOf(n));
  const time = timeAt.length && timeAt.every((i) => i >= 0) ? timeAt[0] : -1;
  const timeOf = (row) => timeAt.map((i) => (row[i] || '').trim()).join('T');
  const stw = nmea ? at('stw') : (chosen && $('col-speed').value ? header.indexOf($('col-speed').value) : -1);
  const awa = nmea ? at('awa') : (chosen && $('col-wind-angle').value ? header.indexOf($('col-wind-angle').value) : -1);
  const sensor = at('sensor');
  const firstSensor = sensor >= 0 && rows.length ? rows[0][sensor] : null;
  const out = { t: [], dir: [], speed: [], angle: [], stw: [], awa: [] };
  rows.forEach((row, n) => {
    if (sensor >= 0 && row[sensor] !== firstSensor) return;
    const t = time >= 0 ? seconds(timeOf(row)) : n;
    if (!Number.isFinite(t)) return;
    out.t.push(t);
    out.dir.push(field(row, dir));
    out.speed.push(field(row, speed));
    out.angle.push(field(row, angle));
    out.stw.push(field(row, stw));
    out.awa.push(field(row, awa));
  });
  return out;
}


// Every k-th point, so that a line is drawn with DRAWN points at most.
function thin(values, k) {
  return k <= 1 ? values : values.filter((_, i) => i % k === 0);
}

// Directions unwrapped about their circular mean, so that 355 and 5 lie side by side.
function unwrapped(dirs) {
  let s = 0, c = 0;
  for (const d of dirs) if (d !== null) { s += Math.sin(d * Math.PI / 180); c += Math.cos(d * Math.PI / 180); }
  const mean = ((Math.atan2(s, c) * 180 / Math.PI) + 360) % 360;
  return dirs.map((d) => (d === null ? null : mean + ((((d - mean + 180) % 360) + 360) % 360) - 180));
}

const charts = [];
// Times on the axis in UTC, 24-hour, with ISO dates (the browser's own would be month/day/
// year in its zone); a log of times of day (all of it within the first two days of 1970)
// gets no date at all, since it has none.
function timeAxis(dated) {
  const date = (text) => (dated ? text : null);
  const axis = [
    [86400 * 365, '{YYYY}', null, null, null, null, null, null, 1],
    [86400 * 28, '{YYYY}-{MM}', date('\n{YYYY}'), null, null, null, null, null, 1],
    [86400, dated ? '{MM}-{DD}' : '{HH}:{mm}', date('\n{YYYY}'), null, null, null, null, null, 1],
    [3600, '{HH}:{mm}', date('\n{YYYY}-{MM}-{DD}'), null, date('\n{MM}-{DD}'), null, null, null, 1],
    [60, '{HH}:{mm}', date('\n{YYYY}-{MM}-{DD}'), null, date('\n{MM}-{DD}'), null, null, null, 1],
    [1, ':{ss}', date('\n{YYYY}-{MM}-{DD} {HH}:{mm}') || '\n{HH}:{mm}', null,
     date('\n{MM}-{DD} {HH}:{mm}') || '\n{HH}:{mm}', null, '\n{HH}:{mm}', null, 1],
    [0.001, ':{ss}.{fff}', date('\n{YYYY}-{MM}-{DD} {HH}:{mm}') || '\n{HH}:{mm}', null,
     date('\n{MM}-{DD} {HH}:{mm}') || '\n{HH}:{mm}', null, '\n{HH}:{mm}', null, 1],
  ];
  const legend = uPlot.fmtDate(dated ? '{YYYY}-{MM}-{DD} {HH}:{mm}:{ss}' : '{HH}:{mm}:{ss}');
  return { axis, legend };
}
const utc = (t) => uPlot.tzDate(new Date(t * 1e3), 'Etc/UTC');

function chart(target, title, x, lines, options = {}) {
  const width = Math.max(280, Math.min(target.clientWidth || 900, 1100));
  const time = options.time !== false;
  const marks = options.marks || [];
  const stamps = timeAxis(x.some((t) => t !== null && t >= 2 * 86400));
  const u = new uPlot({
    title, width, height: 220,
    // The tacks and gybes, dashed: blue the tacks, orange the gybes.
    hooks: { draw: [(plot) => {
      const g = plot.ctx;
      const { top, height } = plot.bbox;
      g.save();
      g.setLineDash([5, 4]);
      g.lineWidth = 1.5 * devicePixelRatio;
      for (const m of marks) {
        const px = Math.round(plot.valToPos(m.t, 'x', true));
        if (px < plot.bbox.left || px > plot.bbox.left + plot.bbox.width) continue;
        g.strokeStyle = m.tack ? 'rgba(31,95,168,0.55)' : 'rgba(230,126,34,0.7)';
        g.beginPath();
        g.moveTo(px, top);
        g.lineTo(px, top + height);
        g.stroke();
      }
      g.restore();
    }] },
    // Times as the logs keep them, in UTC, whatever the browser's zone.
    tzDate: utc,
    scales: { x: { time } },
    series: [{ label: time ? 'UTC' : (options.xLabel || 'row'),
               ...(time ? { value: (plot, t) => (t == null ? '--' : stamps.legend(utc(t))) } : {}) },
             ...lines.map((l) => l.series)],
    axes: [{ label: time ? 'UTC' : (options.xLabel || ''), ...(time ? { values: stamps.axis } : {}) },
           { label: options.unit || '' }],
  }, [x, ...lines.map((l) => l.values)], target);
  charts.push(u);
}

async function show(r, files, started) {
  for (const u of charts.splice(0)) u.destroy();
  const nmea = chosen.nmea;
  const over = $('over').value;
  const name = files[0].name.replace(/\.[^.]*$/, '');
  const link = (id, bytes, suffix, type) => {
    const a = $(id);
    if (!bytes) return withdraw(a, 'No averages table: the CSV log needs a time column for it');
    if (a.href.startsWith('blob:')) URL.revokeObjectURL(a.href);
    a.href = URL.createObjectURL(new Blob([bytes], { type }));
    a.download = name + suffix;
    a.removeAttribute('aria-disabled');
  };
  link('download-log', r.log.out, nmea ? '.true.nmea' : '.true.csv', 'text/plain');
  $('download-table').textContent = 'Download the averages table';
  link('download-table', r.table ? r.table.out : null, '.averages.csv', 'text/csv');
  $('notes').textContent = r.log.err.trim() || 'Every reading was answered.';
  $('results').hidden = false;

  const decode = (x) => new TextDecoder().decode(x.out);
  // The wind asked for, or the other where the log gives only that (a CSV export of a
  // research ship's track has no speed through the water, so no wind over the water).
  let drawn = over;
  let raw = series(decode(r.raw), nmea, drawn);
  if (!raw.speed.some((v) => v !== null)) {
    const other = over === 'ground' ? 'water' : 'ground';
    const instead = series(decode(r.raw), nmea, other);
    if (instead.speed.some((v) => v !== null)) {
      drawn = other;
      raw = instead;
    }
  }
  for (const e of document.querySelectorAll(BESIDE_THE_FIRST)) e.hidden = false;
  if (nmea && raw.t.length === 0) return nothingDrawn(r, started);
  const damped = series(decode(nmea ? r.damped : r.log), nmea, drawn);
  const means = nmea && r.window > 1 ? ` (${r.window}-second means)` : '';
  const k = Math.ceil(raw.t.length / DRAWN);
  const time = nmea || $('col-time').value !== '';
  const x = thin(raw.t, k);
  const dampedAt = new Map(damped.t.map((t, i) => [t, i]));
  const pick = (values) => thin(raw.t.map((t) => {
    const i = dampedAt.get(t);
    return i === undefined ? null : values[i];
  }), k);
  const dirs = unwrapped([...raw.dir, ...damped.dir]);
  const rawDir = dirs.slice(0, raw.dir.length), dampedDir = dirs.slice(raw.dir.length);
  const what = drawn === 'ground' ? 'over the ground' : 'over the water';
  const faint = { stroke: 'rgba(90,110,140,0.45)', width: 1 };
  const bold = { stroke: '#1f5fa8', width: 2 };
  const damping = number('damping') || '0';
  // The tacks and gybes, as the library finds them in the damped angle (as read without
  // damping): on a side for long enough either way, a window apart at least.
  const angles = Number(damping) > 0 ? pick(damped.angle) : thin(raw.angle, k);
  const steady = Math.max(10, 2 * (nmea ? r.window || 1 : 1) * k);
  let marks = [];
  if (time) {
    marks = (await ask({ manoeuvres: { times: Float64Array.from(x),
                                       angles: Float64Array.from(angles, (v) => (v === null ? NaN : v)),
                                       steady } })).found;
  }
  const tacks = marks.filter((m) => m.tack).length;
  const anyAngle = raw.angle.some((v) => v !== null);
  $('manoeuvres').textContent = !time ? 'No times in this log: no tacks and gybes over time.'
    : !anyAngle ? 'No tacks and gybes: they are found in the true wind angle, which needs the speed through the water.'
    : `${tacks} tack${tacks === 1 ? '' : 's'} (dashed blue) and ${marks.length - tacks} ` +
      `gybe${marks.length - tacks === 1 ? '' : 's'} (dashed orange), found in the ` +
      `${Number(damping) > 0 ? 'damped ' : ''}true wind angle as the calibration finds them.`;
  // As read, and damped with the page's damping where it has one.
  const lines = (asRead, dampedValues) => (Number(damping) > 0
    ? [{ series: { label: 'as read' + means, ...faint }, values: thin(asRead, k) },
       { series: { label: `damped ${damping} s` + means, ...bold }, values: pick(dampedValues) }]
    : [{ series: { label: 'as read, no damping' + means, ...bold, width: 1 }, values: thin(asRead, k) }]);
  chart($('chart-direction'), `True wind direction ${what} (degrees)`, x,
        lines(rawDir, dampedDir), { time, unit: 'degrees', marks });
  chart($('chart-speed'), `True wind speed ${what}`, x, lines(raw.speed, damped.speed),
        { time, unit: unitOfWind(), marks });
  const angleTarget = $('chart-angle');
  angleTarget.textContent = '';
  const apparent = raw.awa.some((v) => v !== null)
    ? [{ series: { label: 'apparent, as read', stroke: '#27ae60', width: 1 },
         values: thin(raw.awa.map((v) => (v === null ? null : ((v + 180) % 360 + 360) % 360 - 180)), k) }]
    : [];
  if (raw.angle.some((v) => v !== null)) {
    chart(angleTarget, apparent.length ? 'True and apparent wind angles off the bow (degrees, negative to port)'
                                       : 'True wind angle off the bow (degrees, negative to port)', x,
          [...lines(raw.angle, damped.angle), ...apparent], { time, unit: 'degrees', marks });
  } else if (apparent.length) {
    chart(angleTarget, 'Apparent wind angle off the bow (degrees, negative to port); no true wind ' +
          'angle: it needs the speed through the water', x, apparent, { time, unit: 'degrees', marks });
  } else {
    angleTarget.textContent = 'No true wind angle: it needs the heading and the speed through the water.';
  }
  polar(raw);
  rose(raw);
  $('rose-caption').textContent = `Where the wind ${what} blew from, by speed (${unitOfWind()})`;
  table(r.table ? decode(r.table) : '', nmea ? ',' : chosen.delimiter);
  const readings = raw.t.length;
  const elapsed = (performance.now() - started) / 1000;
  const unit = !nmea ? 'rows' : r.window > 1 ? `${r.window}-second means of every reading` : 'seconds';
  say(`Done in ${elapsed.toFixed(1)} s: ${readings} ${unit} drawn` +
      `${k > 1 ? ` (every ${k}th)` : ''}; the downloads hold every reading; what went unanswered ` +
      'is below.', 'done');
}

// A download link with nothing to offer: its bytes let go, the reason in its place.
function withdraw(a, why) {
  if (a.href.startsWith('blob:')) URL.revokeObjectURL(a.href);
  a.removeAttribute('href');
  a.setAttribute('aria-disabled', 'true');
  a.textContent = why;
}

// The pictures after the first, hidden where there is nothing to draw.
const BESIDE_THE_FIRST = '#chart-speed, #chart-angle, #manoeuvres, .pair';

// An NMEA log whose readings gave the averages no row: the pictures, drawn over time from
// them, say why they are empty; the downloads and the notes are there as ever.
function nothingDrawn(r, started) {
  const untimed = /without a time/.test(r.table.err);
  const why = untimed
    ? 'Nothing to draw: the log has no times (no RMC, GGA, ZDA or GLL sentence and no stamp on its ' +
      'lines), and the pictures are drawn over time. The log with the true wind holds every reading.'
    : 'Nothing to draw: no reading of this log has a true wind (see what went unanswered).';
  $('chart-direction').textContent = why;
  for (const e of document.querySelectorAll(BESIDE_THE_FIRST)) e.hidden = true;
  withdraw($('download-table'), untimed ? 'No averages table: the log has no times'
                                         : 'No averages table: no true wind');
  table('', ',');
  const elapsed = (performance.now() - started) / 1000;
  say(`Done in ${elapsed.toFixed(1)} s: nothing drawn (${untimed ? 'the log has no times'
      : 'no true wind'}); the log with the true wind is ready to download; what went unanswered ` +
      'is below.', 'done');
}

// Boat speed against the true wind angle, with the best speed in each 5 degrees.
function polar(raw) {
  const points = [];
  raw.angle.forEach((a, i) => {
    if (a !== null && raw.stw[i] !== null) points.push([Math.abs(a), raw.stw[i]]);
  });
  const target = $('chart-polar');
  if (points.length === 0) {
    target.textContent = raw.stw.some((v) => v !== null)
      ? 'No true wind angle: no speeds by angle.'
      : 'No boat speed through the water in this log: no speeds by angle.';
    return;
  }
  points.sort((p, q) => p[0] - q[0]);
  const k = Math.ceil(points.length / DRAWN);
  const shown = points.filter((_, i) => i % k === 0);
  const bands = new Map();
  for (const [a, s] of points) {
    const b = Math.floor(a / 5);
    if (!bands.has(b)) bands.set(b, []);
    bands.get(b).push(s);
  }
  const bestOf = new Map();
  for (const [b, v] of bands) {
    v.sort((p, q) => p - q);
    bestOf.set(b, v.length >= 3 ? v[Math.floor(0.95 * (v.length - 1))] : null);
  }
  const best = shown.map(([a]) => bestOf.get(Math.floor(a / 5)));
  target.textContent = '';
  chart(target, 'Boat speed by true wind angle', shown.map((p) => p[0]), [
    { series: { label: 'readings', stroke: 'rgba(31,95,168,0.5)', paths: () => null,
                points: { show: true, size: 3 } }, values: shown.map((p) => p[1]) },
    { series: { label: 'best (95th percentile in 5 degrees)', stroke: '#c0392b', width: 2 },
      values: best },
  ], { time: false, unit: 'boat speed', xLabel: 'true wind angle, degrees off the bow' });
}

function unitOfWind() {
  return chosen.nmea ? 'kn' : $('col-wind-unit').value;
}

// The wind rose: where the true wind blew from, in 16 sectors, by bands of speed (the
// Beaufort scale's, roughly, in the wind's unit).
function rose(raw) {
  const canvas = $('rose');
  const g = canvas.getContext('2d');
  const size = canvas.width, centre = size / 2, radius = size / 2 - 24;
  g.clearRect(0, 0, size, size);
  const bands = [[0, 7, '#b3cde3'], [7, 11, '#8c96c6'], [11, 17, '#8856a7'], [17, 22, '#810f7c'],
                 [22, Infinity, '#4d004b']];
  const counts = Array.from({ length: 16 }, () => bands.map(() => 0));
  let total = 0;
  raw.dir.forEach((d, i) => {
    const s = raw.speed[i];
    if (d === null || s === null) return;
    const sector = Math.floor((((d + 11.25) % 360) + 360) % 360 / 22.5);
    counts[sector][bands.findIndex(([lo, hi]) => s >= lo && s < hi)] += 1;
    total += 1;
  });
  g.font = '12px sans-serif';
  g.fillStyle = '#333';
  g.textAlign = 'center';
  g.fillText('N', centre, 14);
  g.fillText('S', centre, size - 4);
  g.fillText('E', size - 8, centre + 4);
  g.fillText('W', 8, centre + 4);
  if (total === 0) {
    g.fillText('No true wind directions in this log.', centre, centre);
    return;
  }
  g.textAlign = 'left';
  bands.forEach(([lo, hi, colour], b) => {
    g.fillStyle = colour;
    g.fillRect(4, size - 16 - 14 * (bands.length - b), 10, 10);
    g.fillStyle = '#333';
    g.fillText(hi === Infinity ? `${lo}+` : `${lo}-${hi}`, 18, size - 7 - 14 * (bands.length - b));
  });
  g.fillText(unitOfWind(), 4, size - 6);
  const most = Math.max(...counts.map((c) => c.reduce((a, b) => a + b, 0)));
  counts.forEach((c, sector) => {
    let inner = 0;
    const from = (sector * 22.5 - 90 - 10) * Math.PI / 180, to = (sector * 22.5 - 90 + 10) * Math.PI / 180;
    c.forEach((n, b) => {
      if (n === 0) return;
      const outer = inner + n / most * radius;
      g.beginPath();
      g.arc(centre, centre, outer, from, to);
      g.arc(centre, centre, inner, to, from, true);
      g.closePath();
      g.fillStyle = bands[b][2];
      g.fill();
      inner = outer;
    });
  });
}

// The averages table as the command wrote it: commas for an NMEA log's, the log's own
// delimiter for a CSV log's.
function table(text, delimiter) {
  const t = $('table');
  t.textContent = '';
  if (!text) return;
  const { header, rows } = parseCsv(text, delimiter);
  const head = t.createTHead().insertRow();
  for (const h of header) {
    const th = document.createElement('th');
    th.textContent = h;
    head.append(th);
  }
  const body = t.createTBody();
  for (const row of rows.slice(0, 500)) {
    const tr = body.insertRow();
    for (const v of row) tr.insertCell().textContent = v;
  }
  if (rows.length > 500) {
    t.createCaption().textContent = `The first 500 of ${rows.length} rows; the download has them all.`;
  }
}

$('log').addEventListener('change', () => choose([...$('log').files]));
$('go').addEventListener('click', work);
$('sample').addEventListener('click', () => {
  const s = window.QW_SAMPLE;
  const bytes = Uint8Array.from(s.text, (c) => c.charCodeAt(0));
  choose([new File([bytes], s.name, { type: 'text/plain' })]);
});
for (const type of ['dragover', 'drop']) {
  document.addEventListener(type, (event) => {
    event.preventDefault();
    if (type === 'drop') choose([...event.dataTransfer.files]);
  });
}
