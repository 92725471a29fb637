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

// Runs the command once, in the logs' folder: its arguments (the logs by their names), the
// logs, and the calibration file's text (written as /boat.toml) or null. Resolves to its exit status and
// what it wrote.
async function run(args, files, calibration) {
  const out = new Bytes();
  const err = new Bytes();
  const program = await createWindspeed({
    noInitialRun: true,
    stdin: () => null,
    stdout: (byte) => out.push(byte & 0xff),
    stderr: (byte) => err.push(byte & 0xff),
  });
  program.FS.mkdir('/in');
  program.FS.mount(program.WORKERFS, { files }, '/in');
  program.FS.chdir('/in');  // the notes name a log as it was dropped
  if (calibration !== null) program.FS.writeFile('/boat.toml', calibration);
  let status;
  try {
    status = program.callMain(args);
  } catch (e) {
    if (e && typeof e.status === 'number') status = e.status;
    else throw e;
  }
  return { status, out: out.bytes(), err: new TextDecoder().decode(err.bytes()) };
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

// A request: {id, sniff: File} for what kind of log it is; or {id, runs: [{name, args}],
// files, calibration} to run the command once for each, in turn, with progress.
onmessage = async (event) => {
  const request = event.data;
  try {
    if (request.sniff) {
      postMessage({ id: request.id, nmea: await looksLikeNmea(request.sniff) });
      return;
    }
    const results = {};
    for (let i = 0; i < request.runs.length; ++i) {
      const { name, args } = request.runs[i];
      postMessage({ id: request.id, progress: i / request.runs.length, step: name });
      results[name] = await run(args, request.files, request.calibration);
      if (results[name].status === 2) break;  // the command refused: said why
    }
    const buffers = Object.values(results).map((r) => r.out.buffer);
    postMessage({ id: request.id, progress: 1, results }, buffers);
  } catch (e) {
    postMessage({ id: request.id, error: String(e && e.message ? e.message : e) });
  }
};
