// The page's worker: the windspeed command, compiled to WebAssembly (createWindspeed, put
// before this code when the page is built), run over the logs as the command line runs
// it. The logs are mounted where they lie (WORKERFS reads a File in place); each run is a
// fresh instance of the program, its standard output and error caught byte for byte.
'use strict';

// Bytes as they come, in a buffer that grows.
class Bytes {
  constructor() {
    this.data = new Uint8Array(1 << 16);
    this.size = 0;
  }
  push(byte) {
    if (this.size === this.data.length) {
      const grown = new Uint8Array(this.data.length * 2);
      grown.set(this.data);
      this.data = grown;
    }
    this.data[this.size++] = byte;
  }
  bytes() {
    return this.data.slice(0, this.size);
  }
}

// How far the current run has read its logs, told to the page as it goes: WORKERFS reads a
// log through FileReaderSync, a piece at a time.
let reading = null;  // {read, total, told, id, name} while a run reads
const readPiece = FileReaderSync.prototype.readAsArrayBuffer;
FileReaderSync.prototype.readAsArrayBuffer = function (blob) {
  const bytes = readPiece.call(this, blob);
  if (reading !== null) {
    reading.read += bytes.byteLength;
    const fraction = Math.min(1, reading.read / reading.total);
    if (fraction - reading.told >= 0.02) {
      reading.told = fraction;
      postMessage({ id: reading.id, progress: fraction, step: reading.name });
    }
  }
  return bytes;
};

// Runs the command once, in the logs' folder: its arguments (the logs by their names), the
// logs, and the calibration file's text (written as /boat.toml) or null. Resolves to its exit status and
// what it wrote.
async function run(args, files, calibration, room) {
  const err = new Bytes();
  const program = await createWindspeed({
    noInitialRun: true,
    stdin: () => null,
    stderr: (byte) => err.push(byte & 0xff),
  });
  const FS = program.FS;
  // Standard output into a file of the program's memory, written in the command's own large
  // pieces (a byte at a time through a device would be most of the time on a long log).
  FS.close(FS.streams[1]);
  const stdout = FS.open('/stdout', 'w');
  if (stdout.fd !== 1) throw new Error('standard output could not be caught');
  // Room for what a log's copy with the true wind added comes to, at once: grown a little
  // at a time, a long log's would be copied over and over.
  stdout.node.contents = new Uint8Array(room);
  stdout.node.usedBytes = 0;
  FS.mkdir('/in');
  FS.mount(program.WORKERFS, { files }, '/in');
  FS.chdir('/in');  // the notes name a log as it was dropped
  if (calibration !== null) FS.writeFile('/boat.toml', calibration);
  let status;
  try {
    status = program.callMain(args);
  } catch (e) {
    if (e && typeof e.status === 'number') status = e.status;
    else throw e;
  }
  const node = FS.lookupPath('/stdout').node;
  return { status, out: node.contents.slice(0, node.usedBytes), err: new TextDecoder().decode(err.bytes()) };
}

// Whether a log is NMEA 0183, as the library tells by its first bytes.
async function looksLikeNmea(file) {
  const program = await createWindspeed({ noInitialRun: true, stdin: () => null });
  const head = new Uint8Array(new FileReaderSync().readAsArrayBuffer(
    file.slice(0, program._qwweb_kind_head())));
  const at = program._malloc(head.length + 1);
  program.HEAPU8.set(head, at);
  const nmea = program._qwweb_looks_like_nmea(at, head.length) === 1;
  program._free(at);
  return nmea;
}

// The tacks and gybes of a series (times, true wind angles), by the library.
let finder = null;
async function manoeuvres(times, angles, steady) {
  finder = finder || await createWindspeed({ noInitialRun: true, stdin: () => null });
  const p = finder;
  const n = times.length, room = 10000;
  const t = p._malloc(8 * n), a = p._malloc(8 * n), at = p._malloc(8 * room), tack = p._malloc(4 * room);
  p.HEAPF64.set(times, t / 8);
  p.HEAPF64.set(angles, a / 8);
  const count = Math.min(room, p._qwweb_manoeuvres(t, a, n, steady, at, tack, room));
  const found = [];
  for (let i = 0; i < count; ++i) {
    found.push({ t: p.HEAPF64[at / 8 + i], tack: p.HEAP32[tack / 4 + i] === 1 });
  }
  for (const x of [t, a, at, tack]) p._free(x);
  return found;
}

// A request: {id, sniff: File} for what kind of log it is; {id, manoeuvres: {times,
// angles, steady}} for where its tacks and gybes are; or {id, runs: [{name, args,
// room}], files, calibration} to run the command once for each, in turn, with progress
// (room: the bytes its output is expected to come to).
onmessage = async (event) => {
  const request = event.data;
  try {
    if (request.manoeuvres) {
      const { times, angles, steady } = request.manoeuvres;
      postMessage({ id: request.id, found: await manoeuvres(times, angles, steady) });
      return;
    }
    if (request.sniff) {
      postMessage({ id: request.id, nmea: await looksLikeNmea(request.sniff) });
      return;
    }
    const results = {};
    for (let i = 0; i < request.runs.length; ++i) {
      const { name, args } = request.runs[i];
      postMessage({ id: request.id, progress: i / request.runs.length, step: name });
      const began = performance.now();
      const total = request.files.reduce((n, f) => n + f.size, 0) || 1;
      reading = { read: 0, total, told: 0, id: request.id, name };
      try {
        results[name] = await run(args, request.files, request.calibration, request.runs[i].room || 1 << 16);
      } finally {
        reading = null;
      }
      results[name].seconds = (performance.now() - began) / 1000;
      if (results[name].status === 2) break;  // the command refused: said why
    }
    const buffers = Object.values(results).map((r) => r.out.buffer);
    postMessage({ id: request.id, progress: 1, results }, buffers);
  } catch (e) {
    postMessage({ id: request.id, error: String(e && e.message ? e.message : e) });
  }
};
