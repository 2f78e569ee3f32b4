// The report `diff --html` writes, opened as a user opens it: from the
// folder, in headless Chromium, with nothing served. A member named like
// markup must stay text (no element made, no script run), the pictures must
// load under the report's own Content-Security-Policy, and the buttons must
// filter the list without any script. A screenshot is left in the work
// folder.
//   node diff-report.test.mjs CLI DEMO DEMO_V2 WORK_FOLDER
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, 'node_modules', 'puppeteer-core'))) {
  console.error(`${here}/node_modules lacks puppeteer-core: run npm ci there (scripts/setup.sh's kelvandor_web_packages does)`);
  process.exit(77);
}
const { withPage } = await import('./harness/browser.mjs');
const { Checks } = await import('./harness/check.mjs');

const [cli, demo, demoV2, work] = process.argv.slice(2);
if (!work) {
  console.error('usage: node diff-report.test.mjs CLI DEMO DEMO_V2 WORK_FOLDER');
  process.exit(2);
}
rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
const run = (...args) => execFileSync(cli, args, { stdio: ['ignore', 'pipe', 'inherit'] });

// An archive as the game lays it out: the entry count, 36-byte entries (an
// offset and a name of up to 32 bytes, the end marker's empty), the bytes.
function archive(members) {
  const index = 4 + 36 * (members.length + 1);
  const head = Buffer.alloc(index);
  head.writeInt32LE(members.length + 1, 0);
  let offset = index;
  members.forEach(([name, bytes], k) => {
    head.writeUInt32LE(offset, 4 + 36 * k);
    Buffer.from(name, 'latin1').copy(head, 8 + 36 * k);
    offset += bytes.length;
  });
  head.writeUInt32LE(offset, 4 + 36 * members.length);
  return Buffer.concat([head, ...members.map(([, bytes]) => bytes)]);
}

// Both versions hold a sprite whose name (all 32 bytes of its field) is
// markup: the demo's first slime in the old archive, the updated one in the
// new, so the report draws it.
const hostile = '<img src=x onerror=alert(1)>.ypf';
for (const [from, side] of [[demo, 'old'], [demoV2, 'new']]) {
  run('extract', from, '-o', join(work, side), '슬라임.ypf');
  const slime = readFileSync(join(work, side, '슬라임.ypf'));
  writeFileSync(join(work, `${side}.dat`), archive([[hostile, slime], ['Portals.tbl', side === 'old' ? portals(64) : portals(72)]]));
}

// A portal table of one row whose X is given.
function portals(x) {
  const table = Buffer.alloc(2 + 4 + 6);
  table.writeUInt16LE(1, 0);
  table.writeInt32LE(1, 2);
  table.writeUInt16LE(2, 6);
  table.writeUInt16LE(x, 8);
  table.writeUInt16LE(64, 10);
  return table;
}
const report = join(work, 'report');
try {
  run('diff', join(work, 'old.dat'), join(work, 'new.dat'), '-q', '--html', report);
} catch (error) {
  if (error.status !== 1) throw error; // 1: the two differ
}

const checks = new Checks();
await withPage(async (page, errors) => {
  let dialogs = 0;
  page.on('dialog', async (dialog) => {
    dialogs += 1;
    await dialog.dismiss();
  });
  await page.setViewport({ width: 1000, height: 1200 });
  await page.goto(pathToFileURL(join(report, 'index.html')).href, { waitUntil: 'load' });

  const state = await page.evaluate(() => ({
    markup: document.querySelectorAll('img[src="x"]').length,
    names: [...document.querySelectorAll('h2 code')].map((code) => code.textContent),
    images: [...document.images].map((img) => ({ src: img.getAttribute('src'), loaded: img.complete && img.naturalWidth > 0 })),
    policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? '',
    styled: getComputedStyle(document.body).fontFamily.includes('sans-serif'),
  }));
  checks.equal(dialogs, 0, 'no script ran');
  checks.equal(state.markup, 0, 'the name made no element');
  checks.true(state.names.includes(hostile), `the name is shown as its text (${state.names})`);
  checks.true(state.images.length === 4, `the changed image's three pictures and the animation are there (${state.images.length})`);
  for (const image of state.images) checks.true(image.loaded, `${image.src} loads under the policy`);
  checks.true(state.policy.startsWith("default-src 'none'"), `the policy forbids everything else (${state.policy})`);
  checks.true(state.styled, "the report's own style applies under the policy");
  checks.equal(errors, [], 'the page reports no error');

  await page.screenshot({ path: join(work, 'report.png'), fullPage: true });

  // The buttons filter without a script: only added members, then only
  // portal tables.
  const shown = () =>
    page.evaluate(() => [...document.querySelectorAll('section')].filter((s) => s.offsetParent !== null).map((s) => s.className));
  await page.click('label[for="c-added"]');
  checks.equal(await shown(), [], 'added members alone: none');
  await page.click('label[for="c-changed"]');
  checks.equal(await shown(), ['c-changed k-sprite', 'c-changed k-portals'], 'changed members alone');
  await page.click('label[for="c-all"]');
  await page.click('label[for="k-portals"]');
  checks.equal(await shown(), ['c-changed k-portals'], 'portal tables alone');
});
checks.finish('the report keeps names as text, loads its pictures under its policy and filters without script');
