// The page's worker: it holds the core (WebAssembly) and the file the user
// chose, which the core reads a slice at a time through FileReaderSync, so
// the archive is never read into memory whole. Every answer comes from the
// core; the worker only carries questions and answers.
//
// The page calls functions by name (rpc.js); each area of the page adds its
// own to `calls` in a worker-*.js file of its own. A call gets the worker's
// state ({ core, archive }) first, then the page's arguments; what it throws
// goes back to the page as the call's error. state.progress(value) sends
// the page something of the running call's before its answer. A call in
// `atOnce` is answered as soon as it comes, ahead of those waiting their
// turn: it must read no archive.
//
// One way to fail: a call answers { error: message } (as the core's
// bindings do, AnswerOrError.h) or throws; the page's call then rejects
// with the message, and with whatever else the answer carries as its
// details.
'use strict';

importScripts('kelvandor-core.js');

const calls = Object.create(null);
const atOnce = Object.create(null);

// A call's answer that says it failed.
const isFailure = (result) => result !== null && typeof result === 'object' && typeof result.error === 'string';
const messageOf = (error) => (typeof error?.message === 'string' ? error.message : String(error));

// Why the core did not start; every call then fails with it. The page is
// told either way ({ started } or { failed }), at once.
let startFailure = '';
const ready = Promise.resolve().then(() => KelvandorCore()).then((core) => {
  core.kelvandorFiles = new Map();
  self.postMessage({ started: true });
  return { core, archive: new core.Archive() };
}, (error) => {
  startFailure = messageOf(error) || 'WebAssembly';
  self.postMessage({ failed: startFailure });
  return null;
});

const reader = new FileReaderSync();

// A File the core reads through src/platform/WebFiles.cpp, for members'
// bytes (the index comes in through index-feed.js): a slice at a time. Each slice the
// browser hands over costs milliseconds of its own, so small reads are
// served from a window of 2 MB read ahead (members saved one after another
// take a slice a window, not one each); larger reads go straight through.
// Members known to be read next (the thumbnails to draw) can be read ahead
// together, without waiting for each, and those after them while the core
// draws (readAhead).
const ReadAhead = 2 << 20;
// Members this close together are read ahead in one read, the bytes
// between them with them.
const ReadAheadGap = 256 << 10;

// The spans of file to read for ranges ([offset, size] pairs, flat): those
// near each other in one, large members left out (they are read as they
// always are, when they are read).
function spansOf(ranges, fileSize) {
  const wanted = [];
  for (let k = 0; k + 1 < ranges.length; k += 2)
    if (ranges[k + 1] <= ReadAhead)
      wanted.push([ranges[k], Math.min(ranges[k] + ranges[k + 1], fileSize)]);
  wanted.sort((a, b) => a[0] - b[0]);
  const spans = [];
  for (const [start, end] of wanted) {
    const last = spans[spans.length - 1];
    if (last && start <= last[1] + ReadAheadGap && end - last[0] <= ReadAhead * 4)
      last[1] = Math.max(last[1], end);
    else
      spans.push([start, end]);
  }
  return spans;
}

function sourceOf(file) {
  let windowStart = 0;
  let window = new Uint8Array(0);
  // [{ start, end, bytes, done }]: read ahead by readAhead; bytes is null
  // while the read is under way (done settles when it ends) or when it
  // failed (the member is then read as any other, and fails as any other).
  let ahead = [];
  const slice = (position, count) => new Uint8Array(reader.readAsArrayBuffer(file.slice(position, position + count)));
  const readSpan = ([start, end]) => {
    const span = { start, end, bytes: null };
    span.done = file.slice(start, end).arrayBuffer().then((buffer) => { span.bytes = new Uint8Array(buffer); }, () => {});
    return span;
  };
  return {
    size: file.size,
    read(position, count) {
      const held = ahead.find(({ start, bytes }) => bytes && position >= start && position + count <= start + bytes.length);
      if (held)
        return held.bytes.subarray(position - held.start, position - held.start + count);
      if (count >= ReadAhead)
        return slice(position, count);
      if (position < windowStart || position + count > windowStart + window.length) {
        windowStart = position;
        window = slice(position, ReadAhead);
      }
      const at = position - windowStart;
      return window.subarray(at, Math.min(window.length, at + count));
    },
    // Reads the ranges given ([offset, size] pairs, flat) ahead, for the
    // reads that follow, and starts reading the later ones, not waited for.
    // What is read ahead or under way already is not read again; what
    // neither needs is let go.
    async readAhead(ranges, later = []) {
      const kept = new Set();
      const start = (list) => {
        const spans = new Set();
        const missing = [];
        for (let k = 0; k + 1 < list.length; k += 2) {
          const end = Math.min(list[k] + list[k + 1], file.size);
          const held = ahead.find((span) => list[k] >= span.start && end <= span.end);
          if (held) spans.add(held);
          else missing.push(list[k], list[k + 1]);
        }
        for (const wanted of spansOf(missing, file.size)) {
          const span = readSpan(wanted);
          ahead.push(span);
          spans.add(span);
        }
        spans.forEach((span) => kept.add(span));
        return [...spans];
      };
      const now = start(ranges);
      start(later);
      ahead = ahead.filter((span) => kept.has(span));
      await Promise.all(now.map((span) => span.done));
    },
  };
}

importScripts('index-feed.js', 'worker-list.js', 'worker-text.js', 'worker-sprite.js', 'worker-thumbnails.js',
              'worker-compare.js');

// Buffers in an answer (the answer itself, its values, and the values of
// the objects in an array answer, such as the thumbnails' cells) are moved
// to the page, not copied. The core's own memory never is.
function transferables(result, memory) {
  const found = [];
  const add = (value) => {
    if (value instanceof ArrayBuffer) found.push(value);
    else if (ArrayBuffer.isView(value)) found.push(value.buffer);
  };
  const values = (object) => {
    if (object && typeof object === 'object' && !ArrayBuffer.isView(object))
      Object.values(object).forEach(add);
  };
  add(result);
  values(result);
  if (Array.isArray(result))
    result.forEach(values);
  return [...new Set(found)].filter((buffer) => buffer !== memory);
}

// The answer of call id, run on the worker's state: the result, or its
// failure with the message and the details.
async function answer(id, state, run) {
  try {
    if (state === null)
      throw new Error(startFailure);
    const result = await run(state);
    if (isFailure(result)) {
      const { error, ...details } = result;
      self.postMessage({ id, error, details });
    } else {
      self.postMessage({ id, result }, transferables(result, state.core.HEAPU8.buffer));
    }
  } catch (error) {
    self.postMessage({ id, error: messageOf(error) });
  }
}

// Calls are answered one at a time, in the order the page made them: an
// open waits for the file's pieces, and no call may read the archive while
// its index is half read.
let turn = ready;

self.onmessage = (event) => {
  const { id, call, args } = event.data;
  if (call in atOnce) {
    ready.then((state) => answer(id, state, (s) => atOnce[call](s, ...args)));
    return;
  }
  turn = turn.then(async (state) => {
    await answer(id, state, (s) => {
      s.progress = (progress) => self.postMessage({ id, progress });
      if (!(call in calls))
        throw new Error(`no call named ${call}`);
      return calls[call](s, ...args);
    });
    return state;
  });
};
