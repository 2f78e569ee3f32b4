// The page's side of the thumbnail benchmark (ThumbnailBench.cpp runs it as
// a child): a fresh headless Chromium opens ARCHIVE in the served page and
// shows its members as thumbnails; then, RUNS times, with every member
// shown and nothing drawn (the size set to another and back forgets what
// was drawn), puts PATTERN into the filter box and presses Enter, timed
// until every cell on screen shows its picture and two frames have been
// painted. Prints the seconds of each run, one a line.
//   node bench/web/page-thumbnails.mjs PAGE_FOLDER ARCHIVE PATTERN RUNS
import { chooseArchive, withKelvandorPage } from '../../tests/web/harness/page.mjs';

const [pageFolder, archive, pattern, runs] = process.argv.slice(2);

// Every cell on screen drawn, and the worker asked for nothing more.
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
    await page.$eval('#filter', (box, text) => { box.value = text; }, pattern);
    await page.focus('#filter');
    const start = process.hrtime.bigint();
    await page.keyboard.press('Enter');
    await page.waitForFunction(`document.getElementById('status').textContent.includes('個を表示') && (${settled})()`,
                               { polling: 'raf' });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    console.log(Number(process.hrtime.bigint() - start) / 1e9);
  }
  if (errors.length > 0)
    throw new Error(errors.join('\n'));
});
