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
const workers = [];
let nextId = 0, nextWorker = 0;
const waiting = new Map();
function hire() {
  const worker = new Worker(source);
  worker.onmessage = (event) => {
    const m = event.data;
    if (m.spent) return;  // a block of a log the worker has read, handed over to be freed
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
  return worker;
}
for (let i = 0; i < Math.max(2, Math.min(4, navigator.hardwareConcurrency || 2)); ++i) workers.push(hire());
// Every worker stopped and replaced, what was asked of them answered with `why`.
function restartWorkers(why) {
  for (let i = 0; i < workers.length; ++i) {
    workers[i].terminate();
    workers[i] = hire();
  }
  for (const w of waiting.values()) w.reject(new Error(why));
  waiting.clear();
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

// What a file that is not text is, from its first bytes: the command reads logs of ASCII or
// UTF-8 text (a byte order mark allowed) and nothing else.
function notText(head) {
  if (head[0] === 0x1f && head[1] === 0x8b) {
    return 'is compressed with gzip: unpack it first (gunzip, or the file manager) and choose the log inside';
  }
  if (head[0] === 0x50 && head[1] === 0x4b && head[2] === 3 && head[3] === 4) {
    return 'is a zip archive: unpack it first and choose the log inside';
  }
  // UTF-16, with its byte order mark or without (every other byte NUL in ASCII text).
  const bom = (head[0] === 0xff && head[1] === 0xfe) || (head[0] === 0xfe && head[1] === 0xff);
  let odd = 0, even = 0;
  for (let i = 0; i < Math.min(head.length, 4096); ++i) if (head[i] === 0) (i % 2 ? odd++ : even++);
  const pairs = Math.min(head.length, 4096) / 2;
  if (bom || (pairs > 8 && (odd > 0.4 * pairs || even > 0.4 * pairs) && Math.min(odd, even) < 0.05 * pairs)) {
    return 'is UTF-16 text, which the command does not read (it reads ASCII or UTF-8): save it again ' +
           'as UTF-8 (most editors and spreadsheets offer it under "Save as") and choose that';
  }
  if (head.includes(0)) {
    return 'is not a text log (it holds binary data): choose the log the instruments or the plotter ' +
           'wrote, as text';
  }
  return null;
}

async function choose(chosenFiles) {
  let files = chosenFiles;
  $('results').hidden = true;
  $('go').disabled = true;
  $('columns').hidden = true;
  chosen = null;
  if (files.length === 0) return say('Choose a log.');
  for (const f of files) {
    if (f.size === 0) return say(`${f.name} is empty: there is nothing to work out.`, 'error');
    const why = notText(new Uint8Array(await f.slice(0, 1 << 16).arrayBuffer()));
    if (why) return say(`${f.name} ${why}.`, 'error');
  }
  const nmea = (await ask({ sniff: files[0] })).nmea;
  chosen = { files, nmea };
  if (!nmea) {
    if (files.length > 1) {
      const one = await oneLog(files);
      if (typeof one === 'string') {
        chosen = null;
        return say(one, 'error');
      }
      files = [one.file];
      chosen.files = files;
      chosen.parts = one.order;
    }
    const head = new Uint8Array(await files[0].slice(0, 1 << 16).arrayBuffer());
    // The last line of the head may be cut: it is left out.
    const text = new TextDecoder().decode(head).replace(/[^\r\n]*$/, '');
    const found = pickColumns(text || new TextDecoder().decode(head));
    if (!found) {
      chosen = null;
      return say(`${files[0].name}: neither NMEA 0183 nor a table of columns (no line of its first ` +
                 '64 KB has two or more fields).', 'error');
    }
    chosen.delimiter = found.delimiter;
    chosen.header = found;
    $('go').disabled = false;
    checkRoles();
    if (chosen.parts) {
      $('column-note').textContent = `${chosen.parts.length} files read as one log (${files[0].name}), in this ` +
        `order: ${chosen.parts.join(', ')}. ` + $('column-note').textContent;
    }
    return;
  }
  $('go').disabled = false;
  say(`${files.map((f) => f.name).join(', ')}: NMEA 0183. Work out the true wind when the settings are right.`);
}

// Several CSV files of one instrument (a file a day, an hour) as one log: each with the same
// header, put in the order of their first rows' times (else of their names), the first whole
// and the others from the row after their header on, one after the other as one file (a
// Blob of the files' own bytes: nothing is copied). The command reads it as it would their
// concatenation. A string says why not.
async function oneLog(files) {
  const parts = [];
  for (const f of files) {
    if ((await ask({ sniff: f })).nmea) return `${f.name} is NMEA 0183 and ${files[0].name} not: choose logs of one kind.`;
    const head = await f.slice(0, 1 << 16).text();
    const header = findHeader(head);
    if (!header || header.samples) return `${f.name}: no header found; several files are read as one log by their header.`;
    // Where its rows start: after the header's line end.
    let at = 0, seen = 0;
    const lines = head.replace(/^\ufeff/, '').split(/(\r\n|\r|\n)/);
    const bom = head.startsWith('\ufeff') ? 3 : 0;
    for (let i = 0; i < lines.length; i += 2) {
      const line = lines[i], end = lines[i + 1] || '';
      at += new TextEncoder().encode(line + end).length;
      if (line.trim() === '' || line.startsWith('#')) continue;
      if (seen++ === header.i) break;
    }
    const first = lines.filter((l, i) => i % 2 === 0 && l.trim() !== '' && !l.startsWith('#'))[header.i + 1] || '';
    const t = fieldsOf(first, header.delimiter).map(seconds).find(Number.isFinite);
    const ending = (/\r\n|\r|\n/.exec(head) || ['\n'])[0];
    parts.push({ f, names: header.names.join('\u0000'), rows: bom + at, t: t === undefined ? null : t, ending });
  }
  const odd = parts.find((p) => p.names !== parts[0].names);
  if (odd) return `${odd.f.name} has another header than ${parts[0].f.name}: several files are read as one log only when their columns are the same.`;
  const byTime = parts.every((p) => p.t !== null);
  parts.sort((p, q) => (byTime ? p.t - q.t : p.f.name.localeCompare(q.f.name)));
  const pieces = [parts[0].f];
  for (let j = 1; j < parts.length; ++j) {
    // A last line without its end gets the end its file's lines have.
    const last = new Uint8Array(await parts[j - 1].f.slice(-1).arrayBuffer());
    if (last[0] !== 10 && last[0] !== 13) pieces.push(parts[j - 1].ending);
    pieces.push(parts[j].f.slice(parts[j].rows));
  }
  const name = parts[0].f.name.replace(/(\.[^.]*)?$/, `+${parts.length - 1}$1`);
  return { file: new File(pieces, name, { type: 'text/plain' }), order: parts.map((p) => p.f.name), byTime };
}

// The column picker: a role each of the command's column options, each guessed from the
// header's names as instruments, plotters, race software and research ships write them
// (HDG, Heading, heading_gyro; BSP, BS, Boatspeed, STW; AWA, AW_angle, wind_rel_dir; AWS,
// AW_speed, wind_speed_ms; COG, course_og; SOG, speed_og_kn; time, UTC, Date and Time), the
// first name a role matches taken. Names are compared with blanks, dots, dashes and units in
// brackets made underscores. A true wind the instruments worked out (TWS, TWA, TWD) is never
// taken for the apparent wind: the command works out its own beside it.
const TRUE_WIND = /^t_?w|true|ground|^g_?w/i;
const WIND_ROLES = ['wind-angle', 'wind-dir', 'wind-speed'];
const ROLES = [
  ['heading', 'Heading, degrees true', /^(hdg|hdt|heading|hdg_?t(rue)?|heading_?t(rue)?|true_?heading|gyro|heading_?gyro|yaw)$|^heading|gyro/i],
  ['speed', 'Speed through the water', /^(bsp|bs|stw|log|spd|speed|boat_?spd|v_?water|water_?speed)$|boat_?speed|^bsp_|^stw_|speed_?(through|tw|thru)/i],
  ['course', 'Course over ground, degrees true', /^(cog|cogt|cog_?t(rue)?|course|course_?og|track)$|^cog_|course_?over/i],
  ['sog', 'Speed over ground', /^(sog|speed_?og|gps_?speed|ground_?speed|speed_?gps)$|^sog_|speed_?og|speed_?over_?ground/i],
  ['wind-angle', 'Apparent wind angle off the bow', /^(awa|aw_?angle|app_?wind_?angle|apparent_?wind_?angle|wind_?angle|wind_?rel(_?dir)?|rel_?wind(_?dir)?|relative_?wind(_?(dir|direction|angle))?|wind_?dir_?rel)$|^awa_|^aw_?angle|app(arent)?_?wind_?angle|wind_?rel/i],
  ['wind-dir', 'Apparent wind from, degrees true (instead of the angle)', /^(awd|apparent_?wind_?dir(ection)?)$/i],
  ['wind-speed', 'Apparent wind speed', /^(aws|aw_?speed|app_?wind_?speed|apparent_?wind_?speed|wind_?speed|wind_?spd|wind_?(ms|kn|kt|kts)|wind_?speed_?rel|rel_?wind_?speed)$|^aws_|^aw_?speed|app(arent)?_?wind_?speed|wind_?speed/i],
  ['time', 'Time, or date beside a time of day', /^(date_?time|timestamp|time_?stamp|utc|gps_?time|time|iso_?time|datetime_?utc)$|time_?utc|utc_?time|iso_?time|^date$|^gps_?date$|^date_?utc$/i],
  ['clock', 'Time of day, in a column of its own beside the date', /^(time|clock|time_?of_?day|utc_?time|gps_?time)$/i],
  ['heel', 'Heel, degrees, starboard rail down positive', /^(heel|roll|heel_?angle)$/i],
  ['pitch', 'Pitch, degrees, bow up positive', /^(pitch|trim)$/i],
  ['lat', 'Latitude, decimal degrees', /^(lat|latitude|gps_?lat)$/i],
  ['lon', 'Longitude, decimal degrees', /^(lon|lng|long|longitude|gps_?lon)$/i],
];
// What the command needs of the roles for a true wind: over the water, or over the ground.
const NEEDS = [[['heading', 'speed', 'wind-speed'], ['wind-angle', 'wind-dir']],
               [['course', 'sog', 'wind-speed'], ['wind-angle', 'wind-dir']]];
const UNITS = ['kn', 'm/s', 'km/h', 'mph'];

// A name as the patterns see it: blanks, dots, dashes and slashes as underscores, a unit in
// brackets left out, no underscores at either end.
function plain(name) {
  return name.replace(/[([{][^)\]}]*[)\]}]/g, '').trim().replace(/[\s.\-/]+/g, '_').replace(/^_+|_+$/g, '');
}

