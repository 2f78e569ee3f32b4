// The page opened as a user opens it: an archive chosen in its file input,
// its rows as `kelvandor-cli list` prints them, a damaged archive's message
// as the command line's, and no request at all once the page has loaded.
//   KELVANDOR_PAGE=build-web/page KELVANDOR_CLI=build/kelvandor-cli node --test tests/web/page-open.test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { chooseArchive, shownRows, withKelvandorPage } from './harness/page.mjs';

const pageFolder = process.env.KELVANDOR_PAGE;
const cli = process.env.KELVANDOR_CLI;
const demo = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'examples', 'demo.dat');
// The page speaks Japanese; so does the command line in a Japanese locale.
const japanese = { ...process.env, LC_ALL: 'ja_JP.UTF-8', LANGUAGE: '' };

function run(...args) {
  return spawnSync(cli, args, { encoding: 'utf8', env: japanese, maxBuffer: 1 << 28 });
}

test('the demo archive, a damaged one, and no request after load', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-page-'));
  try {
    const damaged = join(scratch, 'damaged.dat');
    writeFileSync(damaged, readFileSync(demo).subarray(0, 40));
    await withKelvandorPage(pageFolder, async ({ page, errors, requests }) => {
      const listed = run('list', demo).stdout.split('\n').slice(0, -1).map((line) => line.split('\t'));
      const status = await chooseArchive(page, demo);
      assert.equal(status, `${listed.length} 個のファイル`);
      await page.waitForFunction((n) => document.querySelectorAll('#rows .row').length >= n,
                                 {}, Math.min(listed.length, 20));
      const rows = await shownRows(page);
      assert.deepEqual(rows, listed.slice(0, rows.length));
      assert.ok(rows.some(([name]) => /[\uac00-\ud7a3]/.test(name)), 'a Hangul name is among the rows');
      assert.equal(await page.title(), 'Kelvandor - [demo.dat]');
      // The worker and the core have loaded by now: from here on, nothing.
      const loaded = requests.length;

      const refused = run('list', damaged);
      assert.notEqual(refused.status, 0);
      assert.equal(await chooseArchive(page, damaged), refused.stderr.trim());
      assert.equal(await page.$eval('#status', (e) => e.classList.contains('error')), true);
      assert.equal((await shownRows(page)).length, 0);

      // The page carries on: the demo opens again.
      assert.equal(await chooseArchive(page, demo), `${listed.length} 個のファイル`);

      assert.deepEqual(requests.slice(loaded), [], 'requests after the page had loaded');
      assert.deepEqual(errors, []);
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
