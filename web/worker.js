// The page's worker: the windspeed command, compiled to WebAssembly (createWindspeed, put
// before this code when the page is built), run over the logs as the command line runs
// it. The logs are mounted where they lie (WORKERFS reads a File in place); each run is a
// fresh instance of the program, its standard output and error caught byte for byte.
'use strict';

// What a run writes, caught as it comes in the command's own large pieces (standard output
// is a regular file to the command, so it writes as to a file, not a line at a time):
// 'blob' keeps it as a Blob made of pieces of a few megabytes (a long log's copy with the
// true wind is never one buffer in the worker); 'bytes' as one buffer (the tables the page
// draws from); 'thin' keeps its first line (the header) and every k-th line after it, k
// doubling whenever more than THIN lines are kept (a long log's rows, drawn).
const PIECE = 4 << 20;
const THIN = 4000;
class Sink {
  constructor(kind) {
    this.kind = kind;
    this.parts = [];
    this.piece = new Uint8Array(kind === 'blob' ? PIECE : 1 << 16);
    this.size = 0;
    this.total = 0;
    if (kind === 'thin') Object.assign(this, { line: [], kept: [], rows: [], row: -1, k: 1, header: null });
  }
  write(bytes) {
    this.total += bytes.length;
    if (this.kind === 'thin') return this.lines(bytes);
    let at = 0;
    while (at < bytes.length) {
      if (this.size === this.piece.length) {
        if (this.kind === 'blob') {
          this.parts.push(new Blob([this.piece]));  // a copy: the piece is written again
        } else {
          const grown = new Uint8Array(this.piece.length * 2);
          grown.set(this.piece);
          this.piece = grown;
        }
        if (this.kind === 'blob') this.size = 0;
      }
      const n = Math.min(bytes.length - at, this.piece.length - this.size);
      this.piece.set(bytes.subarray(at, at + n), this.size);
      this.size += n;
      at += n;
    }
  }
  lines(bytes) {
    // Only the lines kept are copied: whether the next is, is known before it starts.
    let from = 0;
    for (let i = bytes.indexOf(10); ; i = bytes.indexOf(10, i + 1)) {
      const end = i < 0 ? bytes.length : i + 1;
      if (this.keeping()) this.line.push(bytes.slice(from, end));
      else if (end > from) this.line.push(null);
      if (i < 0) break;
      from = end;
      this.endLine();
    }
  }
  keeping() {
    return this.header === null || (this.row + 1) % this.k === 0;
  }
  endLine() {
    const parts = this.line.filter((x) => x !== null);
    this.line = [];
    if (this.header === null) {
      // A comment or a blank line before the header.
      if (parts.length === 0 || [35, 10, 13].includes(parts[0][0])) return;
      this.header = parts;
      return;
    }
    ++this.row;
    if (this.row % this.k !== 0) return;
    this.kept.push(parts);
    this.rows.push(this.row);
    if (this.kept.length > THIN) {
      this.k *= 2;
      const keep = this.rows.map((r, i) => (r % this.k === 0 ? i : -1)).filter((i) => i >= 0);
      this.kept = keep.map((i) => this.kept[i]);
      this.rows = keep.map((i) => this.rows[i]);
    }
  }
  // What was caught: a Blob, or bytes (with, thinned, the numbers of the rows kept).
  result() {
    if (this.kind === 'blob') return new Blob([...this.parts, this.piece.subarray(0, this.size)]);
    if (this.kind === 'bytes') return this.piece.slice(0, this.size);
    if (this.line.length) this.endLine();
    const all = [...(this.header || []), ...this.kept.flat()];
    const out = new Uint8Array(all.reduce((n, x) => n + x.length, 0));
    let at = 0;
    for (const x of all) { out.set(x, at); at += x.length; }
    return out;
  }
}

