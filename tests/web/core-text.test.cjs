// The page's core for its text views and saving, against the command
// line: the portal text byte for byte as `portals` writes it, members'
// bytes (whole and in slices) as `extract` writes them, the paths a save
// writes as `extract` writes them, and the read error of a member the
// archive cuts short.
//   node tests/web/core-text.test.cjs PAGE_FOLDER KELVANDOR_CLI
'use strict';

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const { coreTestSetting, loadCore, openArchive } = require('./harness/core.cjs');
const { archiveOf } = require('./harness/fixtures.cjs');

const { pageFolder, cli, demo, scratch, japanese } = coreTestSetting(__filename);

function run(...args) {
  return spawnSync(cli, args, { encoding: 'buffer', env: japanese, maxBuffer: 1 << 28 });
}

function write(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// Every file extract writes, by its path with '/' between folders.
function extracted(file) {
  const folder = fs.mkdtempSync(path.join(scratch, 'extract-'));
  run('extract', file, '-o', folder);
  const files = {};
  const walk = (at) => fs.readdirSync(at, { withFileTypes: true }).forEach((entry) => {
    const full = path.join(at, entry.name);
    if (entry.isDirectory()) walk(full);
    else files[path.relative(folder, full).split(path.sep).join('/')] = fs.readFileSync(full);
  });
  walk(folder);
  return files;
}

let core;
test.before(async () => {
  core = await loadCore(pageFolder);
});

test('the portal text is the command line\'s, CR LF and all', async () => {
  const portals = [[10, 20, 30], [65535, 0, 7]];
  const table = Buffer.alloc(6 + 6 * portals.length);
  table.writeUInt16LE(1, 0);
  table.writeInt32LE(portals.length, 2);
  portals.flat().forEach((v, i) => table.writeUInt16LE(v, 6 + 2 * i));
  const tables = write('tables.dat', archiveOf([
    { name: 'dir\\Portals.tbl', bytes: table },
    { name: 'Portals.tbl', bytes: [1, 0, 0, 0, 0, 0] }, // no records
  ]));
  for (const [file, index, member] of [[demo, 3, 'Portals.tbl'], [tables, 0, 'dir\\Portals.tbl'], [tables, 1, 'Portals.tbl']]) {
    const { archive } = await openArchive(core, file);
    const shown = core.portalText(archive, index);
    assert.strictEqual(shown.text, run('portals', '--index', String(index), file).stdout.toString('utf8'), member);
    assert.strictEqual(shown.caption, 'Portals.tbl');
    archive.delete();
  }
  const { archive } = await openArchive(core, tables);
  assert.strictEqual(core.portalText(archive, 0).text, '10,20,30\r\n65535,0,7\r\n');
  assert.strictEqual(core.portalText(archive, 2).error,
                     '引数が範囲外です\n  ファイル: "tables.dat"\n  メンバー 2 はありません。アーカイブのメンバーは 2 個です');
  archive.delete();
});

test('members\' bytes, whole and in slices, are extract\'s', async () => {
  const files = extracted(demo);
  const { archive } = await openArchive(core, demo);
  const paths = core.saveNames(archive, Int32Array.from([0, 1, 2, 3]));
  assert.deepStrictEqual(new Set(paths.paths.split('\0')), new Set(Object.keys(files)));
  assert.strictEqual(paths.refused, '');
  paths.paths.split('\0').forEach((name, index) => {
    const expected = files[name];
    assert.strictEqual(paths.sizes[index], expected.length);
    assert.deepStrictEqual(Buffer.from(core.memberBytes(archive, index, 0, 1e9).bytes), expected, name);
    // Slices of 1000 bytes, the last short, are the same bytes.
    const slices = [];
    for (let start = 0; start < expected.length; start += 1000)
      slices.push(core.memberBytes(archive, index, start, 1000).bytes);
    assert.deepStrictEqual(Buffer.concat(slices), expected, name);
    assert.strictEqual(core.memberBytes(archive, index, expected.length, 10).bytes.length, 0);
  });
  archive.delete();
});

test('a member the archive cuts short is the read error; refused names are the desktop\'s', async () => {
  const whole = archiveOf([
    { name: 'a.bin', bytes: [1, 2, 3] },
    { name: '..\\x', bytes: [4] },
    { name: '', bytes: [] },
    { name: 'b.bin', bytes: Buffer.alloc(100, 7) },
  ]);
  const cut = write('cut.dat', whole.subarray(0, whole.length - 10));
  const extract = run('extract', cut, '-o', path.join(scratch, 'cut'));
  assert.notStrictEqual(extract.status, 0);
  assert.match(extract.stderr.toString('utf8'), /b\.bin: ストリームからの読み取りエラー/);
  const { archive } = await openArchive(core, cut);
  assert.strictEqual(core.memberBytes(archive, 3, 0, 1000).error, 'ストリームからの読み取りエラー');
  // The part the file still holds reads.
  assert.deepStrictEqual([...core.memberBytes(archive, 3, 0, 90).bytes], Array(90).fill(7));
  const names = core.saveNames(archive, Int32Array.from([0, 1, 2, 3]));
  assert.deepStrictEqual(names.paths.split('\0'), ['a.bin', '', '', 'b.bin']);
  assert.strictEqual(names.refused,
                     '次のファイルは保存しませんでした。\n\n..\\x (フォルダーの外を指す名前です)\n2 番目のファイル (名前が空です)');
  assert.strictEqual(core.saveAsName(archive, 1).name, 'x');
  archive.delete();
});

test('members read together are the same bytes as each read alone', async () => {
  const member = (n, fill) => Buffer.alloc(n, fill);
  const together = write('together.dat', archiveOf([
    { name: 'a', bytes: member(10, 1) },
    { name: 'b', bytes: member(0, 0) },
    { name: 'c', bytes: member(300, 3) },
    { name: 'd', bytes: member(5, 4) },
  ]));
  // Members far apart: an entry points past a long stretch of other bytes.
  const apart = Buffer.from(archiveOf([{ name: 'x', bytes: member(7, 9) }, { name: 'y', bytes: member(200000, 8) }]));
  apart.writeUInt32LE(4 + 36 * 3 + 200000, 4 + 36); // y: only the file's last bytes, 7 of them
  const apartFile = write('apart.dat', Buffer.concat([apart, member(7, 6)]));
  for (const [file, batch] of [[together, [0, 1, 2, 3]], [together, [3, 0, 2]], [apartFile, [1, 0]], [apartFile, [0]]]) {
    const { archive } = await openArchive(core, file);
    const alone = Buffer.concat(batch.map((i) => core.memberBytes(archive, i, 0, 1e9).bytes));
    assert.deepStrictEqual(Buffer.from(core.memberBatch(archive, Int32Array.from(batch)).bytes), alone, `${file} ${batch}`);
    archive.delete();
  }
  const { archive } = await openArchive(core, write('cut2.dat', fs.readFileSync(together).subarray(0, -2)));
  assert.strictEqual(core.memberBatch(archive, Int32Array.from([0, 2])).bytes.length, 310);
  // Each message, then which file and what in it was wrong.
  assert.strictEqual(core.memberBatch(archive, Int32Array.from([0, 3])).error,
                     'ストリームからの読み取りエラー\n  ファイル: "cut2.dat"\n' +
                     '  メンバー "d" はファイルの終わりを越えています (オフセット 494 + サイズ 5 > 497)');
  assert.strictEqual(core.memberBatch(archive, Int32Array.from([0, 9])).error,
                     '引数が範囲外です\n  ファイル: "cut2.dat"\n  メンバー 9 はありません。アーカイブのメンバーは 4 個です');
  archive.delete();
});