// The fields of a line, by a delimiter, quotes taken off.
function fieldsOf(line, delimiter) {
  return line.split(delimiter === ' ' ? / +/ : delimiter).map((n) => n.trim().replace(/^"(.*)"$/, '$1'));
}
const NUMERIC = /^[-+]?(\d+([.,]\d*)?|[.,]\d+)([eE][-+]?\d+)?$/;

// The header: the first line naming a wind column, else the first of two or more fields that
// are mostly not numbers, followed by a line as wide; else none (columns by number).
function findHeader(text) {
  const lines = text.replace(/^\ufeff/, '').split(/\r\n|\r|\n/)
    .filter((l) => l.trim() !== '' && !l.startsWith('#')).slice(0, 200);
  const delimiterOf = (line) => ['\t', ';', ','].find((d) => line.includes(d)) || ' ';
  const candidates = lines.map((line, i) => {
    const delimiter = delimiterOf(line);
    const names = fieldsOf(line, delimiter);
    while (names.length > 1 && names[names.length - 1] === '') names.pop();  // a trailing delimiter
    return { i, delimiter, names };
  }).filter((c) => c.names.length >= 2);
  const wordy = (c) => c.names.filter((n) => n !== '' && !NUMERIC.test(n)).length * 2 > c.names.length;
  const wind = candidates.find((c) => wordy(c) && c.names.some((n) => !TRUE_WIND.test(plain(n)) &&
    (ROLES[4][2].test(plain(n)) || ROLES[6][2].test(plain(n)))));
  if (wind) return wind;
  const next = (c) => candidates.find((d) => d.i > c.i);
  const header = candidates.find((c) => wordy(c) && next(c) && fieldsOf(lines[next(c).i], c.delimiter).length >= c.names.length - 1);
  if (header) return header;
  // No header: the columns by their numbers, the first row's fields to tell them apart.
  const first = candidates[0];
  if (!first) return null;
  return { i: -1, delimiter: first.delimiter, names: first.names.map((_, k) => String(k + 1)),
           samples: first.names };
}

function pickColumns(text) {
  const best = findHeader(text);
  if (!best) return null;
  const names = best.names;
  const taken = new Set();
  const guess = (pattern, role) => names.find((n) => n !== '' && !taken.has(n) && !best.samples &&
                                         !(WIND_ROLES.includes(role) && TRUE_WIND.test(plain(n))) &&
                                         !(role === 'heading' && /mag|hdm/i.test(n)) && pattern.test(plain(n)) &&
                                         (role !== 'time' || !/^time$/i.test(n) || !names.some((m) => /^date$/i.test(m))));
  const pickers = $('column-pickers');
  pickers.textContent = '';
  const guessed = {};
  for (const [role, , pattern] of ROLES) {
    if (role === 'wind-dir' && guessed['wind-angle']) continue;
    if (role === 'clock' && !(guessed.time && /date/i.test(guessed.time))) continue;
    const g = guess(pattern, role);
    if (g) { guessed[role] = g; taken.add(g); }
  }
  for (const [role, label] of ROLES) {
    const id = 'col-' + role;
    const l = document.createElement('label');
    l.htmlFor = id;
    l.textContent = label;
    const s = document.createElement('select');
    s.id = id;
    s.append(new Option('(none)', ''));
    names.forEach((n, k) => {
      if (n === '') return;
      const shown = best.samples ? `column ${n} (first row: ${best.samples[k].slice(0, 20)})` : n;
      s.append(new Option(shown, n));
    });
    s.value = guessed[role] || '';
    s.addEventListener('change', checkRoles);
    pickers.append(pair(l, s));
  }
  for (const [id, label, roles] of [['unit', 'Boat speed unit (--unit)', ['speed', 'sog']],
                                    ['wind-unit', 'Wind speed unit (--wind-unit)', ['wind-speed']]]) {
    const l = document.createElement('label');
    l.htmlFor = 'col-' + id;
    l.textContent = label;
    const s = document.createElement('select');
    s.id = 'col-' + id;
    for (const u of UNITS) s.append(new Option(u, u));
    s.value = guessUnit(roles.map((r) => guessed[r]));
    pickers.append(pair(l, s));
  }
  // The times' form and zone, as the command takes them.
  const rows = text.split(/\r\n|\r|\n/).filter((l) => l.trim() !== '' && !l.startsWith('#'))
    .slice(best.i + 1, best.i + 60).map((l) => fieldsOf(l, best.delimiter));
  const timeOf = (row) => [guessed.time, guessed.clock].filter((x) => x)
    .map((n) => row[names.indexOf(n)] || '').join(' ').trim();
  const format = guessTimeFormat(guessed.time ? rows.map(timeOf).filter((t) => t) : []);
  $('time-format').value = format.format;
  $('time-format-hint').textContent = format.hint;
  $('time-zone').value = '';
  best.rows = rows;
  $('columns').hidden = false;
  $('column-note').textContent = best.samples
    ? 'The log has no header: its columns are given by number, as the command takes them.'
    : `The header (${names.filter((n) => n).length} columns): ` + names.filter((n) => n).join(', ');
  return best;
}

// The form of the times where it is not ISO 8601, Unix seconds or a time of day: a date
// with slashes or dots (day before month unless a first field above 12 says month first,
// as an American export writes it), a 12-hour clock with AM or PM.
function guessTimeFormat(times) {
  const none = { format: '', hint: 'ISO 8601, Unix seconds or HH:MM:SS need none.' };
  const m = times.map((t) => /^(\d\d)([/.-])(\d\d)\2(\d\d|\d\d\d\d)([ T])(\d\d):(\d\d)(:\d\d)?(\.\d+)?( ?)([AaPp][Mm])?$/.exec(t));
  if (times.length === 0 || m.some((x) => !x)) return none;
  const [, , sep, , year, between, , , sec, frac, blank, ampm] = m[0];
  const monthFirst = m.some((x) => Number(x[3]) > 12) && !m.some((x) => Number(x[1]) > 12);
  const dayShown = m.some((x) => Number(x[1]) > 12);
  const date = monthFirst ? `%m${sep}%d${sep}` : `%d${sep}%m${sep}`;
  const clock = (ampm ? '%I:%M' : '%H:%M') + (sec ? ':%S' : '') + (frac ? '.%f' : '') + (ampm ? blank + '%p' : '');
  const format = date + (year.length === 4 ? '%Y' : '%y') + between + clock;
  return { format, hint: monthFirst ? 'Month first: a second field above 12 says so.'
                         : dayShown ? 'Day first: a first field above 12 says so.'
                         : 'Day first taken: the first rows do not tell day from month; check.' };
}

