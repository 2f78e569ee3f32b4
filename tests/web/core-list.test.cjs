// The page's core against the command line: the rows of an archive read in
// pieces, as the page's worker hands the index over, and every damaged
// archive's message as kelvandor-cli gives them. (A member's line itself is
// one function of the core, tested there: AppendMemberLine.)
//   node tests/web/core-list.test.cjs PAGE_FOLDER KELVANDOR_CLI
'use strict';

const assert = require('assert');
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const { coreTestSetting, loadCore, openArchive } = require('./harness/core.cjs');
const { archiveOfNames } = require('./harness/fixtures.cjs');

const { pageFolder, cli, demo, scratch, japanese } = coreTestSetting(__filename);

function write(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}

function listed(file) {
  return execFileSync(cli, ['list', file], { encoding: 'utf8', maxBuffer: 1 << 30, env: japanese,
                                             stdio: ['ignore', 'pipe', 'pipe'] });
}

let core;
test.before(async () => {
  core = await loadCore(pageFolder);
});

// Every row of the archive in archive order as the page's list gets them,
// each as `list` writes it: the shown rows' lines without the member's
// index and cleanness before it.
function rows(archive) {
  return archive.shownRows(0, archive.shownCount()).replace(/^\d+\t[01]\t/gm, '');
}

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
      assert.strictEqual(error, run.stderr.trim());
      assert.strictEqual(archive.count(), 0);
      archive.delete();
      const next = await openArchive(core, demo);
      assert.strictEqual(next.error, '');
      assert.strictEqual(rows(next.archive), listed(demo));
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
    ['sorted by size, descending', (a) => { a.clickHeader(2); a.clickHeader(2); }, [...Array(3000).keys()]],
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
      assert.strictEqual(rows(archive), listed(file));
      archive.delete();
    });
  }
});
