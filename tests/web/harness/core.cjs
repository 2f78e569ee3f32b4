// Loads the core built for the page into Node and lets it read files on
// disk the way the page's worker lets it read the File the user chose: a
// slice at a time, never the whole file.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { feedIndex, IndexPiece } = require('../../../web/index-feed.js');

// The page's core (kelvandor-core.js) from the page's folder, or another
// module built beside it (the benchmarks' own, in build-web/bench).
async function loadCore(folder, module = 'kelvandor-core.js') {
  const factory = require(path.resolve(folder, module));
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

// next() for feedIndex over a file on disk, as the worker's over a File's
// stream: pieces of at most piece bytes (a browser chooses its own).
function diskPieces(file, piece = IndexPiece) {
  const fd = fs.openSync(file, 'r');
  let position = 0;
  return {
    async next() {
      const bytes = new Uint8Array(piece);
      const n = fs.readSync(fd, bytes, 0, bytes.length, position);
      position += n;
      return bytes.subarray(0, n);
    },
    close() {
      fs.closeSync(fd);
    },
  };
}

// Opens file under its own name, as the worker does (into archive, or a new
// Archive); resolves to the archive and the core's message ('' when it
// loaded). A failed open leaves the archive as it was, its file too.
async function openArchive(core, file, { archive = new core.Archive(), piece } = {}) {
  const name = path.basename(file);
  const pieces = diskPieces(file, piece);
  let answer;
  try {
    answer = await feedIndex(archive, name, fs.statSync(file).size, pieces.next);
  } finally {
    pieces.close();
  }
  if (answer.error !== undefined)
    return { archive, error: answer.error };
  core.kelvandorFiles.clear();
  core.kelvandorFiles.set(name, fileSource(file));
  return { archive, error: '' };
}

// What a test of the core against the command line starts from, run as
//   node tests/web/core-NAME.test.cjs PAGE_FOLDER KELVANDOR_CLI
// those two, the demo archive, a scratch folder removed at exit, and the
// environment in which the command line speaks Japanese, as the page shows
// the core's texts.
function coreTestSetting(script) {
  const [pageFolder, cli] = process.argv.slice(2);
  if (!pageFolder || !cli) {
    console.error(`usage: node ${path.basename(script)} PAGE_FOLDER KELVANDOR_CLI`);
    process.exit(2);
  }
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `kelvandor-${path.basename(script, '.test.cjs')}-`));
  process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
  return {
    pageFolder,
    cli,
    scratch,
    demo: path.join(__dirname, '..', '..', '..', 'examples', 'demo.dat'),
    japanese: { ...process.env, LC_ALL: 'ja_JP.UTF-8', LANGUAGE: '' },
  };
}

module.exports = { loadCore, openArchive, fileSource, coreTestSetting };
