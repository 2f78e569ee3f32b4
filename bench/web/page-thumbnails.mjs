// The page's side of the thumbnail benchmark (ThumbnailBench.cpp runs it as
// a child): a fresh headless Chromium opens ARCHIVE in the served page and
// shows its members as thumbnails; then, RUNS times, with every member
// shown and nothing of theirs drawn (the size set to another and back
// forgets what was drawn; the screen at that size drawn and the worker idle,
// as the viewer's grid is when its own run starts), puts PATTERN into the
// filter box and presses Enter, timed until every cell on screen shows its
// picture and two frames have been painted, as the viewer's grid is timed.
// Prints each run on a line: its seconds, then the seconds until the worker
// had drawn the screen ahead too.
//   node bench/web/page-thumbnails.mjs PAGE_FOLDER ARCHIVE PATTERN RUNS
import { chooseArchive, withKelvandorPage } from '../../tests/web/harness/page.mjs';

const [pageFolder, archive, pattern, runs] = process.argv.slice(2);

// Every cell on screen drawn.
const drawn = () => document.querySelector('#cells .cell') !== null &&
  document.querySelector('#cells .cell:not([data-kind]), #cells .cell[data-kind="pending"]') === null;
// And the worker asked for nothing more: the screen ahead drawn too. (Each
// goes to the page as its own source.)
const settled = () => document.body.dataset.drawing === undefined &&
  document.querySelector('#cells .cell') !== null &&
  document.querySelector('#cells .cell:not([data-kind]), #cells .cell[data-kind="pending"]') === null;

await withKelvandorPage(pageFolder, async ({ page, errors }) => {
  const all = await chooseArchive(page, archive);
  await page.click('#viewThumbnails');
  await page.waitForFunction(settled, { polling: 'raf' });
  const size = (side) => page.$eval('#thumbnailSize', (slider, value) => {
    slider.value = String(value);
    slider.dispatchEvent(new Event('input'));
  }, side);
  for (let run = 0; run < Number(runs); ++run) {
    await page.focus('#filter');
    await page.keyboard.press('Escape');
    await page.waitForFunction((text) => document.getElementById('status').textContent === text, { polling: 'raf' }, all);
    await page.waitForFunction(settled, { polling: 'raf' });
    await size(88);
    await page.waitForFunction(() => document.getElementById('thumbnailSizeValue').textContent === '88 px');
    await size(96);
    await page.waitForFunction(() => document.getElementById('thumbnailSizeValue').textContent === '96 px');
    await page.waitForFunction(settled, { polling: 'raf' });
    await page.$eval('#filter', (box, text) => { box.value = text; }, pattern);
    await page.focus('#filter');
    const start = process.hrtime.bigint();
    await page.keyboard.press('Enter');
    await page.waitForFunction(`document.getElementById('status').textContent.includes('個を表示') && (${drawn})()`,
                               { polling: 'raf' });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const screen = Number(process.hrtime.bigint() - start) / 1e9;
    await page.waitForFunction(settled, { polling: 'raf' });
    console.log(screen, Number(process.hrtime.bigint() - start) / 1e9);
  }
  if (errors.length > 0)
    throw new Error(errors.join('\n'));
});
