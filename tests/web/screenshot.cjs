// Opens the page served at URL in headless Chromium, chooses each archive
// in turn in its file input (a damaged one first shows that the page
// carries on), prints the status line and the number of rows in the DOM
// after each, and saves a screenshot after the last.
//   node tests/web/screenshot.cjs URL OUT.png ARCHIVE...   (puppeteer-core from tests/web)
'use strict';

const puppeteer = require('puppeteer-core');

(async () => {
  const [url, out, ...archives] = process.argv.slice(2);
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox'],
    defaultViewport: { width: 1100, height: 760 },
  });
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(url, { waitUntil: 'load' });
    const input = await page.$('#open');
    for (const archive of archives) {
      const before = await page.$eval('#status', (e) => e.textContent);
      await page.$eval('#status', (e) => { e.textContent = ''; });
      await input.uploadFile(archive);
      await page.waitForFunction(() => document.getElementById('status').textContent !== '');
      await page.waitForFunction(() => document.querySelectorAll('.row').length > 0 ||
                                       document.getElementById('status').classList.contains('error'));
      const status = await page.$eval('#status', (e) => e.textContent);
      const rows = await page.$$eval('.row', (r) => r.length);
      console.log(`${archive}: status "${status}", ${rows} rows in the DOM (before: "${before}")`);
    }
    await page.screenshot({ path: out });
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