// The roles picked: whether they make a true wind, said in the status line.
function checkRoles() {
  if (!chosen || chosen.nmea) return;
  const has = (r) => $('col-' + r).value !== '';
  const ways = NEEDS.map(([all, oneOf]) => [...all.filter((r) => !has(r)), ...(oneOf.some(has) ? [] : [oneOf.join(' or ')])]);
  const name = chosen.files[0].name;
  const labelOf = (r) => r.split(' or ').map((x) => ROLES.find(([k]) => k === x)[1].split(',')[0].toLowerCase()).join(' or ');
  if (ways.every((w) => w.length > 0)) {
    say(`${name}: a table of columns. Pick its columns: a true wind needs ` +
        `${ways[0].map(labelOf).join(', ')} (over the water) or ${ways[1].map(labelOf).join(', ')} ` +
        '(over the ground).', 'info');
  } else {
    say(`${name}: a table of columns; check its columns, the time's form and zone. Work out the ` +
        'true wind when the settings are right.');
  }
}

// A label and its control, kept together wherever the grid puts them.
function pair(label, control) {
  const div = document.createElement('div');
  div.className = 'pick';
  div.append(label, control);
  return div;
}

// A unit named in the first of the columns picked that names one (wind_speed_ms, SOG (kn),
// AWS[m/s]).
function guessUnit(picked) {
  for (const n of picked) {
    if (!n) continue;
    if (/(^|[_\s(\[])(ms|m_s|mps)([)\]]|$)|m\/s/i.test(n)) return 'm/s';
    if (/kmh|km_h|km\/h|kph/i.test(n)) return 'km/h';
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
    if (v === '' || role === 'clock') continue;
    // A date and its time of day in columns of their own: the command's --time DATE,TIME.
    base.push('--' + role, role === 'time' && $('col-clock').value ? `${v},${$('col-clock').value}` : v);
  }
  if ($('col-time').value !== '') {
    if ($('time-format').value.trim()) base.push('--time-format', $('time-format').value.trim());
    if ($('time-zone').value.trim()) base.push('--time-zone', $('time-zone').value.trim());
  }
  base.push('--unit', $('col-unit').value, '--wind-unit', $('col-wind-unit').value);
  const delimiters = { '\t': 'tab', ';': 'semicolon', ' ': 'space' };
  if (chosen.delimiter !== ',') base.push('--delimiter', delimiters[chosen.delimiter]);
  return base;
}

// Whether the log's rows have times: an NMEA log's (as far as its sentences tell), a CSV
// log's with its time column picked.
function timed() {
  return chosen.nmea || $('col-time').value !== '';
}

// The seconds a window of the series drawn spans: the log's span over what is drawn at
// most, from the averages table's first and last window (means of every reading in it).
function drawnWindow(tableText, delimiter) {
  const { header, rows } = parseCsv(tableText, delimiter);
  const at = header.indexOf('window_start');
  const times = rows.map((r) => seconds(r[at] || '')).filter(Number.isFinite);
  if (times.length < 2) return 1;
  return Math.max(1, Math.ceil((times[times.length - 1] - times[0] + 60) / DRAWN));
}

// The span of the logs in seconds, from the first time in their first 64 KB and the last in
// their last 64 KB (ISO 8601 stamps, or an RMC's time and date); null where neither tells
// (the runs then wait for the averages table to say it).
async function spanOf(files) {
  const iso = /(\d{4}-\d\d-\d\d)[T ](\d\d:\d\d:\d\d(?:\.\d+)?)(Z|[+-]\d\d:?\d\d)?/g;
  const rmc = /\$..RMC,(\d\d)(\d\d)(\d\d(?:\.\d+)?),[AV]?,[^*]*?,(\d\d)(\d\d)(\d\d),/g;
  const times = (text) => {
    const found = [];
    for (const m of text.matchAll(iso)) found.push(Date.parse(`${m[1]}T${m[2]}${m[3] || 'Z'}`) / 1000);
    for (const m of text.matchAll(rmc)) {
      found.push(Date.parse(`20${m[6]}-${m[5]}-${m[4]}T${m[1]}:${m[2]}:${m[3]}Z`) / 1000);
    }
    return found.filter(Number.isFinite);
  };
  let first = Infinity, last = -Infinity;
  for (const f of files) {
    const head = times(await f.slice(0, 1 << 16).text());
    const tail = times(await f.slice(Math.max(0, f.size - (1 << 16))).text());
    if (!head.length || !tail.length) return null;
    first = Math.min(first, ...head);
    last = Math.max(last, ...tail);
  }
  return last > first ? last - first : null;
}

// The work under way: its workers, to be stopped by Cancel.
let working = null;

