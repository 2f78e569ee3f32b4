// The page's worker (worker.js and the worker-*.js it loads, as the page's
// folder has them) run in Node over the core, with Files made here: a call
// that fails rejects with the core's message and its details, whichever
// call it is; a new choice ends an open under way at once and leaves the
// archive open before; a core that does not start says so, and every call
// fails with its reason.
//   node tests/web/core-worker.test.cjs PAGE_FOLDER KELVANDOR_CLI
'use strict';

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const vm = require('vm');
const { coreTestSetting } = require('./harness/core.cjs');
const { archiveOf, archiveOfNames } = require('./harness/fixtures.cjs');

const { pageFolder, cli, demo, scratch, japanese } = coreTestSetting(__filename);
const coreFactory = require(path.resolve(pageFolder, 'kelvandor-core.js'));

// A File over bytes; its stream (what the worker reads past the first
// megabyte of an index) never answers when stalls is set.
function fileOf(name, bytes, { stalls = false } = {}) {
  return {
    name,
    size: bytes.length,
    slice: (start = 0, end = bytes.length) => ({
      bytes: bytes.subarray(start, end),
      stream: () => ({
        getReader: () => ({
          read: stalls ? () => new Promise(() => {}) : async (view) => {
            const part = bytes.subarray(start, Math.min(end, start + view.length));
            view.set(part);
            start += part.length;
            return part.length === 0 ? { done: true, value: view.subarray(0, 0) } : { done: false, value: view.subarray(0, part.length) };
          },
          cancel: async () => {},
        }),
      }),
    }),
  };
}

// The worker in a context of its own, as a browser runs it: started
// answers once the core has started or failed ({ started } or { failed }),
// call(name, ...args) resolves to the worker's answer ({ result } or
// { error, details }).
function startWorker(factory = coreFactory) {
  const context = vm.createContext({ console, setTimeout, clearTimeout, AbortController, DOMException });
  context.self = context;
  const waiting = new Map();
  let started;
  const startedAnswer = new Promise((resolve) => { started = resolve; });
  context.postMessage = (message) => {
    if (message.started || message.failed !== undefined)
      started(message);
    else if (message.progress === undefined)
      waiting.get(message.id)(message);
  };
  context.importScripts = (...names) => {
    for (const name of names) {
      if (name === 'kelvandor-core.js')
        context.KelvandorCore = factory;
      else
        vm.runInContext(fs.readFileSync(path.join(pageFolder, name), 'utf8'), context, { filename: name });
    }
  };
  context.FileReaderSync = class {
    readAsArrayBuffer(slice) {
      return slice.bytes.buffer.slice(slice.bytes.byteOffset, slice.bytes.byteOffset + slice.bytes.length);
    }
  };
  vm.runInContext(fs.readFileSync(path.join(pageFolder, 'worker.js'), 'utf8'), context, { filename: 'worker.js' });
  let next = 1;
  return {
    started: startedAnswer,
    call(name, ...args) {
      const id = next++;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        context.onmessage({ data: { id, call: name, args } });
      });
    },
  };
}

const listedCount = (file) =>
  spawnSync(cli, ['list', file], { encoding: 'utf8', env: japanese, maxBuffer: 1 << 28 }).stdout.split('\n').length - 1;
const demoFile = () => fileOf('demo.dat', fs.readFileSync(demo));

test('every failure comes back one way: the core\'s message, with its details', async (t) => {
  const worker = startWorker();
  assert.deepStrictEqual({ ...await worker.started }, { started: true });
  assert.strictEqual((await worker.call('open', demoFile())).result.count, listedCount(demo));
  const sprite = Buffer.from([17, 0, 1, 2, 3]);
  const garbled = archiveOf([{ name: 'garbled.ypf', bytes: sprite }]);
  fs.writeFileSync(path.join(scratch, 'garbled.dat'), garbled);
  // What the command line says of the same, the files named as the page
  // names them.
  const infoOf = (file, ...args) => {
    const run = spawnSync(cli, ['info', file, ...args], { encoding: 'utf8', env: japanese });
    return { ...run, stderr: run.stderr.replaceAll(`"${file}"`, `"${path.basename(file)}"`) };
  };
  const pastTheEnd = infoOf(demo, '--index', '9999').stderr.trim();
  const info = infoOf(path.join(scratch, 'garbled.dat'), '--index', '0');
  const cases = [
    // A call of the core that fails, answered { error } by the core.
    ['a member past the archive\'s end', 'portalText', [9999], { error: pastTheEnd }],
    // One that the worker reshapes on success.
    ['bytes of no such member', 'memberBytes', [9999, 0, 1], { error: pastTheEnd }],
    // A call no one made.
    ['no such call', 'frobnicate', [], { error: 'no call named frobnicate' }],
    // An unknown code page: the archive keeps its own.
    ['no such code page', 'setEncoding', ['klingon'], { error: 'unknown encoding klingon', details: { current: 'euc-kr' } }],
  ];
  for (const [desc, call, args, expected] of cases) {
    await t.test(desc, async () => {
      const answer = await worker.call(call, ...args);
      assert.strictEqual(answer.error, expected.error);
      if (expected.details)
        assert.deepStrictEqual({ ...answer.details }, expected.details);
    });
  }
  await t.test('a sprite that fails: its message, and its name to show it under', async () => {
    const archive = fileOf('garbled.dat', garbled);
    assert.strictEqual((await worker.call('open', archive)).result.count, 1);
    const answer = await worker.call('spriteOpenMember', 0);
    assert.notStrictEqual(info.status, 0);
    assert.strictEqual(answer.error, info.stderr.trim());
    assert.deepStrictEqual({ ...answer.details }, { name: 'garbled.ypf' });
  });
});

test('a new choice ends an open under way at once; the archive open before stays', async () => {
  const worker = startWorker();
  await worker.started;
  assert.strictEqual((await worker.call('open', demoFile())).result.count, listedCount(demo));
  const big = archiveOfNames(Array.from({ length: 40000 }, (_, i) => Buffer.from(`m${i}.bin`)));
  // Its stream never answers: only the cancel can end this open (its
  // read's time-out is half a minute away).
  const opening = worker.call('open', fileOf('big.dat', big, { stalls: true }));
  // The file chosen next is told apart at once, though the open waits.
  assert.strictEqual((await worker.call('fileKind', 'next.dat')).result, 'other');
  await worker.call('cancelOpen');
  const answer = await opening;
  assert.deepStrictEqual({ ...answer.result }, { cancelled: true, name: 'big.dat' });
  assert.strictEqual((await worker.call('memberCount')).result, listedCount(demo));
  assert.strictEqual((await worker.call('memberKind', 0)).error, undefined);
});

test('a core that does not start: the page is told, and every call fails with the reason', async () => {
  const worker = startWorker(() => Promise.reject(new WebAssembly.CompileError('expected magic word 00 61 73 6d')));
  const reason = 'expected magic word 00 61 73 6d';
  assert.deepStrictEqual({ ...await worker.started }, { failed: reason });
  for (const [call, args] of [['open', [demoFile()]], ['fileKind', ['a.dat']], ['memberCount', []]])
    assert.strictEqual((await worker.call(call, ...args)).error, reason, call);
});
