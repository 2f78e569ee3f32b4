// How long the page takes to save many small members: all of an archive of
// N members of 100 bytes (in 50 folders) as one zip, and into a folder (the
// page's private one standing in for a folder the user picks).
//   node bench/web/page-save.mjs [N]   (KELVANDOR_PAGE, default build-web/page)
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chooseArchive, withKelvandorPage } from '../../tests/web/harness/page.mjs';

const n = Number(process.argv[2] ?? 20000);
const pageFolder = process.env.KELVANDOR_PAGE ?? join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'build-web', 'page');
const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-time-save-'));
try {
  const count = n + 1;
  const index = 4 + 36 * count;
  const archive = Buffer.alloc(index + n * 100);
  archive.writeInt32LE(count, 0);
  for (let i = 0; i <= n; ++i) {
    archive.writeUInt32LE(index + i * 100, 4 + 36 * i);
    if (i < n)
      Buffer.from(`d${i % 50}\\m${i}.bin`).copy(archive, 8 + 36 * i);
  }
  const file = join(scratch, 'many.dat');
  writeFileSync(file, archive);
  await withKelvandorPage(pageFolder, async ({ page }) => {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: scratch });
    await chooseArchive(page, file);

    await page.evaluate(() => { window.showDirectoryPicker = undefined; });
    let start = Date.now();
    await page.click('#miSaveAll');
    const zip = join(scratch, 'many.zip');
    while (!existsSync(zip) || existsSync(`${zip}.crdownload`))
      await new Promise((resolve) => setTimeout(resolve, 10));
    console.log(`${n} members into a zip: ${Date.now() - start} ms (${statSync(zip).size} bytes)`);

    await page.evaluate(() => { window.showDirectoryPicker = () => navigator.storage.getDirectory(); });
    start = Date.now();
    await page.click('#miSaveAll');
    await page.waitForFunction(async (last) => {
      const root = await navigator.storage.getDirectory();
      try {
        const folder = await root.getDirectoryHandle(`d${(last) % 50}`);
        return (await (await folder.getFileHandle(`m${last}.bin`)).getFile()).size === 100;
      } catch {
        return false;
      }
    }, { polling: 50, timeout: 0 }, n - 1);
    console.log(`${n} members into a folder: ${Date.now() - start} ms`);
  });
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
