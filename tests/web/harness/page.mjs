// The page (build-web/page) served on 127.0.0.1 and opened in headless
// Chromium, for the page's end-to-end tests. Every request the browser
// makes is recorded, so a test can see that none leaves after load.
import { serveFolders } from './server.mjs';
import { withPage } from './browser.mjs';

// Runs use({ page, errors, requests, served, url }) with the page loaded:
// requests are those the browser reports, served those the server saw.
export async function withKelvandorPage(pageFolder, use, { viewport = { width: 1100, height: 760 } } = {}) {
  const server = await serveFolders({ '/': pageFolder });
  try {
    return await withPage(async (page, errors) => {
      const requests = [];
      page.on('request', (request) => requests.push(request.url()));
      await page.setViewport(viewport);
      await page.goto(`${server.url}/index.html`, { waitUntil: 'load' });
      return use({ page, errors, requests, served: server.requests, url: server.url });
    });
  } finally {
    await server.close();
  }
}

// Chooses file in the page's file input, as a user does, and waits until
// the status line shows the result (the member count, or the core's
// message). Returns the status text.
export async function chooseArchive(page, file) {
  await page.$eval('#status', (element) => { element.textContent = ''; });
  const input = await page.$('#open');
  await input.uploadFile(file);
  // The status line shows with a large archive's first rows; the page is
  // marked as opening until its whole index is in.
  await page.waitForFunction(() => document.getElementById('status').textContent !== '' &&
                                    document.body.dataset.opening === undefined);
  return page.$eval('#status', (element) => element.textContent);
}

// The rows the list shows now, each [name, offset, size], in order.
export async function shownRows(page) {
  return page.$$eval('#rows .row', (rows) =>
    rows.map((row) => ({ top: parseFloat(row.style.top), cells: [...row.children].map((c) => c.textContent) }))
      .sort((a, b) => a.top - b.top)
      .map((row) => row.cells));
}

// The element of shown row index, once it is in view.
export async function rowElement(page, index) {
  const top = `${index * 20}px`;
  await page.waitForFunction((t) => [...document.querySelectorAll('#rows .row')].some((r) => r.style.top === t), {}, top);
  for (const row of await page.$$('#rows .row')) {
    if (await row.evaluate((r, t) => r.style.top === t, top))
      return row;
  }
  throw new Error(`no row ${index}`);
}

// Double-clicks shown row index, as a user opens a member. The row is
// found and measured in one step in the page, since a list that draws its
// rows again (a filter or a switch just applied) replaces their elements;
// one drawn again stands at the same place, so the click lands on it.
export async function doubleClickRow(page, index) {
  const top = `${index * 20}px`;
  const measured = await page.waitForFunction((t) => {
    const row = [...document.querySelectorAll('#rows .row')].find((r) => r.style.top === t);
    const box = row && row.getBoundingClientRect();
    return box && box.height > 0 ? { x: box.x, y: box.y, height: box.height } : null;
  }, {}, top);
  const box = await measured.jsonValue();
  await page.mouse.click(box.x + 20, box.y + box.height / 2, { count: 2 });
}
