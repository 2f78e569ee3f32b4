// The page's core against the command line: the rows of an archive read in
// pieces, as the page's worker hands the index over, every damaged
// archive's message as kelvandor-cli gives them (the archive open before
// staying as it was), and reads of the file that fail or never answer. (A member's line itself is
// one function of the core, tested there: AppendMemberLine.)
//   node tests/web/core-list.test.cjs PAGE_FOLDER KELVANDOR_CLI
'use strict';

const assert = require('assert');
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const { coreTestSetting, loadCore, openArchive } = require('./harness/core.cjs');
const { feedIndex, filePieces, IndexPiece } = require('../../web/index-feed.js');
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

test('a damaged archive gives the message list gives, and leaves the archive open before as it was', async (t) => {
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
  const units = (text) => [...text].map((c) => c.charCodeAt(0));
  for (const [desc, bytes] of cases) {
    await t.test(desc, async () => {
      const file = write(`${desc.replace(/ /g, '-')}.dat`, bytes);
      const run = spawnSync(cli, ['list', file], { encoding: 'utf8', env: japanese });
      assert.notStrictEqual(run.status, 0, 'the command line reads it');
      // The command line names the file in full, the page by its name.
      const message = run.stderr.trim().replaceAll(`"${file}"`, `"${path.basename(file)}"`);

      // Nothing open before: nothing after.
      const { archive, error } = await openArchive(core, file);
      assert.strictEqual(error, message);
      assert.strictEqual(archive.count(), 0);

      // The demo open, filtered and sorted: all of it stays, and its
      // members still read from its file.
      assert.strictEqual((await openArchive(core, demo, { archive })).error, '');
      archive.setFilter(units('*.ypf'));
      archive.clickHeader(2);
      const shown = archive.shownRows(0, archive.shownCount());
      const member = archive.memberAt(0);
      const bytesBefore = core.memberBytes(archive, member, 0, 64).bytes;
      assert.strictEqual((await openArchive(core, file, { archive })).error, message);
      assert.strictEqual(archive.count(), whole.readInt32LE(0) - 1);
      assert.strictEqual(archive.shownRows(0, archive.shownCount()), shown);
      assert.deepStrictEqual(core.memberBytes(archive, member, 0, 64).bytes, bytesBefore);
      archive.delete();

      const next = await openArchive(core, demo);
      assert.strictEqual(next.error, '');
      assert.strictEqual(rows(next.archive), listed(demo));
      next.archive.delete();
    });
  }
});

test('a read of the file that fails or never answers ends the open with the reason, the file closed', async (t) => {
  // An index longer than the first piece, so that the rest comes from the
  // file's stream.
  const big = archiveOfNames(Array.from({ length: 40000 }, (_, i) => Buffer.from(`m${i}.bin`)));
  assert.ok(big.length > IndexPiece + 36);
  // The worker reads the first piece with FileReaderSync, the rest from
  // the stream: here a File whose stream answers as the case says.
  global.FileReaderSync = class {
    readAsArrayBuffer(slice) {
      return slice.bytes.buffer.slice(slice.bytes.byteOffset, slice.bytes.byteOffset + slice.bytes.length);
    }
  };
  function fileWhoseStream(read) {
    const file = { name: 'stalls.dat', size: big.length, cancelled: false };
    file.slice = (start, end = big.length) => ({
      bytes: big.subarray(start, end),
      stream: () => ({ getReader: () => ({ read, cancel: async () => { file.cancelled = true; } }) }),
    });
    return file;
  }
  const cases = [
    ['never answers', () => new Promise(() => {}), 'ファイルを読み取れません。Operation timed out'],
    ['fails', () => Promise.reject(new TypeError('the file changed')), 'ファイルを読み取れません。I/O error'],
  ];
  for (const [desc, read, message] of cases) {
    await t.test(desc, async () => {
      const { archive } = await openArchive(core, demo);
      const file = fileWhoseStream(read);
      const pieces = filePieces(file, { timeoutMs: 50 });
      let answer;
      try {
        answer = await feedIndex(archive, file.name, file.size, pieces.next);
      } finally {
        pieces.close();
      }
      assert.deepStrictEqual(answer, { error: message });
      assert.ok(file.cancelled, 'the stream is closed');
      assert.strictEqual(rows(archive), listed(demo));
      archive.delete();
    });
  }

  await t.test('abandoned while a read waits', async () => {
    const { archive } = await openArchive(core, demo);
    const file = fileWhoseStream(() => new Promise(() => {}));
    const abandon = new AbortController();
    const pieces = filePieces(file, { signal: abandon.signal });
    // Abandoned once the stream's read has waited a while, long before
    // the read's own time-out.
    setTimeout(() => abandon.abort(), 50);
    await assert.rejects(feedIndex(archive, file.name, file.size, pieces.next), { name: 'AbortError' });
    pieces.close();
    assert.ok(file.cancelled, 'the stream is closed');
    assert.strictEqual(rows(archive), listed(demo));
    archive.delete();
  });
  delete global.FileReaderSync;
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
    return { early, error: archive.endOpen().error ?? '' };
  }

  await t.test('archive order', () => {
    const archive = new core.Archive();
    const { early, error } = feed(archive, 36 * 20);
    assert.strictEqual(error, '');
    // Not before 40 members are whole (each needs the entry after it), once
    // they are, and not once the whole index is in.
    const first = early.findIndex((answer) => answer !== null);
    assert.strictEqual(first, 2);
    assert.deepStrictEqual(early[first], { rows: shown([...Array(40).keys()]), shown: 3000, status: '3,000 個のファイル' });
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

// An index larger than the page's memory can hold is refused as soon as its
// count is read, before anything is allocated for it, with the count and
// the memory it needs; one that fits, on a file as large, is read on.
test('an archive past the page\'s memory says how many members it claims and what they need', async (t) => {
  const claims = (count) => {
    const file = write(`claims-${count}.dat`, Buffer.alloc(0));
    const header = Buffer.alloc(4);
    header.writeInt32LE(count, 0);
    fs.writeFileSync(file, header);
    fs.truncateSync(file, 4 + 36 * (count + 1)); // sparse: every entry zero
    return file;
  };
  for (const count of [40000000, 100000000]) {
    await t.test(`${count.toLocaleString('en-US')} members`, async () => {
      const file = claims(count);
      const before = await openArchive(core, demo);
      const { archive, error } = await openArchive(core, file, { archive: before.archive });
      // The last entry only ends the last member.
      assert.match(error, new RegExp(`^メモリが足りません\\n[^]*${(count - 1).toLocaleString('en-US')} 個のメンバーの一覧には ` +
                                     '[\\d,]+ MB のメモリが必要ですが、使えるのは [\\d,]+ MB です'));
      const [, needed, room] = error.match(/([\d,]+) MB のメモリが必要ですが、使えるのは ([\d,]+) MB/);
      assert.ok(Number(needed.replaceAll(',', '')) > Number(room.replaceAll(',', '')));
      // The archive open before stays.
      assert.strictEqual(rows(archive), listed(demo));
      archive.delete();
      fs.rmSync(file);
    });
  }
});