// What a run says on standard error, kept bounded: its first HEAD bytes and its last TAIL
// lines, with how many lines between were left out (a log of a million bad lines says so a
// million times).
const HEAD = 256 << 10, TAIL = 64;
class Said {
  constructor() {
    this.head = new Uint8Array(HEAD);
    this.size = 0;
    this.tail = [];
    this.line = [];
    this.dropped = 0;
  }
  push(byte) {
    if (this.size < HEAD) {
      this.head[this.size++] = byte;
      return;
    }
    if (byte !== 10) {
      if (this.line.length < 4096) this.line.push(byte);
      return;
    }
    this.tail.push(this.line);
    this.line = [];
    if (this.tail.length > TAIL) {
      this.tail.shift();
      ++this.dropped;
    }
  }
  text() {
    const decode = (b) => new TextDecoder().decode(b);
    let text = decode(this.head.subarray(0, this.size));
    if (this.dropped) text += `… ${this.dropped} more lines of messages, not kept here\n`;
    for (const l of this.tail) text += decode(Uint8Array.from(l)) + '\n';
    if (this.line.length) text += decode(Uint8Array.from(this.line));
    return text;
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

// The logs read a block of BLOCK bytes at a time (File.slice, FileReaderSync), the
// command's reads of 64 KB served from it: one call into the browser for every 16 reads.
// Only the block being read is held. A block read is handed to the page (transferred, not
// copied) once it is done with, for the page's thread to collect: this thread is inside
// the command until the run ends, and its collector, left to itself, lets some 100 MB of
// read blocks pile up before it frees them, in each of the workers reading side by side.
const BLOCK = 1 << 20;
function readInBlocks(WORKERFS) {
  WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const node = stream.node;
    const size = node.size;
    if (position >= size) return 0;
    let block = node.qwBlock;
    if (!block || position < block.start || position >= block.start + block.bytes.length) {
      const end = Math.min(size, position + BLOCK);
      if (block) postMessage({ spent: true }, [block.bytes.buffer]);
      block = node.qwBlock = { start: position,
        bytes: new Uint8Array(new FileReaderSync().readAsArrayBuffer(node.contents.slice(position, end))) };
    }
    const from = position - block.start;
    const n = Math.min(length, block.bytes.length - from);
    buffer.set(block.bytes.subarray(from, from + n), offset);
    return n;
  };
}

// Runs the command once, in the logs' folder: its arguments (the logs by their names), the
// logs, and the calibration file's text (written as /boat.toml) or null. Resolves to its exit status and
// what it wrote.
async function run(args, files, calibration, kind) {
  const err = new Said();
  const program = await createWindspeed({
    noInitialRun: true,
    stdin: () => null,
    stderr: (byte) => err.push(byte & 0xff),
  });
  const FS = program.FS;
  // Standard output: a regular file to the command (so it writes in large pieces), whose
  // writes go to the sink instead of the program's memory.
  FS.close(FS.streams[1]);
  const stdout = FS.open('/stdout', 'w');
  if (stdout.fd !== 1) throw new Error('standard output could not be caught');
  const sink = new Sink(kind);
  stdout.stream_ops = Object.assign({}, stdout.stream_ops, {
    write: (stream, buffer, offset, length) => {
      sink.write(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length));
      return length;
    },
  });
  readInBlocks(program.WORKERFS);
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
  const out = sink.result();
  return { status, out, rows: sink.rows, every: sink.k, err: err.text() };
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
// kind}], files, calibration} to run the command once for each, in turn, with progress
// (kind: what of its output is kept, a Sink's kind).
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
        results[name] = await run(args, request.files, request.calibration, request.runs[i].kind || 'bytes');
      } finally {
        reading = null;
      }
      results[name].seconds = (performance.now() - began) / 1000;
      if (results[name].status === 2) break;  // the command refused: said why
    }
    const buffers = Object.values(results).filter((r) => !(r.out instanceof Blob)).map((r) => r.out.buffer);
    postMessage({ id: request.id, progress: 1, results }, buffers);
  } catch (e) {
    postMessage({ id: request.id, error: String(e && e.message ? e.message : e) });
  }
};
