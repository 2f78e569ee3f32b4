// The page's worker: it holds the core (WebAssembly) and the file the user
// chose, which the core reads a slice at a time through FileReaderSync, so
// the archive is never read into memory whole. Every answer comes from the
// core; the worker only carries questions and rows.
'use strict';

importScripts('kelvandor-core.js');

const ready = KelvandorCore().then((core) => {
  core.kelvandorFiles = new Map();
  return { core, archive: new core.Archive() };
});

const reader = new FileReaderSync();

function sourceOf(file) {
  return {
    size: file.size,
    read: (position, count) => new Uint8Array(reader.readAsArrayBuffer(file.slice(position, position + count))),
  };
}

self.onmessage = async (event) => {
  const { core, archive } = await ready;
  const message = event.data;
  if (message.kind === 'open') {
    // One archive at a time: the name is the key the core opens it by.
    core.kelvandorFiles.clear();
    core.kelvandorFiles.set(message.file.name, sourceOf(message.file));
    const error = archive.open(message.file.name);
    self.postMessage({ kind: 'opened', name: message.file.name, error, count: archive.count() });
  } else if (message.kind === 'rows') {
    self.postMessage({ kind: 'rows', first: message.first, text: archive.rows(message.first, message.count) });
  }
};
