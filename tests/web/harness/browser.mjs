// Debian's Chromium, headless, driven by puppeteer-core: nothing is
// downloaded. A page's console errors and uncaught exceptions fail the
// test that opened it, since a library that cannot read a file often says
// so only there.
import puppeteer from 'puppeteer-core';

export const chromiumPath = process.env.KELVANDOR_CHROMIUM ?? '/usr/bin/chromium';

// Runs use(page, errors, browser) on a fresh page and closes the browser
// however it ends; errors collects what the page reported.
export async function withPage(use) {
  const browser = await puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    // No sandbox: the tests run as root in containers, where Chromium's
    // sandbox cannot start. No GPU: the pages draw in software.
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run'],
  });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    return await use(page, errors, browser);
  } finally {
    await browser.close();
  }
}
