// Loads the core built for the page into Node and lets it read files on
// disk the way the page's worker lets it read the File the user chose: a
// slice at a time, never the whole file.
'use strict';

const fs = require('fs');
const path = require('path');

async function loadCore(pageFolder) {
  const factory = require(path.resolve(pageFolder, 'kelvandor-core.js'));
  // The WebAssembly is inside the JavaScript file: nothing else to load.
  const core = await factory();
  core.kelvandorFiles = new Map();
  return core;
}

function fileSource(file) {
  const fd = fs.openSync(file, 'r');
  return {
    size: fs.fstatSync(fd).size,
    read(position, count) {
      const bytes = new Uint8Array(count);
      const n = fs.readSync(fd, bytes, 0, count, position);
      return bytes.subarray(0, n);
    },
  };
}

// Opens file under its own name, as the worker does; returns the archive
// and the core's message ('' when it loaded).
function openArchive(core, file) {
  const name = path.basename(file);
  core.kelvandorFiles.clear();
  core.kelvandorFiles.set(name, fileSource(file));
  const archive = new core.Archive();
  const error = archive.open(name);
  return { archive, error };
}

module.exports = { loadCore, openArchive, fileSource };
