// A page whose core cannot start says so where the list would be, and every
// call, waiting or made after, fails with the same message: the core's
// WebAssembly damaged, or the worker's script throwing as it loads.
//   KELVANDOR_PAGE=build-web/page node --test tests/web/page-start.test.mjs
// With KELVANDOR_SCREENSHOTS=DIR the pages are saved there as PNG.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { chooseArchive, withKelvandorPage } from './harness/page.mjs';

const pageFolder = process.env.KELVANDOR_PAGE;
const demo = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'examples', 'demo.dat');

// The page's folder copied, with one of its files changed by damage.
function damagedPage(scratch, file, damage) {
  const folder = join(scratch, 'page');
  cpSync(pageFolder, folder, { recursive: true });
  const text = readFileSync(join(folder, file), 'utf8');
  const damaged = damage(text);
  assert.notEqual(damaged, text, `${file} was changed`);
  writeFileSync(join(folder, file), damaged);
  return folder;
}

const cases = [
  // The WebAssembly inside the core's script no longer starts with its
  // magic number.
  ['the core\'s WebAssembly damaged', 'kelvandor-core.js', (text) => text.replace('base64,AGFzbQ', 'base64,AGFzbX')],
  ['the worker throwing as it loads', 'worker.js', (text) => `throw new Error('the worker broke');\n${text}`],
];

for (const [desc, file, damage] of cases) {
  test(`a core that does not start: ${desc}`, async () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-page-start-'));
    try {
      const folder = damagedPage(scratch, file, damage);
      await withKelvandorPage(folder, async ({ page }) => {
        // The damaged core or worker reports its own failure on the
        // console; the page itself throws nothing.
        const thrown = [];
        page.on('pageerror', (error) => thrown.push(String(error)));
        await page.waitForSelector('#failure:not([hidden])', { timeout: 20000 });
        const notice = await page.$eval('#failure-text', (element) => element.textContent);
        assert.match(notice, /^コアを起動できませんでした: .+/);
        // The call made at load (the code pages' menu) failed with it, and
        // so does every call after: an archive chosen ends in the message.
        assert.equal(await page.$eval('#status', (element) => element.textContent), notice);
        assert.equal(await chooseArchive(page, demo), notice);
        assert.equal(await page.$eval('#status', (element) => element.classList.contains('error')), true);
        if (process.env.KELVANDOR_SCREENSHOTS)
          await page.screenshot({ path: join(process.env.KELVANDOR_SCREENSHOTS, `not-started-${file}.png`) });
        assert.deepEqual(thrown, []);
      });
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });
}
