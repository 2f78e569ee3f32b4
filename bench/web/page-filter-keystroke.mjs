// The page's side of the filter benchmark (ViewerBench.cpp runs it as a
// child): a fresh headless Chromium opens ARCHIVE in the served page, then,
// RUNS times, puts PATTERN into the filter box and presses Enter (the filter
// applies at once, without the pause for typing), timed until the status
// line counts the rows shown and the first of them is painted; Escape then
// shows every member again, untimed. Prints the seconds of each run, one a
// line.
//   node bench/web/page-filter-keystroke.mjs PAGE_FOLDER ARCHIVE PATTERN RUNS
import { serveFolders } from '../../web/serve.mjs';
import { withPage } from '../../tests/web/harness/browser.mjs';
import { chooseArchive } from '../../tests/web/harness/page.mjs';

const [pageFolder, archive, pattern, runs] = process.argv.slice(2);

// The pattern as a test of a name, caseless: * any run, ? one character,
// the whole name; without wildcards, anywhere in it.
const escaped = pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
const matcher = /[*?]/.test(pattern) ? `^${escaped}$` : escaped;

const server = await serveFolders({ '/': pageFolder });
try {
  await withPage(async (page, errors) => {
    await page.setViewport({ width: 1100, height: 760 });
    await page.goto(`${server.url}/index.html`, { waitUntil: 'load' });
    const all = await chooseArchive(page, archive);
    const firstRow = () => document.querySelector('#rows .row[data-row="0"] span')?.textContent ?? '';
    const everyMember = await page.evaluate(firstRow);
    for (let run = 0; run < Number(runs); ++run) {
      await page.$eval('#filter', (box, text) => { box.value = text; }, pattern);
      await page.focus('#filter');
      const start = process.hrtime.bigint();
      await page.keyboard.press('Enter');
      await page.waitForFunction(`document.getElementById('status').textContent.includes('個を表示') &&
                                  new RegExp(${JSON.stringify(matcher)}, 'i').test((${firstRow})())`,
                                 { polling: 'raf' });
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      console.log(Number(process.hrtime.bigint() - start) / 1e9);
      await page.keyboard.press('Escape');
      await page.waitForFunction(`document.getElementById('status').textContent === ${JSON.stringify(all)} &&
                                  (${firstRow})() === ${JSON.stringify(everyMember)}`, { polling: 'raf' });
    }
    if (errors.length > 0)
      throw new Error(errors.join('\n'));
  });
} finally {
  await server.close();
}
