// Opens the page served at URL in headless Chromium, chooses an archive in
// its file input and saves a screenshot once the list shows its rows; prints
// the status line and the number of rows in the DOM.
//   NODE_PATH=<folder holding puppeteer-core> node screenshot.js URL ARCHIVE OUT.png
'use strict';

const puppeteer = require('puppeteer-core');

(async () => {
  const [url, archive, out] = process.argv.slice(2);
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
    await input.uploadFile(archive);
    await page.waitForFunction(() => document.getElementById('status').textContent !== '');
    await page.waitForFunction(() => document.querySelectorAll('.row').length > 0 ||
                                     document.getElementById('status').classList.contains('error'));
    await page.screenshot({ path: out });
    const status = await page.$eval('#status', (e) => e.textContent);
    const rows = await page.$$eval('.row', (r) => r.length);
    console.log(`status: ${status}\nrows in the DOM: ${rows}`);
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
