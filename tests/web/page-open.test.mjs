// The page opened as a user opens it: a hint while nothing is open, an
// archive chosen in its file input, its rows as `kelvandor-cli list` prints
// them, a damaged archive's message as the command line's with the archive
// open before kept as it was, and no request at all once the page has
// loaded.
//   KELVANDOR_PAGE=build-web/page KELVANDOR_CLI=build/kelvandor-cli node --test tests/web/page-open.test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { cliOn } from './harness/cli.mjs';
import { chooseArchive, rowElement, shownRows, withKelvandorPage } from './harness/page.mjs';

const pageFolder = process.env.KELVANDOR_PAGE;
const cli = process.env.KELVANDOR_CLI;
const demo = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'examples', 'demo.dat');
// The page speaks Japanese; so does the command line in a Japanese locale.
const japanese = { ...process.env, LC_ALL: 'ja_JP.UTF-8', LANGUAGE: '' };

function run(...args) {
  return spawnSync(cli, args, { encoding: 'utf8', env: japanese, maxBuffer: 1 << 28 });
}

test('the demo archive, a damaged one that leaves it as it was, and no request after load', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-page-'));
  try {
    const damaged = join(scratch, 'damaged.dat');
    writeFileSync(damaged, readFileSync(demo).subarray(0, 40));
    await withKelvandorPage(pageFolder, async ({ page, errors, requests, served }) => {
      const listed = run('list', demo).stdout.split('\n').slice(0, -1).map((line) => line.split('\t'));
      // Nothing open: a hint where the list will be, and nothing to save.
      const empty = () => page.evaluate(() => ({
        hint: !document.getElementById('hint').hidden ? document.getElementById('hint').textContent : null,
        saveAll: document.getElementById('miSaveAll').disabled,
      }));
      await page.waitForFunction(() => document.getElementById('encoding').options.length > 0);
      assert.deepEqual(await empty(), { hint: '開く(O) またはファイルをここにドロップ', saveAll: true });
      if (process.env.KELVANDOR_SCREENSHOTS)
        await page.screenshot({ path: join(process.env.KELVANDOR_SCREENSHOTS, 'open-empty.png') });
      const status = await chooseArchive(page, demo);
      assert.deepEqual(await empty(), { hint: null, saveAll: false });
      assert.equal(status, `${listed.length} 個のファイル`);
      await page.waitForFunction((n) => document.querySelectorAll('#rows .row').length >= n,
                                 {}, Math.min(listed.length, 20));
      const rows = await shownRows(page);
      assert.deepEqual(rows, listed.slice(0, rows.length));
      assert.ok(rows.some(([name]) => /[\uac00-\ud7a3]/.test(name)), 'a Hangul name is among the rows');
      assert.equal(await page.title(), 'Kelvandor - [demo.dat]');
      // The worker, the core and the service worker's copy of the page have
      // loaded by now: from here on, nothing.
      await page.waitForFunction(async () => (await navigator.serviceWorker.getRegistration())?.active?.state === 'activated',
                                 { timeout: 30000 });
      const loaded = requests.length;
      const servedAtLoad = served.length;

      // Rows 2 and 3 selected, the list scrolled: a file that cannot be
      // opened changes none of it, and says why.
      await (await rowElement(page, 2)).click();
      await page.keyboard.down('Shift');
      await (await rowElement(page, 3)).click();
      await page.keyboard.up('Shift');
      await page.$eval('#list', (list) => { list.scrollTop = 20; });
      const view = () => page.evaluate(() => ({
        selected: [...document.querySelectorAll('#rows .row.selected')].map((row) => Number(row.dataset.row)).sort(),
        scrollTop: document.getElementById('list').scrollTop,
        saveSelected: document.getElementById('miSaveSelected').disabled,
      }));
      const before = await view();
      assert.deepEqual(before.selected, [2, 3]);
      const rowsBefore = await shownRows(page);
      const refused = cliOn(damaged, 'list');
      assert.notEqual(refused.status, 0);
      const message = await chooseArchive(page, damaged);
      assert.equal(message, refused.stderr.trim());
      // The message, then the details: which file, and where its index ends.
      assert.match(message, /^ストリームからの読み取りエラー\n {2}ファイル: "damaged\.dat"\n {2}インデックスはバイト 40 で終わっています。36 × [\d,]+ バイトが必要です$/);
      assert.equal(await page.$eval('#status', (e) => e.classList.contains('error')), true);
      await page.waitForFunction((n) => document.querySelectorAll('#rows .row').length >= n, {}, rowsBefore.length);
      assert.deepEqual(await shownRows(page), rowsBefore);
      assert.deepEqual(await view(), before);
      assert.equal(await page.title(), 'Kelvandor - [demo.dat]');
      assert.deepEqual(await empty(), { hint: null, saveAll: false });
      if (process.env.KELVANDOR_SCREENSHOTS)
        await page.screenshot({ path: join(process.env.KELVANDOR_SCREENSHOTS, 'open-failed-kept.png') });

      // The page carries on: the demo opens again.
      assert.equal(await chooseArchive(page, demo), `${listed.length} 個のファイル`);

      assert.deepEqual(requests.slice(loaded), [], 'requests after the page had loaded');
      assert.deepEqual(served.slice(servedAtLoad), [], 'requests the server saw after the page had loaded');
      assert.deepEqual(errors, []);
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test('after the first visit the page works offline', async () => {
  await withKelvandorPage(pageFolder, async ({ page, errors, served }) => {
    await page.waitForFunction(async () => (await navigator.serviceWorker.getRegistration())?.active?.state === 'activated',
                               { timeout: 30000 });
    await page.setOfflineMode(true);
    const before = served.length;
    await page.reload({ waitUntil: 'load' });
    const members = run('list', demo).stdout.split('\n').length - 1;
    assert.equal(await chooseArchive(page, demo), `${members} 個のファイル`);
    assert.deepEqual(served.slice(before), [], 'the server was asked for nothing');
    assert.deepEqual(errors, []);
  });
});

test('the page downloads at most 2 MB, compressed', async () => {
  // What a browser fetches: every file of the page, gzipped as a server
  // would send it.
  const { gzipSync } = await import('node:zlib');
  const { readdirSync, statSync } = await import('node:fs');
  const files = (folder) => readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
  const bytes = files(pageFolder).reduce((sum, file) => sum + gzipSync(readFileSync(file), { level: 9 }).length, 0);
  console.log(`the page: ${bytes} bytes compressed`);
  assert.ok(bytes <= 2 * 1024 * 1024, `${bytes} bytes`);
});
