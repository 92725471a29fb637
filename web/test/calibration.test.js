// The page's command (both WebAssembly builds, run as the page's worker runs them) against
// the native windspeed command on every calibration file of the fuzz corpus and a few
// hostile ones: for each, `--calibration FILE` on a small log, the exit status, standard
// output and standard error byte for byte the native command's, and the module never
// aborting or throwing (a build without exception support has no way to catch one: a
// parser's error must come back as a result, as a message naming the file and line).
//   QW_PAGE=folder WINDSPEED=command node --test web/test/
'use strict';
const { test } = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const BUILD = path.join(process.env.QW_PAGE || '.', '..');
const WINDSPEED = process.env.WINDSPEED;
const ROOT = path.join(__dirname, '..', '..');
const CORPUS = path.join(ROOT, 'fuzz', 'calibration_corpus');
const LOG = fs.readFileSync(path.join(ROOT, 'tests', 'windspeed', 'fixtures', 'sailing.nmea'));

// Files no corpus entry has in this form: each a way a calibration file goes wrong.
const bom = '\xEF\xBB\xBF';
const HOSTILE = {
  'a hash in a quoted value, then a byte outside ASCII': "[wind]\nangle_offset = '#'\xBF\n",
  'a hash in a double-quoted key, then a byte outside ASCII': '"#"\xC2\xBF = 1\n',
  'a byte order mark, then a syntax error': bom + '[wind]\nangle_offset = = 1\n',
  'two byte order marks': bom + bom + '[wind]\nangle_offset = 1\n',
  'the upwash as an array of tables': '[[upwash]]\nspeeds = [6]\nangles = [30]\ntable = [[1]]\n',
  'the upwash as a number': 'upwash = 3\n',
  'a table with a string in a row': '[upwash]\nspeeds = [6, 12]\nangles = [30]\ntable = [[1], ["x"]]\n',
  'a table nested a level too deep': '[upwash]\nspeeds = [6]\nangles = [30]\ntable = [[[1]]]\n',
  'an unterminated string': '[wind]\nangle_offset = "1.5\n',
  'an unterminated multi-line string': "[wind]\nnote = '''\nangle_offset = 1\n",
  'an integer beyond 64 bits': '[wind]\nangle_offset = 99999999999999999999999\n',
  'a float beyond a double': '[wind]\nspeed_factor = 1e400\n',
  'a NUL byte inside a line': '[wind]\nangle_\0offset = 1\n',
  'a NUL byte inside a string': '[wind]\n"a\0b" = 1\n',
  'only NUL bytes': '\0'.repeat(4096),
  'larger than a calibration file is': '# padding\n'.repeat(110000),
};

function cases() {
  const list = fs.readdirSync(CORPUS).sort()
    .map((name) => ({ name: `corpus ${name}`, bytes: fs.readFileSync(path.join(CORPUS, name)) }));
  for (const [name, text] of Object.entries(HOSTILE)) {
    list.push({ name, bytes: Buffer.from(text, 'latin1') });
  }
  return list;
}

// The same arguments in both, as the page gives them for an NMEA log: the calibration and
// the log by their names, in the folder that holds them (the messages name the files as
// given).
const ARGS = ['--nmea', '--max-age', '5', '--calibration', 'boat.toml', 'log.nmea'];

function native(folder) {
  const run = spawnSync(WINDSPEED, ARGS, { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
  assert.strictEqual(run.error, undefined);
  assert.strictEqual(run.signal, null, 'the native command was killed');
  return { status: run.status, out: run.stdout, err: run.stderr };
}

// One run of a fresh module, as the page's worker makes it (web/worker.js): standard output
// a regular file to the command, its writes caught; standard error caught byte for byte.
// Under node the module takes the process for its own: it adds handlers for uncaught
// exceptions and sets the process's exit code when main ends; both are put back.
async function wasm(create, bytes, where) {
  const events = ['uncaughtException', 'unhandledRejection'];
  const before = events.map((e) => process.listeners(e));
  const exitCode = process.exitCode;
  try {
    return await runModule(create, bytes, where);
  } finally {
    process.exitCode = exitCode;
    events.forEach((e, i) => {
      for (const f of process.listeners(e)) if (!before[i].includes(f)) process.removeListener(e, f);
    });
  }
}

async function runModule(create, bytes, where) {
  const err = [];
  const aborted = [];
  const program = await create({
    noInitialRun: true,
    stdin: () => null,
    stderr: (byte) => err.push(byte & 0xff),
    onAbort: (what) => aborted.push(String(what)),
  });
  const FS = program.FS;
  FS.close(FS.streams[1]);
  const stdout = FS.open('/stdout', 'w');
  assert.strictEqual(stdout.fd, 1, 'standard output could not be caught');
  const out = [];
  stdout.stream_ops = Object.assign({}, stdout.stream_ops, {
    write: (stream, buffer, offset, length) => {
      out.push(Buffer.from(buffer.subarray(offset, offset + length)));
      return length;
    },
  });
  FS.mkdir('/in');
  FS.writeFile('/in/boat.toml', bytes);
  FS.writeFile('/in/log.nmea', LOG);
  FS.chdir('/in');
  let status;
  try {
    status = program.callMain(ARGS);
  } catch (e) {
    // exit() ends main by throwing the runtime's ExitStatus; anything else escaped the
    // command (an abort, a C++ exception with nothing to catch it).
    if (e && e.name === 'ExitStatus' && typeof e.status === 'number') status = e.status;
    else assert.fail(`${where}: the module threw ${e && e.stack ? e.stack : String(e)}`);
  }
  assert.deepStrictEqual(aborted, [], `${where}: the module aborted`);
  return { status, out: Buffer.concat(out), err: Buffer.from(err) };
}

const shown = (b) => JSON.stringify(b.toString('latin1'));

test('every calibration file gives the native command\'s status, output and messages in both WebAssembly builds', async () => {
  assert.ok(WINDSPEED, 'WINDSPEED names the native command');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qw-calibration-'));
  try {
    fs.writeFileSync(path.join(folder, 'log.nmea'), LOG);
    const builds = {};
    for (const engine of ['simd128', 'scalar']) {
      builds[engine] = require(path.join(BUILD, `windspeed-${engine}.js`));
    }
    const all = cases();
    const statuses = new Set();
    for (const { name, bytes } of all) {
      fs.writeFileSync(path.join(folder, 'boat.toml'), bytes);
      const want = native(folder);
      statuses.add(want.status);
      for (const [engine, create] of Object.entries(builds)) {
        const where = `${engine}, ${name}`;
        const got = await wasm(create, bytes, where);
        assert.strictEqual(got.status, want.status, `${where}: exit status (stderr ${shown(got.err)})`);
        assert.strictEqual(shown(got.err), shown(want.err), `${where}: standard error`);
        assert.strictEqual(shown(got.out), shown(want.out), `${where}: standard output`);
      }
    }
    // The corpus and the hostile files between them both read a calibration and refuse one:
    // a run where every file is refused (or none) would compare nothing of the other path.
    assert.ok(statuses.has(0) && statuses.size > 1, `exit statuses ${[...statuses]}`);
    assert.ok(all.length > Object.keys(HOSTILE).length, 'the corpus is read');
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
