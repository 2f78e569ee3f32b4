// The page's core against the command line: every row of the list and every
// damaged archive's message as kelvandor-cli gives them.
//   node web/tests/list.test.js PAGE_FOLDER KELVANDOR_CLI
'use strict';

const assert = require('assert');
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const { loadCore, openArchive } = require('./core.js');
const { archiveOfNames } = require('./fixtures.js');

const [pageFolder, cli] = process.argv.slice(2);
if (!pageFolder || !cli) {
  console.error('usage: node list.test.js PAGE_FOLDER KELVANDOR_CLI');
  process.exit(2);
}
const demo = path.join(__dirname, '..', '..', 'examples', 'demo.dat');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvandor-web-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

function write(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The page shows the core's texts as written, in Japanese; so does the
// command line in a Japanese locale.
const japanese = { ...process.env, LC_ALL: 'ja_JP.UTF-8', LANGUAGE: '' };

function listed(file) {
  return execFileSync(cli, ['list', file], { encoding: 'utf8', maxBuffer: 1 << 30, env: japanese,
                                             stdio: ['ignore', 'pipe', 'pipe'] });
}

let core;
test.before(async () => {
  core = await loadCore(pageFolder);
});

test('every row as list writes it', async (t) => {
  const names = write('names.dat', archiveOfNames([
    [0xbd, 0xbd, 0xb6, 0xf3, 0xc0, 0xd3], // Hangul in EUC-KR
    [0x81, 0x41], // CP949's extra Hangul, which strict EUC-KR lacks
    [0xb0], // a lead byte alone
    [0xb0, 0x41, 0x80, 0xff],
    [0x61, 0x09, 0x62, 0x0a], // controls, which list quotes
    [0x64, 0x69, 0x72, 0x5c, 0xc7, 0xd1, 0x2e, 0x79, 0x70, 0x66], // a folder
  ]));
  for (const file of [demo, names]) {
    await t.test(path.basename(file), async () => {
      const { archive, error } = await openArchive(core, file);
      assert.strictEqual(error, '');
      const expected = listed(file);
      assert.strictEqual(archive.count(), expected.split('\n').length - 1);
      assert.strictEqual(archive.rows(0, archive.count()), expected);
      // Row by row, as the page's list asks when it scrolls.
      const lines = expected.split('\n');
      for (let i = 0; i < archive.count(); ++i) {
        const [name, offset, size] = lines[i].split('\t');
        assert.deepStrictEqual([archive.name(i), String(archive.offset(i)), String(archive.size(i))],
                               [name, offset, size]);
      }
      archive.delete();
    });
  }
});

test('a damaged archive gives the message list gives, and the next one opens', async (t) => {
  const whole = fs.readFileSync(demo);
  const huge = Buffer.from(whole);
  huge.writeInt32LE(0x7fffffff, 0);
  const cases = [
    ['empty', Buffer.alloc(0)],
    ['count cut short', whole.subarray(0, 3)],
    ['index cut short', whole.subarray(0, 40)],
    ['negative count', Buffer.from([0xff, 0xff, 0xff, 0xff])],
    ['count past the end', huge],
  ];
  for (const [desc, bytes] of cases) {
    await t.test(desc, async () => {
      const file = write(`${desc.replace(/ /g, '-')}.dat`, bytes);
      const run = spawnSync(cli, ['list', file], { encoding: 'utf8', env: japanese });
      assert.notStrictEqual(run.status, 0, 'the command line reads it');
      const { archive, error } = await openArchive(core, file);
      // The command line names the file in full, the page by its name.
      assert.strictEqual(error, run.stderr.trim().replaceAll(`"${file}"`, `"${path.basename(file)}"`));
      assert.strictEqual(archive.count(), 0);
      archive.delete();
      const next = await openArchive(core, demo);
      assert.strictEqual(next.error, '');
      assert.strictEqual(next.archive.rows(0, next.archive.count()), listed(demo));
      next.archive.delete();
    });
  }
});

test('an index read in pieces: its first rows early, as the list will show them, unless filtered or sorted', async (t) => {
  const file = write('pieces.dat', archiveOfNames(Array.from({ length: 3000 }, (_, i) => Buffer.from(`m${i % 7}_${i}.bin`))));
  const bytes = fs.readFileSync(file);
  const lines = listed(file).split('\n').slice(0, -1);
  // Shown rows' lines: the member, 1 for a clean name, then list's line.
  const shown = (members) => members.map((m) => `${m}\t1\t${lines[m]}\n`).join('');
  const units = (text) => [...text].map((c) => c.charCodeAt(0));

  // Feeds the file a piece of piece bytes at a time; what firstRows(40)
  // gave after each.
  function feed(archive, piece) {
    const early = [];
    let wanted = archive.beginOpen('pieces.dat', bytes.length);
    for (let at = 0; wanted > 0; at += piece) {
      const part = bytes.subarray(at, at + piece);
      archive.indexRoom(part.length).set(part);
      wanted = archive.takeIndex(part.length);
      early.push(archive.firstRows(40));
    }
    return { early, error: archive.endOpen() };
  }

  await t.test('archive order', () => {
    const archive = new core.Archive();
    const { early, error } = feed(archive, 36 * 20);
    assert.strictEqual(error, '');
    // Not before 40 members are whole (each needs the entry after it), once
    // they are, and not once the whole index is in.
    const first = early.findIndex((answer) => answer !== null);
    assert.strictEqual(first, 2);
    assert.deepStrictEqual(early[first], { rows: shown([...Array(40).keys()]), shown: 3000, status: '3000 個のファイル' });
    assert.strictEqual(early[early.length - 1], null);
    assert.strictEqual(archive.shownRows(0, 40), early[first].rows);
    assert.strictEqual(archive.status([]), early[first].status);
    archive.delete();
  });

  for (const [desc, change, members] of [
    ['filtered', (a) => a.setFilter(units('m3_*')), [...Array(3000).keys()].filter((m) => m % 7 === 3)],
    ['sorted by size, descending', (a) => a.sort(2, false), [...Array(3000).keys()]],
  ]) {
    await t.test(desc, () => {
      const archive = new core.Archive();
      change(archive);
      const { early, error } = feed(archive, 36 * 20);
      assert.strictEqual(error, '');
      assert.deepStrictEqual(early.filter((answer) => answer !== null), []);
      assert.strictEqual(archive.shownRows(0, 40), shown(members.slice(0, 40)));
      archive.delete();
    });
  }

  // The pieces a browser hands over may be of any size.
  for (const piece of [1, 35, 37, 4096]) {
    await t.test(`pieces of ${piece} bytes`, async () => {
      const { archive, error } = await openArchive(core, file, { piece });
      assert.strictEqual(error, '');
      assert.strictEqual(archive.rows(0, archive.count()), listed(file));
      archive.delete();
    });
  }
});
