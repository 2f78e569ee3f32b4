// The page's side of the viewer benchmark (ViewerBench.cpp runs it as a
// child): a fresh headless Chromium loads the served page and opens the demo
// archive in it (so the page and its core are loaded, as they are when a
// user picks an archive), then chooses ARCHIVE; timed from choosing it to
// the first rows of the list painted, and on to the whole index read (the
// page no longer marked as opening). Prints both in seconds and the memory
// of the tab's renderer process (the page, its worker and the core's heap)
// as a proportional set size, in bytes.
//   node bench/web/page-first-paint.mjs PAGE_FOLDER ARCHIVE
import { readFileSync, readdirSync } from 'node:fs';
import { serveFolders } from '../../web/serve.mjs';
import { withPage } from '../../tests/web/harness/browser.mjs';
import { chooseArchive } from '../../tests/web/harness/page.mjs';

const [pageFolder, archive] = process.argv.slice(2);
const demo = new URL('../../examples/demo.dat', import.meta.url).pathname;

// The proportional set size, in bytes, of the largest renderer process of
// the browser whose process is root: the tab holding the archive (the
// others are the browser's spare and blank pages).
function tabBytes(root) {
  const parents = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone already
    }
  }
  const under = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0)
      if (p === root) return true;
    return false;
  };
  let largest = 0;
  for (const pid of parents.keys()) {
    if (!under(pid)) continue;
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      const pss = /Pss:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (pss) largest = Math.max(largest, Number(pss[1]) * 1024);
    } catch {
      // gone already
    }
  }
  return largest;
}

const server = await serveFolders({ '/': pageFolder });
try {
  await withPage(async (page, errors, browser) => {
    await page.setViewport({ width: 1100, height: 760 });
    await page.goto(`${server.url}/index.html`, { waitUntil: 'load' });
    const demoStatus = await chooseArchive(page, demo);
    const input = await page.$('#open');
    const start = process.hrtime.bigint();
    await input.uploadFile(archive);
    // The archive's rows in the page, then two frames: the second starts
    // once the first, holding them, has been painted.
    await page.waitForFunction((before) => document.getElementById('status').textContent !== before &&
                                           document.querySelector('#rows .row') !== null,
                               { polling: 'raf' }, demoStatus);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    await page.waitForFunction(() => document.body.dataset.opening === undefined, { polling: 'raf' });
    const loaded = Number(process.hrtime.bigint() - start) / 1e9;
    if (errors.length > 0) throw new Error(errors.join('\n'));
    console.log(`${seconds} ${loaded} ${tabBytes(browser.process().pid)}`);
  });
} finally {
  await server.close();
}