async function work() {
  if (!chosen) return;
  $('go').disabled = true;
  const progress = $('progress');
  progress.hidden = false;
  progress.value = 0;
  $('cancel').hidden = false;
  $('percent').hidden = false;
  $('percent').textContent = '0 %';
  say('Working out the true wind…');
  const files = chosen.files;
  const names = files.map((f) => f.name);
  let calibration = null;
  const calibrationFile = $('calibration').files[0];
  // The file's bytes as they are (its text would lose a BOM and mend bytes that are not UTF-8,
  // which the command itself reads and refuses).
  if (calibrationFile) calibration = new Uint8Array(await calibrationFile.arrayBuffer());
  const started = performance.now();
  const base = baseArgs(calibration !== null);
  // The tables' quality flags and the winds' standard deviations (NMEA, with --average).
  const quality = chosen.nmea && $('quality').value === 'on' ? ['--quality'] : [];
  const damping = number('damping') || '0';
  const window_ = number('window') || '60';
  // Each run in a worker of its own, side by side.
  const results = {};
  const job = working = { cancelled: false };
  // The bar: how far the runs have read the logs, together.
  const total = (timed() ? 3 : 2) + (Number(damping) > 0 ? 1 : 0);
  const read = {};
  const tell = () => {
    const f = Object.values(read).reduce((a, b) => a + b, 0) / total;
    progress.value = f;
    $('percent').textContent = `${Math.floor(100 * f)} %`;
  };
  const start = (name, args, kind = 'bytes') => {
    const run = ask({ runs: [{ name, args, kind }], files, calibration }, (fraction) => {
      read[name] = fraction;
      tell();
    }).then((answer) => {
      results[name] = answer.results[name];
      read[name] = 1;
      tell();
      return results[name].status === 2 ? results[name] : null;
    });
    run.catch(() => {});  // a run stopped (cancelled) before it is waited for is no fault
    return run;
  };
  let failed;
  try {
    if (timed()) {
      // The log with the true wind and its averages, and the two series drawn, each a mean
      // over windows long enough for about DRAWN of them in the log's span: side by side
      // where the logs' first and last bytes tell the span, else once the averages say it.
      const log = start('log', [...base, '--damping', damping, ...names], 'blob');
      const span = await spanOf(files);
      const table = start('table', [...base, '--damping', damping, '--average', window_, ...quality, ...names]);
      if (span === null) failed = await table;
      if (!failed) {
        const w = String(span !== null ? Math.max(1, Math.ceil((span + 60) / DRAWN))
                                       : drawnWindow(new TextDecoder().decode(results.table.out), tableDelimiter()));
        results.window = Number(w);
        // Without damping the damped series is the one as read: not worked out twice.
        const series = await Promise.all([
          start('raw', [...base, '--average', w, ...quality, ...names]),
          Number(damping) > 0 ? start('damped', [...base, '--damping', damping, '--average', w, ...quality, ...names]) : null,
          table]);
        failed = series.find((x) => x);
        if (!results.damped) results.damped = results.raw;
      }
      failed = failed || await log;
    } else {
      // Rows without times: drawn row by row, every so many of them.
      const runs = [start('log', [...base, '--damping', damping, ...names], 'blob'),
                    start('raw', [...base, ...names], 'thin')];
      if (Number(damping) > 0) runs.push(start('damped', [...base, '--damping', damping, ...names], 'thin'));
      failed = (await Promise.all(runs)).find((x) => x);
      if (!results.damped) results.damped = results.raw;
    }
  } catch (e) {
    if (job.cancelled) return;
    finish();
    return say(`The work stopped: ${e.message}`, 'error');
  }
  if (job.cancelled) return;
  finish();
  window.QW_TIMES = Object.fromEntries(Object.entries(results)
    .filter(([k, v]) => v && v.seconds && !(k === 'damped' && v === results.raw))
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

// The controls back as they were when the work ends, however it ends.
function finish() {
  working = null;
  $('progress').hidden = true;
  $('percent').hidden = true;
  $('cancel').hidden = true;
  $('go').disabled = false;
}

// Cancel: the workers stopped where they are (each a fresh one in its place), nothing shown.
function cancel() {
  if (!working) return;
  working.cancelled = true;
  restartWorkers('cancelled');
  finish();
  $('results').hidden = true;
  say('Cancelled: nothing was worked out. Work out the true wind again when you are ready.');
}

// The delimiter of the averages table: commas for an NMEA log's, the log's own for a CSV's.
function tableDelimiter() {
  return chosen.nmea ? ',' : chosen.delimiter;
}

// Rows of a CSV text: the header's names and each row's fields.
function parseCsv(text, delimiter = ',') {
  const lines = text.replace(/^\ufeff/, '').split(/\r\n|\r|\n/).filter((l) => l !== '');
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
function series(text, tabled, over, rowNumbers = null) {
  const { header, rows } = parseCsv(text, tableDelimiter());
  const at = (name) => header.lastIndexOf(name);
  const picked = (role) => ($('col-' + role) && $('col-' + role).value ? header.indexOf($('col-' + role).value) : -1);
  const dir = at(over === 'ground' ? 'ground_dir' : 'true_dir');
  const speed = at(over === 'ground' ? 'ground_speed' : 'true_speed');
  const angle = at('true_angle');
  // The averages' windows by their start, or the log's rows by their number.
  const time = tabled ? at('window_start') : -1;
  const stw = tabled ? at('stw') : picked('speed');
  const awa = tabled ? at('awa') : picked('wind-angle');
  const heading = tabled ? at('heading') : picked('heading');
  const answered = tabled ? at(over === 'ground' ? 'ground_count' : 'true_count') : -1;
  const sensor = at('sensor');
  const firstSensor = sensor >= 0 && rows.length ? rows[0][sensor] : null;
  const count = tabled ? at('count') : -1;
  const lat = tabled ? at('lat') : picked('lat'), lon = tabled ? at('lon') : picked('lon');
  // The winds' standard deviations, where the table carries them (--quality).
  const dirSigma = tabled ? at(over === 'ground' ? 'ground_dir_sigma' : 'true_dir_sigma') : -1;
  const speedSigma = tabled ? at(over === 'ground' ? 'ground_speed_sigma' : 'true_speed_sigma') : -1;
  const out = { t: [], dir: [], speed: [], angle: [], stw: [], awa: [], heading: [], lat: [], lon: [],
                dirSigma: [], speedSigma: [], sigmas: dirSigma >= 0 && speedSigma >= 0, answered: 0, angled: 0 };
  rows.forEach((row, n) => {
    if (sensor >= 0 && row[sensor] !== firstSensor) return;
    const t = time >= 0 ? seconds((row[time] || '').trim()) : rowNumbers ? rowNumbers[n] : n;
    if (!Number.isFinite(t)) return;
    out.t.push(t);
    out.dir.push(field(row, dir));
    out.speed.push(field(row, speed));
    out.angle.push(field(row, angle));
    out.stw.push(field(row, stw));
    out.awa.push(field(row, awa));
    out.heading.push(field(row, heading));
    out.lat.push(field(row, lat));
    out.lon.push(field(row, lon));
    out.dirSigma.push(field(row, dirSigma));
    out.speedSigma.push(field(row, speedSigma));
    out.answered += answered >= 0 ? (field(row, answered) || 0) : (field(row, dir) !== null ? 1 : 0);
    // The readings of windows with a true angle (without a heading, no direction).
    if (field(row, angle) !== null) out.angled += count >= 0 ? (field(row, count) || 0) : 1;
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
window.QW_CHARTS = charts;  // for the tests: the charts drawn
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
// What the times drawn are: UTC for an NMEA log (its sentences' times are) and for a CSV
// log whose times carry their zone or are given one; else the log's own clock, read as UTC.
function clockName() {
  if (chosen.nmea || $('time-zone').value.trim() !== '') return 'UTC';
  const h = chosen.header;
  const at = h.names.indexOf($('col-time').value);
  const zoned = at >= 0 && h.rows.length > 0 && h.rows.every((row) =>
    /(Z|[+-]\d\d:?\d\d)$/.test((row[at] || '').trim()) || /^\d{9,10}(\.\d+)?$/.test((row[at] || '').trim()));
  return zoned ? 'UTC' : 'time as logged (no zone given)';
}
const utc = (t) => uPlot.tzDate(new Date(t * 1e3), 'Etc/UTC');

// The charts over time follow each other: the cursor (uPlot's sync) and the zoom (each
// chart's x scale set on the others as it is set on one).
const SYNC = 'qw-time';
let zooming = false;
function followZoom(u) {
  if (zooming || !u.qwTime) return;
  zooming = true;
  const { min, max } = u.scales.x;
  for (const o of charts) if (o !== u && o.qwTime) o.setScale('x', { min, max });
  zooming = false;
}

// Breaks in a line: a point with no values where the readings stop for longer than a gap
// (a log's quiet hours are drawn as a gap, not bridged) and where an angle crosses from one
// side of ±180 degrees to the other (or a direction past 0/360: drawn apart, not as a jump
// across the chart). `wraps` says which lines are angles.
function broken(x, ys, gap, wraps) {
  const bx = [], by = ys.map(() => []);
  for (let i = 0; i < x.length; ++i) {
    if (i > 0) {
      const quiet = gap > 0 && x[i] - x[i - 1] > gap;
      const jump = ys.some((y, j) => wraps[j] && y[i] !== null && y[i - 1] !== null && Math.abs(y[i] - y[i - 1]) > 180);
      if (quiet || jump) {
        bx.push((x[i] + x[i - 1]) / 2);
        for (const y of by) y.push(null);
      }
    }
    bx.push(x[i]);
    ys.forEach((y, j) => by[j].push(y[i]));
  }
  return [bx, by];
}

// A chart's text: what it shows, for those who do not see it (its role is an image with
// this description).
function describe(title, x, lines, time) {
  const at = (t) => (time ? uPlot.fmtDate('{YYYY}-{MM}-{DD} {HH}:{mm}:{ss}')(utc(t)) : String(t));
  const xs = x.filter((t) => t !== null);
  const parts = [`${title}.`];
  if (xs.length) parts.push(`${time ? 'From' : 'Across'} ${at(Math.min(...xs))} to ${at(Math.max(...xs))}${time ? ` (${clockName()})` : ''}.`);
  for (const l of lines) {
    const v = l.values.filter((y) => y !== null).sort((p, q) => p - q);
    if (!v.length) continue;
    const f = (y) => (Math.round(y * 10) / 10).toString();
    parts.push(`${l.series.label}: ${v.length} points, from ${f(v[0])} to ${f(v[v.length - 1])}, median ${f(v[v.length >> 1])}.`);
  }
  return parts.join(' ');
}

// A band about a line: the area between centre - half and centre + half at each point, filled
// where both are known (a point alone: a short bar), clipped to the plot.
const BAND_FILL = 'rgba(31,95,168,0.16)';
function fillBand(plot, x, center, half) {
  const g = plot.ctx;
  const { left, top, width, height } = plot.bbox;
  const px = (i) => plot.valToPos(x[i], 'x', true);
  const py = (v) => plot.valToPos(v, 'y', true);
  g.save();
  g.beginPath();
  g.rect(left, top, width, height);
  g.clip();
  g.fillStyle = BAND_FILL;
  let run = [];
  const flush = () => {
    if (run.length === 1) {
      const i = run[0], w = 2 * devicePixelRatio;
      g.fillRect(px(i) - w / 2, py(center[i] + half[i]), w, py(center[i] - half[i]) - py(center[i] + half[i]));
    } else if (run.length > 1) {
      g.beginPath();
      run.forEach((i, n) => (n ? g.lineTo(px(i), py(center[i] + half[i])) : g.moveTo(px(i), py(center[i] + half[i]))));
      for (const i of run.slice().reverse()) g.lineTo(px(i), py(center[i] - half[i]));
      g.closePath();
      g.fill();
    }
    run = [];
  };
  for (let i = 0; i < x.length; ++i) {
    if (x[i] === null || center[i] === null || half[i] === null) flush();
    else run.push(i);
  }
  flush();
  g.restore();
}

// A chart of lines over x. options.band, where given: {center, half, wraps, label}, a band
// drawn beneath the lines (broken where they are) with a legend entry of its own, whose
// value at the cursor is the half-width.
function chart(target, title, x, lines, options = {}) {
  target.textContent = '';
  const time = options.time !== false;
  const marks = options.marks || [];
  const band = options.band || null;
  const stamps = timeAxis(x.some((t) => t !== null && t >= 2 * 86400));
  const ys = lines.map((l) => l.values), wraps = lines.map((l) => !!l.wraps);
  if (band) {
    ys.push(band.center, band.half);
    wraps.push(!!band.wraps, false);
  }
  const [bx, all] = options.path === 'points' ? [x, ys] : broken(x, ys, options.gap || 0, wraps);
  const bys = all.slice(0, lines.length);
  const [bandCenter, bandHalf] = band ? all.slice(lines.length) : [null, null];
  const decimals = options.unit === 'degrees' ? 0 : 1;
  const bandSeries = band ? [{ label: band.label, stroke: 'rgba(31,95,168,0.35)', fill: BAND_FILL, width: 0,
    paths: () => null, points: { show: false },
    value: (plot, v, si, i) => (i == null || bandHalf[i] === null ? '--' : `±${bandHalf[i].toFixed(decimals + 1)}`) }] : [];
  const width = () => Math.max(200, target.clientWidth || 300);
  const u = new uPlot({
    title, width: width(), height: 220,
    cursor: time ? { sync: { key: SYNC } } : {},
    // The tacks and gybes, dashed: blue the tacks, orange the gybes.
    hooks: { setScale: [(plot, key) => { if (key === 'x') followZoom(plot); }],
      // The band beneath the lines: drawn with the axes, before the series.
      drawAxes: [(plot) => { if (band) fillBand(plot, bx, bandCenter, bandHalf); }],
      draw: [(plot) => {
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
    // The track's dot follows the cursor's time.
    ...(time ? { plugins: [{ hooks: { setCursor: (plot) => {
      const i = plot.cursor.idx;
      trackAt(i == null ? null : plot.data[0][i]);
    } } }] } : {}),
    // Times as the logs keep them, in UTC, whatever the browser's zone.
    tzDate: utc,
    scales: { x: { time } },
    series: [{ label: time ? clockName() : (options.xLegend || options.xLabel || 'row'),
               ...(time ? { value: (plot, t) => (t == null ? '--' : stamps.legend(utc(t))) } : {}) },
             ...lines.map((l) => l.series), ...bandSeries],
    axes: [{ label: time ? clockName() : (options.xLabel || ''), ...(time ? { values: stamps.axis } : {}) },
           { label: options.unit || '' }],
  }, [bx, ...bys, ...(band ? [bx.map(() => null)] : [])], target);
  u.qwBand = band ? { center: bandCenter, half: bandHalf } : null;
  u.qwTime = time;
  // Its text, and its size following the window's.
  const alt = document.createElement('p');
  alt.className = 'alt';
  alt.id = target.id + '-text';
  alt.textContent = describe(title, x, band ? [...lines, { series: { label: `${band.label}, its half-width` }, values: band.half }]
    : lines, time);
  target.append(alt);
  target.setAttribute('role', 'figure');
  target.setAttribute('aria-label', title);
  target.setAttribute('aria-describedby', alt.id);
  u.qwResize = new ResizeObserver(() => {
    if (Math.abs(width() - u.width) >= 1) u.setSize({ width: width(), height: 220 });
  });
  u.qwResize.observe(target);
  charts.push(u);
}

// A chart's place when there is nothing of it to draw: why, in its place.
function noChart(target, why) {
  target.textContent = why;
  target.removeAttribute('role');
  target.removeAttribute('aria-label');
  target.removeAttribute('aria-describedby');
}

async function show(r, files, started) {
  for (const u of charts.splice(0)) {
    u.qwResize.disconnect();
    u.destroy();
  }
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
  $('notes').textContent = cutNotes(r.log.err) || 'Every reading was answered.';
  // The calibration box as new for each log; what was found stays while the same log is shown.
  if (!found || found.log !== files) {
    found = null;
    $('calibration-found').hidden = true;
    $('calibration-status').hidden = true;
  }
  const calibrationFile = $('calibration').files[0];
  $('calibration-applied').textContent = calibrationFile
    ? `Worked out with the calibration ${calibrationFile.name} (--calibration).` : '';
  $('results').hidden = false;
  const tabled = timed();

  // A log without a header gets none back: its rows' fields are named here by their numbers,
  // and the results by the names the command gives them after them (the wind over the
  // water, then over the ground), its first line a row like the others.
  const headerless = !tabled && chosen.header && chosen.header.samples;
  const decode = (x) => {
    const text = new TextDecoder().decode(x.out);
    if (!headerless || !x.rows) return text;
    const has = (role) => $('col-' + role).value !== '';
    const wind = has('wind-speed') && (has('wind-angle') || has('wind-dir'));
    const added = [...(wind && has('heading') && has('speed') ? ['true_angle', 'true_dir', 'true_speed'] : []),
                   ...(wind && has('course') && has('sog') && (has('wind-dir') || has('heading')) ? ['ground_dir', 'ground_speed'] : [])];
    return [...chosen.header.names, ...added].join(chosen.delimiter) + '\n' + text;
  };
  const numbers = (x) => (headerless && x.rows ? [0, ...x.rows.map((n) => n + 1)] : x.rows);
  // The main thread handed back between the steps: no task of the drawing is long.
  const breathe = () => new Promise((resolve) => setTimeout(resolve, 0));
  // The wind asked for, or the other where the log gives only that (a CSV export of a
  // research ship's track has no speed through the water, so no wind over the water).
  let drawn = over;
  let raw = series(decode(r.raw), tabled, drawn, numbers(r.raw));
  if (!raw.speed.some((v) => v !== null)) {
    const other = over === 'ground' ? 'water' : 'ground';
    const instead = series(decode(r.raw), tabled, other, numbers(r.raw));
    if (instead.speed.some((v) => v !== null)) {
      drawn = other;
      raw = instead;
    }
  }
  for (const e of document.querySelectorAll(BESIDE_THE_FIRST)) e.hidden = false;
  if (tabled && raw.t.length === 0) return nothingDrawn(r, started);
  await breathe();
  const damped = series(decode(r.damped), tabled, drawn, numbers(r.damped));
  await breathe();
  const means = tabled && r.window > 1 ? ` (${r.window}-second means)` : '';
  const k = Math.ceil(raw.t.length / DRAWN);
  const time = tabled;
  const x = thin(raw.t, k);
  const dampedAt = new Map(damped.t.map((t, i) => [t, i]));
  const pick = (values) => thin(raw.t.map((t) => {
    const i = dampedAt.get(t);
    return i === undefined ? null : values[i];
  }), k);
  const dirs = unwrapped([...raw.dir, ...damped.dir]);
  const rawDir = dirs.slice(0, raw.dir.length), dampedDir = dirs.slice(raw.dir.length);
  // Before the calibration applied: the same log's lines as they were without it, drawn
  // beside (the same windows: the same log, the same span).
  const before = beforeCalibration && beforeCalibration.files === files && beforeCalibration.drawn === drawn &&
    $('calibration').files[0] &&
    beforeCalibration.t.length === raw.t.length && beforeCalibration.t.every((t, i) => t === raw.t[i]) ? beforeCalibration : null;
  const uncorrected = (values) => (before ? [{ series: { label: 'before the calibration', stroke: 'rgba(192,57,43,0.6)', width: 1, dash: [4, 3] },
                                              values: thin(values, k), wraps: true }] : []);
  const beforeDirs = before ? unwrapped([...raw.dir, ...before.dir]).slice(raw.dir.length) : [];
  lastDrawn = { files, drawn, t: raw.t, dir: raw.dir, angle: raw.angle };
  const what = drawn === 'ground' ? 'over the ground' : 'over the water';
  const faint = { stroke: 'rgba(90,110,140,0.45)', width: 1 };
  const bold = { stroke: '#1f5fa8', width: 2 };
  const damping = number('damping') || '0';
  // The tacks and gybes, as the library finds them in the damped angle (as read without
  // damping): on a side for long enough either way, a window apart at least.
  const angles = Number(damping) > 0 ? pick(damped.angle) : thin(raw.angle, k);
  const steady = Math.max(10, 2 * (tabled ? r.window || 1 : 1) * k);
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
  // "As read": undamped; with a calibration applied, corrected by it.
  const read = $('calibration').files[0] ? 'calibrated' : 'as read';
  const lines = (asRead, dampedValues, wraps = false) => (Number(damping) > 0
    ? [{ series: { label: read + means, ...faint }, values: thin(asRead, k), wraps },
       { series: { label: `damped ${damping} s` + means, ...bold }, values: pick(dampedValues), wraps }]
    : [{ series: { label: read + ', no damping' + means, ...bold, width: 1 }, values: thin(asRead, k), wraps }]);
  // A band of ±2 standard deviations about the bold line (damped where damped), where the
  // table carries them (--quality): the sensors' uncertainty propagated to each window.
  const banded = (asRead, dampedValues, rawSigma, dampedSigma, wraps = false) => {
    const isDamped = Number(damping) > 0;
    if (!(isDamped ? damped : raw).sigmas) return null;
    const center = isDamped ? pick(dampedValues) : thin(asRead, k);
    const half = (isDamped ? pick(dampedSigma) : thin(rawSigma, k)).map((v) => (v === null ? null : 2 * v));
    if (!half.some((v, i) => v !== null && center[i] !== null)) return null;
    return { center, half, wraps, label: '±2σ: the sensors\' uncertainty' };
  };
  // Readings further apart than a few of the windows drawn: a gap.
  // (or than three of the log's own usual steps, for a log of a reading a minute).
  const steps = x.slice(1).map((t, i) => t - x[i]).filter((d) => d > 0).sort((p, q) => p - q);
  const usual = steps.length ? steps[steps.length >> 1] : 0;
  const gap = time ? Math.max(2.5 * (tabled ? r.window || 1 : 1) * k, 3 * usual) : 0;
  const some = (values) => values.some((v) => v !== null);
  const noHeading = !some(raw.heading);
  if (some(rawDir)) {
    chart($('chart-direction'), `True wind direction ${what} (degrees)`, x,
          [...lines(rawDir, dampedDir, true), ...uncorrected(beforeDirs)],
          { time, unit: 'degrees', marks, gap, band: banded(rawDir, dampedDir, raw.dirSigma, damped.dirSigma, true) });
  } else {
    noChart($('chart-direction'), `No true wind direction ${what}: ` + (noHeading && drawn === 'water'
      ? 'the log has no heading (HDT, HDG or HDM; a heading column), and the direction needs it.'
      : 'none of its readings gave one (see what went unanswered).'));
  }
  await breathe();
  if (some(raw.speed)) {
    chart($('chart-speed'), `True wind speed ${what}`, x, lines(raw.speed, damped.speed),
          { time, unit: unitOfWind(), marks, gap, band: banded(raw.speed, damped.speed, raw.speedSigma, damped.speedSigma) });
  } else {
    noChart($('chart-speed'), `No true wind speed ${what}${tabled ? ' in the averages drawn' : ''}: ` +
      'none of its readings gave one (see what went unanswered).');
  }
  await breathe();
  const angleTarget = $('chart-angle');
  angleTarget.textContent = '';
  const apparent = raw.awa.some((v) => v !== null)
    ? [{ series: { label: 'apparent, as read', stroke: '#27ae60', width: 1 }, wraps: true,
         values: thin(raw.awa.map((v) => (v === null ? null : ((v + 180) % 360 + 360) % 360 - 180)), k) }]
    : [];
  if (raw.angle.some((v) => v !== null)) {
    chart(angleTarget, apparent.length ? 'True and apparent wind angles off the bow (degrees, negative to port)'
                                       : 'True wind angle off the bow (degrees, negative to port)', x,
          [...lines(raw.angle, damped.angle, true), ...uncorrected(before ? before.angle : []), ...apparent],
          { time, unit: 'degrees', marks, gap });
  } else if (apparent.length) {
    chart(angleTarget, 'Apparent wind angle off the bow (degrees, negative to port); no true wind ' +
          'angle: it needs the speed through the water', x, apparent, { time, unit: 'degrees', marks, gap });
  } else {
    noChart(angleTarget, 'No true wind angle: it needs the speed through the water and the apparent wind.');
  }
  await breathe();
  polar(raw);
  rose(raw);
  await breathe();
  track(raw, marks, what);
  manoeuvreTable(raw, marks, time ? 2 * (tabled ? r.window || 1 : 1) * k : 0);
  polarTable(raw, means);
  await breathe();
  $('rose-caption').textContent = `Where the wind ${what} blew from, by speed (${unitOfWind()})`;
  table(r.table ? decode(r.table) : '', tableDelimiter());
  const readings = raw.t.length;
  const elapsed = (performance.now() - started) / 1000;
  const unit = !tabled ? 'rows' : r.window > 1 ? `${r.window}-second means of every reading`
    : 'one-second means of every reading';
  // Green only when readings were answered: a log read to its end with no true wind is
  // not done, whatever the command's exit status.
  const many = (n) => n.toLocaleString('en');
  if (!some(raw.dir) && raw.angled > 0) {
    return say(`Done in ${elapsed.toFixed(1)} s: the true wind speed and angle of ${many(raw.angled)} readings (no ` +
               `direction: ${!some(raw.heading) ? 'the log has no heading' : 'see what went unanswered'}); ` +
               `${readings} ${unit} drawn${k > 1 ? ` (one in ${k})` : ''}; the downloads hold every reading.`, 'done');
  }
  if (raw.answered === 0) {
    return say(`No reading was answered (worked out in ${elapsed.toFixed(1)} s): no true wind ${what} ` +
               `in ${files.map((f) => f.name).join(', ')}; what went unanswered and why is below.`, 'error');
  }
  // Rows without times are drawn every so many: what is counted is what is drawn.
  const every = (r.raw.every || 1) * k;
  const answeredText = tabled ? `${many(raw.answered)} reading${raw.answered === 1 ? '' : 's'} answered`
    : `${many(raw.answered)} of the ${many(readings)} rows drawn answered`;
  say(`Done in ${elapsed.toFixed(1)} s: ${answeredText} (the true wind ${what}); ${many(readings)} ${unit} drawn` +
      `${every > 1 ? ` (one in ${every})` : ''}; the downloads hold every reading; what went unanswered is below.`, 'done');
}

// What the command said at the end, cut for the page: every line without a line number
// (its summaries), the first lines of those naming a line, and how many more of each kind
// (the message without its file, line and quoted value).
const NOTED = 12;
function cutNotes(err) {
  const lines = err.split('\n').filter((l) => l.trim() !== '');
  const numbered = /^(.*?):(\d+): (.*)$/;
  const kinds = new Map();
  const out = [];
  let shown = 0, at = 0;
  for (const l of lines) {
    const m = numbered.exec(l);
    if (!m) { out.push(l); continue; }
    if (shown < NOTED) { out.push(l); ++shown; at = out.length; continue; }
    const kind = m[3].replace(/: ".*"$|"[^"]*"/g, '…');
    kinds.set(kind, (kinds.get(kind) || 0) + 1);
  }
  if (kinds.size) {
    const more = [...kinds.values()].reduce((a, b) => a + b, 0);
    out.splice(at, 0, `… and ${more.toLocaleString('en')} more line${more === 1 ? '' : 's'} named, by kind:`,
               ...[...kinds].sort((a, b) => b[1] - a[1]).map(([k, n]) => `  ${n.toLocaleString('en')} × ${k}`));
  }
  return out.join('\n');
}

// The track: the positions drawn to scale (a nautical mile the same length either way, the
// longitude's degrees narrowed by the latitude's cosine), no map under it, each stretch
// coloured by the true wind's speed, the tacks (blue) and gybes (orange) marked, a scale bar;
// a dot at the time of the charts' cursor.
let drawnTrack = null;
function track(raw, marks, what) {
  const figure = $('track-figure');
  const at = raw.t.map((_, i) => i).filter((i) => raw.lat[i] !== null && raw.lon[i] !== null &&
    Math.abs(raw.lat[i]) <= 90 && Math.abs(raw.lon[i]) <= 180);
  if (drawnTrack) drawnTrack.observer.disconnect();
  drawnTrack = null;
  if (at.length < 2) {
    figure.hidden = true;
    $('track-none').hidden = false;
    $('track-none').textContent = 'No track: the log has no positions' +
      (chosen.nmea ? ' (RMC, GGA or GLL).' : ' (pick its latitude and longitude columns).');
    return;
  }
  figure.hidden = false;
  $('track-none').hidden = true;
  const lat0 = at.reduce((a, i) => a + raw.lat[i], 0) / at.length;
  const k = Math.cos(lat0 * Math.PI / 180);
  const xs = at.map((i) => raw.lon[i] * k * 60), ys = at.map((i) => raw.lat[i] * 60);  // nautical miles
  const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  const speeds = at.map((i) => raw.speed[i]).filter((v) => v !== null).sort((a, b) => a - b);
  const lo = speeds.length ? speeds[Math.floor(0.02 * (speeds.length - 1))] : 0;
  const hi = speeds.length ? speeds[Math.ceil(0.98 * (speeds.length - 1))] : 1;
  const colour = (v) => {
    if (v === null) return '#9aa5b1';
    const f = Math.max(0, Math.min(1, (v - lo) / (hi - lo || 1)));
    return `hsl(${Math.round(220 - 220 * f)}, 75%, 45%)`;
  };
  const times = at.map((i) => raw.t[i]);
  const nearest = (t) => {
    let a = 0, b = times.length - 1;
    while (b - a > 1) { const m = (a + b) >> 1; if (times[m] < t) a = m; else b = m; }
    return Math.abs(times[a] - t) <= Math.abs(times[b] - t) ? a : b;
  };
  const canvas = $('track');
  const draw = (cursor = null) => {
    const width = Math.max(200, canvas.parentElement.clientWidth - 16);
    const span = Math.max(x1 - x0, y1 - y0, 1e-6);
    const height = Math.round(Math.min(480, Math.max(200, width * (y1 - y0 + 1e-6) / (x1 - x0 + 1e-6))));
    const ratio = devicePixelRatio || 1;
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      canvas.style.width = width + 'px';
      canvas.style.height = height + 'px';
    }
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    const pad = 16;
    const scale = Math.min((width - 2 * pad) / (x1 - x0 || span), (height - 2 * pad - 20) / (y1 - y0 || span));
    const px = (x) => pad + (x - x0) * scale + ((width - 2 * pad) - (x1 - x0) * scale) / 2;
    const py = (y) => height - pad - 20 - (y - y0) * scale - ((height - 2 * pad - 20) - (y1 - y0) * scale) / 2;
    g.lineWidth = 2.5;
    g.lineCap = 'round';
    for (let j = 1; j < at.length; ++j) {
      // No line across a gap in the readings.
      if (times[j] - times[j - 1] > 10 * (times[1] - times[0] || 1) && j > 1) continue;
      g.strokeStyle = colour(raw.speed[at[j]]);
      g.beginPath();
      g.moveTo(px(xs[j - 1]), py(ys[j - 1]));
      g.lineTo(px(xs[j]), py(ys[j]));
      g.stroke();
    }
    for (const m of marks) {
      const j = nearest(m.t);
      g.beginPath();
      g.arc(px(xs[j]), py(ys[j]), 5, 0, 2 * Math.PI);
      g.lineWidth = 2;
      g.strokeStyle = m.tack ? '#1f5fa8' : '#e67e22';
      g.fillStyle = '#fff';
      g.fill();
      g.stroke();
    }
    if (cursor !== null) {
      const j = nearest(cursor);
      g.beginPath();
      g.arc(px(xs[j]), py(ys[j]), 6, 0, 2 * Math.PI);
      g.fillStyle = '#c0392b';
      g.fill();
    }
    // The scale: a round number of nautical miles about a fifth of the width.
    const want = (width - 2 * pad) / 5 / scale;
    const nice = [0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500].find((n) => n >= want) || 1000;
    g.strokeStyle = '#333';
    g.lineWidth = 2;
    g.beginPath();
    g.moveTo(pad, height - 12);
    g.lineTo(pad + nice * scale, height - 12);
    g.stroke();
    g.fillStyle = '#333';
    g.font = '12px sans-serif';
    g.fillText(`${nice} nautical mile${nice === 1 ? '' : 's'}`, pad + nice * scale + 6, height - 8);
    g.fillText('N ↑', width - 34, 16);
  };
  draw();
  const observer = new ResizeObserver(() => draw());
  observer.observe(canvas.parentElement);
  drawnTrack = { draw, observer };
  const tacks = marks.filter((m) => m.tack).length;
  const f = (v) => (Math.round(v * 10) / 10).toString();
  $('track-caption').textContent = `The track, to scale (${f(x1 - x0)} by ${f(y1 - y0)} nautical miles), ` +
    `coloured by the true wind speed ${what} from ${f(lo)} (blue) to ${f(hi)} ${unitOfWind()} (red); ` +
    `${tacks} tacks (blue rings) and ${marks.length - tacks} gybes (orange rings).`;
  const first = at[0], last = at[at.length - 1];
  $('track-text').textContent = `${$('track-caption').textContent} From ${raw.lat[first].toFixed(4)}, ` +
    `${raw.lon[first].toFixed(4)} to ${raw.lat[last].toFixed(4)}, ${raw.lon[last].toFixed(4)}; ${at.length} positions.`;
}
function trackAt(t) {
  if (drawnTrack) drawnTrack.draw(t);
}

// A circular mean of directions, degrees; null for none.
function circularMean(values) {
  let s = 0, c = 0, n = 0;
  for (const v of values) if (v !== null) { s += Math.sin(v * Math.PI / 180); c += Math.cos(v * Math.PI / 180); ++n; }
  return n ? ((Math.atan2(s, c) * 180 / Math.PI) + 360) % 360 : null;
}

// A text as HTML shows it.
function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// The first index of sorted times at or after t.
function firstAt(times, t) {
  let a = 0, b = times.length;
  while (a < b) { const m = (a + b) >> 1; if (times[m] < t) a = m + 1; else b = m; }
  return a;
}

// The tacks and gybes in a table: when, which, and the true wind on either side of it
// (means over `span` seconds, a half span away from it each way), and the jump across it (a
// calibration's fault shows as a jump of the direction that tack after tack takes turns).
function manoeuvreTable(raw, marks, step) {
  const t = $('manoeuvre-table');
  t.textContent = '';
  $('manoeuvre-none').hidden = marks.length > 0;
  if (!marks.length) return;
  const span = Math.max(30, 2 * step);
  const around = (m, values, from, to) => values.slice(firstAt(raw.t, m.t + from), firstAt(raw.t, m.t + to));
  const head = t.createTHead().insertRow();
  for (const h of [clockName(), 'kind', 'true wind from, before', 'after', 'jump', 'true wind angle, before', 'after', 'speed before', 'after']) {
    const th = document.createElement('th');
    th.textContent = h;
    head.append(th);
  }
  const rows = [];
  const f = (v, d = 1) => (v === null || v === undefined || Number.isNaN(v) ? '' : v.toFixed(d));
  const stamp = uPlot.fmtDate('{YYYY}-{MM}-{DD} {HH}:{mm}:{ss}');
  const mean = (v) => { const x = v.filter((y) => y !== null); return x.length ? x.reduce((a, b) => a + b, 0) / x.length : null; };
  const SHOWN = 500;
  for (const m of marks.slice(0, SHOWN)) {
    const before = (v) => around(m, v, -1.5 * span, -span / 2), after = (v) => around(m, v, span / 2, 1.5 * span);
    const d0 = circularMean(before(raw.dir)), d1 = circularMean(after(raw.dir));
    const jump = d0 === null || d1 === null ? null : ((d1 - d0 + 540) % 360) - 180;
    const a0 = mean(before(raw.angle)), a1 = mean(after(raw.angle));
    rows.push(`<tr>${[stamp(utc(m.t)), m.tack ? 'tack' : 'gybe', f(d0), f(d1), f(jump), f(a0), f(a1),
                      f(mean(before(raw.speed)), 2), f(mean(after(raw.speed)), 2)].map((v) => `<td>${v}</td>`).join('')}</tr>`);
  }
  t.createTBody().innerHTML = rows.join('');
  t.createCaption().textContent = (marks.length > SHOWN ? `The first ${SHOWN} of ${marks.length}. ` : '') +
    `Means over ${Math.round(span)} s from ${Math.round(span / 2)} s before and after each; ` +
    `directions and the jump in degrees, speeds in ${unitOfWind()}.`;
}

// Boat speed by true wind angle (10 degrees a row, either side alike) and true wind speed (a
// band a column), from the log itself: the median and the count of each cell.
const TWS_BANDS = [0, 6, 10, 14, 18, 24, Infinity];
function polarTable(raw, means) {
  const t = $('polar-table');
  t.textContent = '';
  const cells = new Map();
  raw.t.forEach((_, i) => {
    const a = raw.angle[i], v = raw.speed[i], b = raw.stw[i];
    if (a === null || v === null || b === null) return;
    const row = Math.min(17, Math.floor(Math.abs(a) / 10));
    const col = TWS_BANDS.findIndex((lo, j) => v >= lo && v < TWS_BANDS[j + 1]);
    const key = row * 10 + col;
    if (!cells.has(key)) cells.set(key, []);
    cells.get(key).push(b);
  });
  $('polar-none').hidden = cells.size > 0;
  if (!cells.size) return;
  const head = t.createTHead().insertRow();
  const band = (j) => (TWS_BANDS[j + 1] === Infinity ? `${TWS_BANDS[j]}+` : `${TWS_BANDS[j]}–${TWS_BANDS[j + 1]}`);
  for (const h of ['true wind angle', ...TWS_BANDS.slice(0, -1).map((_, j) => `${band(j)} ${unitOfWind()}`)]) {
    const th = document.createElement('th');
    th.textContent = h;
    head.append(th);
  }
  const body = t.createTBody();
  for (let row = 0; row < 18; ++row) {
    if (![...cells.keys()].some((k) => Math.floor(k / 10) === row)) continue;
    const tr = body.insertRow();
    const th = document.createElement('th');
    th.scope = 'row';
    th.textContent = `${row * 10}–${row * 10 + 10}°`;
    tr.append(th);
    for (let col = 0; col < TWS_BANDS.length - 1; ++col) {
      const v = cells.get(row * 10 + col);
      if (!v) { tr.insertCell(); continue; }
      v.sort((p, q) => p - q);
      const median = v.length % 2 ? v[v.length >> 1] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
      tr.insertCell().textContent = `${median.toFixed(2)} (${v.length})`;
    }
  }
  t.createCaption().textContent = `The median boat speed through the water (and how many${means ? means.replace(/[()]/g, '') : ' readings'}) ` +
    'in each band of the true wind angle, either side alike, and of the true wind speed.';
}

// The calibration from the log: the command's --calibrate over it (the log as read, with
// the columns and times picked, no calibration applied), its file offered for download, its
// table of the manoeuvres shown, and applied when asked (the next work uses it).
function calibrateArgs() {
  const keep = new Set(['--heading', '--speed', '--course', '--sog', '--wind-angle', '--wind-dir', '--wind-speed',
                        '--time', '--time-format', '--time-zone', '--heel', '--unit', '--wind-unit', '--delimiter',
                        '--max-age', '--variation']);
  const base = baseArgs(false);
  const args = ['--calibrate'];
  for (let i = 1; i < base.length; ++i) {
    if (base[i] === '--ground') continue;
    if (keep.has(base[i])) args.push(base[i], base[i + 1]);
    ++i;
  }
  return args;
}
let found = null;  // {text, name}: the calibration found
async function calibrate() {
  if (!chosen) return;
  const files = chosen.files;
  const button = $('calibrate');
  button.disabled = true;
  const status = $('calibration-status');
  status.hidden = false;
  status.className = 'info';
  status.textContent = 'Finding the calibration…';
  $('calibration-found').hidden = true;
  const args = [...calibrateArgs(), ...files.map((f) => f.name)];
  let answer;
  try {
    answer = (await ask({ runs: [{ name: 'calibration', args, kind: 'bytes' }], files, calibration: null },
                        (f) => { status.textContent = `Finding the calibration… ${Math.floor(100 * f)} %`; })).results.calibration;
  } catch (e) {
    button.disabled = false;
    status.className = 'error';
    status.textContent = `The calibration stopped: ${e.message}`;
    return;
  }
  button.disabled = false;
  const text = new TextDecoder().decode(answer.out);
  const notes = cutNotes(answer.err).replace(/^windspeed: /gm, '');
  if (answer.status !== 0 || !text) {
    status.className = 'error';
    status.textContent = `No calibration: ${notes.split('\n').filter((l) => !l.startsWith('Try ')).join(' ') || 'the command found none.'}`;
    return;
  }
  const name = files[0].name.replace(/\.[^.]*$/, '') + '.calibration.toml';
  found = { text, name, log: files };
  const a = $('download-calibration');
  if (a.href.startsWith('blob:')) URL.revokeObjectURL(a.href);
  a.href = URL.createObjectURL(new Blob([answer.out], { type: 'text/plain' }));
  a.download = name;
  $('calibration-text').textContent = text;
  calibrationTable(text);
  const first = text.split('\n')[0].replace(/^# /, '');
  status.className = 'done';
  status.textContent = `${first}${notes ? ` The command says: ${notes.split('\n').join('; ')}.` : ''}`;
  $('calibration-found').hidden = false;
}

// The manoeuvres of a calibration file's comments, in a table: the true wind over the water
// before and after each, as read and corrected.
function calibrationTable(text) {
  const t = $('calibration-table');
  t.textContent = '';
  const n = '\\s*(-?[\\d.]+)';
  // Then, where the file has them: the true wind angle before and after as read, and the
  // direction's jump (signed by the side the wind was on before) as read and corrected.
  const row = new RegExp(`^#\\s+(.+?)\\s+(tack|gybe)\\s+(\\*)?${n}${n}\\s*->${n}${n}${n}${n}\\s*->${n}${n}` +
                         `(?:${n}\\s*->${n}\\s+([-+]?[\\d.]+)\\s+([-+]?[\\d.]+))?\\s*$`);
  const rows = text.split('\n').map((l) => row.exec(l)).filter((m) => m);
  if (!rows.length) return;
  const angles = rows.every((m) => m[12] !== undefined);
  const head = t.createTHead();
  const groups = head.insertRow();
  for (const [label, span] of [['', 3], ['as read: from, speed', 4], ['corrected: from, speed', 4],
    ...(angles ? [['true wind angle, as read', 2], ['the jump: as read, corrected', 2]] : [])]) {
    const th = document.createElement('th');
    th.colSpan = span;
    th.textContent = label;
    groups.append(th);
  }
  const names = head.insertRow();
  for (const h of ['time', 'kind', 'fitted', 'before', '', 'after', '', 'before', '', 'after', '',
    ...(angles ? ['before', 'after', '', ''] : [])]) {
    const th = document.createElement('th');
    th.textContent = h;
    names.append(th);
  }
  const body = t.createTBody();
  for (const m of rows) {
    const tr = body.insertRow();
    for (const v of [m[1], m[2], m[3] ? 'no' : 'yes', ...m.slice(4, angles ? 16 : 12)]) tr.insertCell().textContent = v;
  }
  t.createCaption().textContent = `${rows.length} manoeuvres; "fitted": used to fit the angle offset (the others check it). ` +
    `Directions${angles ? ', angles and jumps' : ''} in degrees, speeds in ${unitOfWind()}.`;
}

// The calibration found, applied: chosen as the calibration file, and the log worked out again.
// What was drawn last (the lines as read), and what was drawn before the calibration found
// was applied: the before and after of the calibration, on the same charts.
let lastDrawn = null, beforeCalibration = null;
function applyCalibration() {
  if (!found) return;
  beforeCalibration = $('calibration').files[0] ? null : lastDrawn;
  const files = new DataTransfer();
  files.items.add(new File([found.text], found.name, { type: 'text/plain' }));
  $('calibration').files = files.files;
  work();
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
  const untimed = chosen.nmea && /without a time/.test(r.table.err);
  const timeless = !chosen.nmea && /hold no time|is not a time/.test(r.table.err);
  const why = untimed
    ? 'Nothing to draw: the log has no times (no RMC, GGA, ZDA or GLL sentence and no stamp on its ' +
      'lines), and the pictures are drawn over time. The log with the true wind holds every reading.'
    : timeless
      ? 'Nothing to draw: no row\'s time could be read (see what went unanswered): check the time ' +
        'column, the times\' form and their zone.'
      : 'Nothing to draw: no reading of this log has a true wind (see what went unanswered).';
  $('chart-direction').textContent = why;
  for (const e of document.querySelectorAll(BESIDE_THE_FIRST)) e.hidden = true;
  withdraw($('download-table'), untimed ? 'No averages table: the log has no times' : timeless ? 'No averages table: no row\'s time could be read'
                                                    : 'No averages table: no true wind');
  table('', ',');
  const elapsed = (performance.now() - started) / 1000;
  if (!untimed) {
    return say(`Nothing answered (worked out in ${elapsed.toFixed(1)} s): ${timeless
      ? 'no row\'s time could be read, so no averages and no pictures' : 'no true wind'}; what went ` +
      'unanswered and why is below.', 'error');
  }
  say(`Done in ${elapsed.toFixed(1)} s: nothing drawn (the log has no times); the log with the ` +
      'true wind is ready to download; what went unanswered is below.', 'done');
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
  ], { time: false, unit: 'boat speed', xLabel: 'true wind angle, degrees off the bow', xLegend: 'angle', path: 'points' });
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
  // No rose where the log gives no directions (the direction chart's place says why).
  canvas.closest('figure').hidden = total === 0;
  if (total === 0) return;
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
  // Only the rows shown are split into fields; the others are counted.
  let lines = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) ++lines;
  let cut = 0;
  for (let n = 0; n < 502 && cut >= 0; ++n) cut = text.indexOf('\n', cut + 1);
  const { header, rows: shown } = parseCsv(cut < 0 ? text : text.slice(0, cut), delimiter);
  const rows = { length: Math.max(shown.length, lines - 1), slice: (a, b) => shown.slice(a, b) };
  const head = t.createTHead().insertRow();
  for (const h of header) {
    const th = document.createElement('th');
    th.textContent = h;
    head.append(th);
  }
  // The rows as one piece of markup (the log's text escaped): a cell at a time through the
  // DOM, 500 rows of 22 would hold the page for most of 100 ms.
  const body = t.createTBody();
  body.innerHTML = rows.slice(0, 500).map((row) => `<tr>${row.map((v) => `<td>${escapeHtml(v)}</td>`).join('')}</tr>`).join('');
  if (rows.length > 500) {
    t.createCaption().textContent = `The first 500 of ${rows.length} rows; the download has them all.`;
  }
}

$('log').addEventListener('change', () => choose([...$('log').files]));
$('go').addEventListener('click', work);
$('cancel').addEventListener('click', cancel);
$('calibrate').addEventListener('click', calibrate);
$('apply-calibration').addEventListener('click', applyCalibration);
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
