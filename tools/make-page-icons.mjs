// Draws the page's app icons (web/icon-192.png, web/icon-512.png) from the
// desktop's icon, data/kelvandor.svg, in headless Chromium.
//   NODE_PATH=tests/web/node_modules node tools/make-page-icons.mjs
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const puppeteer = createRequire(join(root, 'tests/web/package.json'))('puppeteer-core');
const svg = readFileSync(join(root, 'data/kelvandor.svg'));
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
try {
  const page = await browser.newPage();
  for (const size of [192, 512]) {
    await page.setViewport({ width: size, height: size });
    await page.setContent(`<body style="margin:0"><img width="${size}" height="${size}" style="display:block"
      src="data:image/svg+xml;base64,${svg.toString('base64')}"></body>`);
    await page.screenshot({ path: join(root, `web/icon-${size}.png`), omitBackground: true });
  }
} finally {
  await browser.close();
}
