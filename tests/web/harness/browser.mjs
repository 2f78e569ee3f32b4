// Debian's Chromium, headless, driven by puppeteer-core: nothing is
// downloaded. A page's console errors and uncaught exceptions fail the
// test that opened it, since a library that cannot read a file often says
// so only there.
import { statfsSync } from 'node:fs';
import puppeteer from 'puppeteer-core';

export const chromiumPath = process.env.KELVANDOR_CHROMIUM ?? '/usr/bin/chromium';

// Where /dev/shm is small (containers often give 64 MB), Chromium is told
// to pass its buffers through files instead; elsewhere it keeps shared
// memory, as a user's browser does (reading a file is twice as slow without).
function smallSharedMemory() {
  try {
    const shm = statfsSync('/dev/shm');
    return shm.bavail * shm.bsize < 1024 * 1024 * 1024 ? ['--disable-dev-shm-usage'] : [];
  } catch {
    return ['--disable-dev-shm-usage'];
  }
}

// Runs use(page, errors, browser) on a fresh page and closes the browser
// however it ends; errors collects what the page reported.
export async function withPage(use) {
  const browser = await puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    // No sandbox: the tests run as root in containers, where Chromium's
    // sandbox cannot start. No GPU: the pages draw in software.
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', ...smallSharedMemory()],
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
