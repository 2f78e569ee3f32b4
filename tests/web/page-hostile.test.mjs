// Hostile files through the page: the fuzzers' seed archives, sprites and
// portal tables, whole and cut short, each opened as a user would open it
// (an archive chosen, each of its members double-clicked; a sprite file
// chosen). Each ends in a view or the core's message, never in a hang or an
// uncaught error, and the page opens the demo archive afterwards.
//   KELVANDOR_PAGE=build-web/page KELVANDOR_CLI=build/kelvandor-cli node --test tests/web/page-hostile.test.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { chooseArchive, doubleClickRow, withKelvandorPage } from './harness/page.mjs';
import { archiveOf } from './harness/fixtures.mjs';
import { cliOn } from './harness/cli.mjs';

const pageFolder = process.env.KELVANDOR_PAGE;
const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const demo = join(root, 'examples', 'demo.dat');
const corpus = (kind) => readdirSync(join(root, 'fuzz', 'corpus', kind)).sort()
  .map((name) => ({ name, bytes: readFileSync(join(root, 'fuzz', 'corpus', kind, name)) }));

// A file whole, then cut at a third, at half and one byte short.
function cuts({ name, bytes }) {
  const at = [...new Set([bytes.length, Math.floor(bytes.length / 3), Math.floor(bytes.length / 2), bytes.length - 1])];
  return at.filter((n) => n >= 0).map((n) => ({ name: n === bytes.length ? name : `${name}-cut${n}`, bytes: bytes.subarray(0, n) }));
}

// What the page's status line says for an archive: the command line's
// count of members, or its message.
function expectedStatus(file) {
  const listed = cliOn(file, 'list');
  return listed.status === 0 ? `${(listed.stdout.split('\n').length - 1).toLocaleString('en-US')} 個のファイル` : listed.stderr.trim();
}

test('hostile archives, sprites and portal tables end in a view or a message', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-page-hostile-'));
  try {
    const write = (name, bytes) => {
      const file = join(scratch, name);
      writeFileSync(file, bytes);
      return file;
    };
    const archives = corpus('dat').flatMap(cuts).map(({ name, bytes }) => write(`${name}.dat`, bytes));
    // Every seed sprite and table, whole and cut, as members of one archive
    // each, so a double-click previews them as the desktop would.
    const members = [
      ...corpus('ypf').flatMap(cuts).map(({ name, bytes }) => ({ name: `${name}.ypf`, bytes })),
      ...corpus('tbl').flatMap(cuts).map(({ bytes }) => ({ name: 'Portals.tbl', bytes })),
    ];
    for (const [i, member] of members.entries())
      archives.push(write(`members-${i}.dat`, archiveOf([member])));
    const sprites = corpus('ypf').flatMap(cuts).map(({ name, bytes }) => write(`${name}.ypf`, bytes));

    const demoStatus = expectedStatus(demo);
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      for (const file of archives) {
        const status = await chooseArchive(page, file);
        assert.equal(status, expectedStatus(file), file);
        // One that fails leaves the demo's rows: only an archive that
        // opened has its members previewed.
        const opened = !(await page.$eval('#status', (element) => element.classList.contains('error')));
        const rows = opened ? await page.$$eval('#rows .row', (shown) => shown.length) : 0;
        for (let row = 0; row < Math.min(rows, 8); ++row)
          await doubleClickRow(page, row);
        // The worker answers in order: the demo's rows come after every
        // preview asked for above has ended.
        assert.equal(await chooseArchive(page, demo), demoStatus, `after ${file}`);
        await page.keyboard.press('Escape');
      }
      for (const file of sprites) {
        await page.$eval('#status', (element) => { element.textContent = ''; });
        await (await page.$('#open')).uploadFile(file);
        await page.waitForFunction(() => document.getElementById('status').textContent !== '' ||
                                         document.getElementById('sprite').open);
        await page.keyboard.press('Escape');
        assert.equal(await chooseArchive(page, demo), demoStatus, `after ${file}`);
      }
      assert.deepEqual(errors, []);
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
