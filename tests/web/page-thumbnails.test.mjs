// The members as a grid of thumbnails, as a user works it: the header's
// "一覧" and "サムネイル", every demo sprite's cell on its canvas pixel for
// pixel as `kelvandor-cli render` draws its first image with an area,
// shrunk by a whole factor at each size; switching that keeps the
// selection and the member on screen; keys by cell and by row, clicks,
// the status line, the filter and sorting; the size by the slider and by
// Ctrl+wheel; only cells on screen drawn; and damaged sprites marked with
// the command line's message, the page carrying on.
//   KELVANDOR_PAGE=build-web/page KELVANDOR_CLI=build/kelvandor-cli node --test tests/web/page-thumbnails.test.mjs
// With KELVANDOR_SCREENSHOTS=DIR the views are saved there as PNG.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { chooseArchive, withKelvandorPage } from './harness/page.mjs';
import { archiveOf } from './harness/fixtures.mjs';

const pageFolder = process.env.KELVANDOR_PAGE;
const cli = process.env.KELVANDOR_CLI;
const screenshots = process.env.KELVANDOR_SCREENSHOTS;
const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const demo = join(root, 'examples', 'demo.dat');
const japanese = { ...process.env, LC_ALL: 'ja_JP.UTF-8', LANGUAGE: '' };

function run(...args) {
  return spawnSync(cli, args, { encoding: 'buffer', env: japanese, maxBuffer: 1 << 28 });
}

function ok(...args) {
  const result = run(...args);
  assert.equal(result.status, 0, `kelvandor-cli ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

async function screenshot(page, name) {
  if (!screenshots)
    return;
  mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: join(screenshots, `${name}.png`) });
}

// Shows the grid and waits until every cell on screen shows what it will.
async function showGrid(page) {
  await page.click('#viewThumbnails');
  await settled(page);
}

async function settled(page) {
  await page.waitForFunction(() => document.body.classList.contains('thumbnails') &&
                                   document.body.dataset.drawing === undefined &&
                                   document.querySelector('#cells .cell') !== null &&
                                   document.querySelector('#cells .cell:not([data-kind]), #cells .cell[data-kind="pending"]') === null,
                             { polling: 100, timeout: 20000 });
}

// The cells in the page: row, member, kind, whether selected or current,
// and where each lies on the page.
async function cells(page) {
  return page.$$eval('#cells .cell', (shown) => shown.map((cell) => {
    const box = cell.getBoundingClientRect();
    return { row: Number(cell.dataset.row), member: Number(cell.dataset.member), kind: cell.dataset.kind,
             selected: cell.classList.contains('selected'), current: cell.classList.contains('current'),
             name: cell.querySelector('.name').textContent, x: box.x + box.width / 2, y: box.y + box.height / 2,
             top: box.top, bottom: box.bottom };
  }).sort((a, b) => a.row - b.row));
}

async function onScreen(page) {
  const list = await page.$eval('#list', (e) => { const b = e.getBoundingClientRect(); return { top: b.top, bottom: b.bottom }; });
  return (await cells(page)).filter((c) => c.top >= list.top - 1 && c.bottom <= list.bottom + 1);
}

async function statusText(page) {
  return page.$eval('#status', (e) => e.textContent);
}

async function clickCell(page, row, modifier) {
  const cell = (await cells(page)).find((c) => c.row === row);
  assert.ok(cell, `cell ${row} is in view`);
  if (modifier)
    await page.keyboard.down(modifier);
  await page.mouse.click(cell.x, cell.y);
  if (modifier)
    await page.keyboard.up(modifier);
}

async function selectedRows(page) {
  return (await cells(page)).filter((c) => c.selected).map((c) => c.row);
}

// The first image with an area of a sprite member, from `info --json`.
function firstImage(file, index) {
  const info = JSON.parse(ok('info', '--json', file, '--index', String(index)).toString('utf8'));
  for (const [d, definition] of info.Definitions.entries())
    for (const [i, image] of definition.ImageDefs.entries())
      if (image.EndX > image.StartX && image.EndY > image.StartY)
        return { d, i, ...image };
  return null;
}

// render's words of that image on a surface of its own size, widened to
// RGBA as a PNG of the surface holds them.
function rendered(file, index, image) {
  const width = image.EndX - image.StartX;
  const height = image.EndY - image.StartY;
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-thumbnail-'));
  try {
    const out = join(scratch, 'image.rgb565');
    ok('render', file, '--index', String(index), '--def', String(image.d), '--image', String(image.i),
       '--size', `${width}x${height}`, '--base', `${-image.StartX},${-image.StartY}`, '-o', out);
    const words = readFileSync(out);
    const rgba = (x, y) => {
      const p = words.readUInt16LE(2 * (y * width + x));
      const r = p >> 11, g = (p >> 5) & 63, b = p & 31;
      return [(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255];
    };
    return { width, height, rgba };
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

// Each demo sprite's canvas against render, at the size the grid shows now.
async function checkPictures(page, side) {
  const members = JSON.parse(ok('list', '--json', demo).toString('utf8'));
  const names = (Array.isArray(members) ? members : members.members).map((m) => m.name);
  const canvases = await page.$$eval('#cells .cell[data-kind="picture"]', (shown) => shown.map((cell) => {
    const canvas = cell.querySelector('canvas');
    return { member: Number(cell.dataset.member), width: canvas.width, height: canvas.height,
             left: parseFloat(canvas.style.left), top: parseFloat(canvas.style.top),
             rgba: Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data) };
  }));
  assert.ok(canvases.length > 0);
  for (const canvas of canvases) {
    const image = firstImage(demo, canvas.member);
    const picture = rendered(demo, canvas.member, image);
    const scale = Math.max(1, Math.ceil(picture.width / side), Math.ceil(picture.height / side));
    const what = `${names[canvas.member]} at ${side}`;
    assert.equal(canvas.width, Math.ceil(picture.width / scale), what);
    assert.equal(canvas.height, Math.ceil(picture.height / scale), what);
    assert.equal(canvas.left, Math.floor((side - canvas.width) / 2), what);
    assert.equal(canvas.top, Math.floor((side - canvas.height) / 2), what);
    let differing = 0;
    for (let y = 0; y < canvas.height; ++y)
      for (let x = 0; x < canvas.width; ++x) {
        const expected = picture.rgba(x * scale, y * scale);
        const at = 4 * (y * canvas.width + x);
        differing += expected.some((v, k) => v !== canvas.rgba[at + k]) ? 1 : 0;
      }
    assert.equal(differing, 0, `${what}: ${differing} pixels differ from render`);
  }
  return canvases.length;
}

test('the demo as thumbnails: render\'s pixels at every size, the list\'s ways', async (t) => {
  await withKelvandorPage(pageFolder, async ({ page, errors }) => {
    const all = await chooseArchive(page, demo);
    await t.test('the list until the switch; then a cell per member, each demo sprite as render draws it', async () => {
      assert.equal(await page.$eval('#viewList', (b) => b.getAttribute('aria-pressed')), 'true');
      assert.equal(await page.$$eval('#cells .cell', (c) => c.length), 0);
      await showGrid(page);
      await screenshot(page, 'page-thumbnails-demo');
      const shown = await cells(page);
      const count = Number(/^(\d+)/.exec(all)[1]);
      assert.equal(shown.length, count);
      assert.ok(shown.some((c) => c.kind === 'portals'));
      assert.ok(await checkPictures(page, 96) >= 3);
    });

    await t.test('the size: the slider and Ctrl+wheel, from 48 to 256', async () => {
      await page.$eval('#thumbnailSize', (slider) => { slider.value = '48'; slider.dispatchEvent(new Event('input')); });
      await settled(page);
      await checkPictures(page, 48);
      const box = await page.$eval('#list', (e) => { const b = e.getBoundingClientRect(); return { x: b.x + 30, y: b.y + 30 }; });
      await page.mouse.move(box.x, box.y);
      await page.keyboard.down('Control');
      for (let k = 0; k < 20; ++k)
        await page.mouse.wheel({ deltaY: -100 });
      await page.keyboard.up('Control');
      await page.waitForFunction(() => document.getElementById('thumbnailSizeValue').textContent === '256 px');
      await settled(page);
      await checkPictures(page, 256);
      await screenshot(page, 'page-thumbnails-demo-256');
      await page.$eval('#thumbnailSize', (slider) => { slider.value = '96'; slider.dispatchEvent(new Event('input')); });
      await settled(page);
    });

    await t.test('clicks, Shift and Ctrl select; Enter and a double-click open; the tip', async () => {
      await clickCell(page, 0);
      await clickCell(page, 2, 'Shift');
      assert.deepEqual(await selectedRows(page), [0, 1, 2]);
      await clickCell(page, 1, 'Control');
      assert.deepEqual(await selectedRows(page), [0, 2]);
      await page.waitForFunction(() => /選択: 2 個, [\d,]+ バイト$/.test(document.getElementById('status').textContent));
      const sprite = (await cells(page)).find((c) => c.kind === 'picture');
      await clickCell(page, sprite.row);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('sprite').open);
      assert.equal(await page.$eval('#sprite-caption', (e) => e.textContent), `YPFビューア - [${sprite.name}]`);
      await page.keyboard.press('Escape');
      const table = (await cells(page)).find((c) => c.kind === 'portals');
      await page.mouse.click(table.x, table.y, { count: 2 });
      await page.waitForFunction(() => [...document.querySelectorAll('.window.text')].some((w) => !w.hidden));
      await page.keyboard.press('Escape');
      await page.mouse.move(sprite.x, sprite.y);
      await page.waitForFunction((row) => document.querySelector(`#cells .cell[data-row="${row}"]`).title.includes('定義'),
                                 {}, sprite.row);
      const tip = await page.$eval(`#cells .cell[data-row="${sprite.row}"]`, (e) => e.title);
      const info = JSON.parse(ok('info', '--json', demo, '--index', String(sprite.member)).toString('utf8'));
      const images = info.Definitions.reduce((n, d) => n + d.ImageDefs.length, 0);
      assert.match(tip, new RegExp(`^.*\\n\\d+ バイト\\n定義 ${info.Definitions.length}、画像 ${images}、アニメーション \\d+$`));
    });

    await t.test('sorting by a header and the filter order the cells as the rows', async () => {
      await page.click('.columns [data-column="2"]');
      await settled(page);
      const sizes = JSON.parse(ok('list', '--json', demo).toString('utf8'));
      const bySize = (Array.isArray(sizes) ? sizes : sizes.members).map((m, member) => ({ member, size: m.size }))
        .sort((a, b) => a.size - b.size || a.member - b.member).map((m) => m.member);
      assert.deepEqual((await cells(page)).map((c) => c.member), bySize);
      await page.click('.columns [data-column="2"]');
      await page.click('.columns [data-column="2"]');
      await page.type('#filter', '*.ypf');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('status').textContent.includes('個を表示'));
      await settled(page);
      const shown = await cells(page);
      assert.ok(shown.length > 0 && shown.every((c) => c.kind === 'picture'));
      await page.click('#filter', { count: 3 });
      await page.keyboard.press('Escape');
      await page.waitForFunction((text) => document.getElementById('status').textContent === text, {}, all);
    });
    assert.deepEqual(errors, []);
  });
});

test('switching, keys and drawing only what is on screen, over 600 sprites', async (t) => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-page-thumbnails-'));
  try {
    // The demo's sprites again and again, a portal table among them.
    const demoMembers = JSON.parse(ok('list', '--json', demo).toString('utf8'));
    const listed = Array.isArray(demoMembers) ? demoMembers : demoMembers.members;
    const extracted = join(scratch, 'demo');
    ok('extract', demo, '-o', extracted);
    const spriteFiles = [];
    const walk = (dir) => readdirSync(dir, { withFileTypes: true }).forEach((e) =>
      e.isDirectory() ? walk(join(dir, e.name)) : /\.ypf$/i.test(e.name) && spriteFiles.push(join(dir, e.name)));
    walk(extracted);
    assert.ok(listed.length > 0 && spriteFiles.length > 0);
    const members = Array.from({ length: 600 }, (_, k) => k === 7
      ? { name: 'Portals.tbl', bytes: Buffer.from([1, 0, 0, 0]) }
      : { name: `sprite_${String(k).padStart(4, '0')}.ypf`, bytes: readFileSync(spriteFiles[k % spriteFiles.length]) });
    const file = join(scratch, 'many.dat');
    writeFileSync(file, archiveOf(members));

    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      await chooseArchive(page, file);
      await t.test('switching keeps the selection, the focus and the member on screen', async () => {
        // Row 300 chosen in the list, scrolled into view.
        await page.click('#list');
        await page.keyboard.press('Home');
        for (let k = 0; k < 10; ++k)
          await page.keyboard.press('PageDown');
        const chosen = await (await page.waitForSelector('#rows .row.current')).evaluate((row) => Number(row.dataset.row));
        const before = await statusText(page);
        await showGrid(page);
        const shown = await onScreen(page);
        assert.ok(shown.some((c) => c.row === chosen && c.selected && c.current), `row ${chosen} on screen and chosen`);
        assert.equal(await statusText(page), before);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'list');
        await page.click('#viewList');
        await page.waitForFunction((row) => {
          const element = document.querySelector(`#rows .row.current[data-row="${row}"]`);
          const list = document.getElementById('list').getBoundingClientRect();
          return element && element.getBoundingClientRect().top >= list.top && element.getBoundingClientRect().bottom <= list.bottom;
        }, {}, chosen);
        await page.click('#viewThumbnails');
        await settled(page);
      });

      await t.test('keys move by cell and by row, as the core says', async () => {
        const top = await onScreen(page);
        const columns = top.filter((c) => Math.abs(c.y - top[0].y) < 1).length;
        assert.ok(columns >= 3);
        await clickCell(page, top[0].row);
        const current = async () => page.evaluate(() => Number(document.querySelector('#cells .cell.current')?.dataset.row ?? -1));
        const start = top[0].row;
        for (const [key, to] of [['ArrowRight', start + 1], ['ArrowDown', start + 1 + columns], ['ArrowLeft', start + columns],
                                 ['ArrowUp', start], ['End', 599], ['ArrowDown', 599], ['Home', 0], ['ArrowUp', 0]]) {
          await page.keyboard.press(key);
          await page.waitForFunction((row) => document.querySelector(`#cells .cell.current[data-row="${row}"]`) !== null,
                                     { timeout: 5000 }, to).catch(async () => assert.equal(await current(), to, key));
        }
        await page.keyboard.down('Shift');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.up('Shift');
        await page.waitForFunction((n) => document.querySelectorAll('#cells .cell.selected').length === n, {}, columns + 1);
        assert.match(await statusText(page), new RegExp(`選択: ${columns + 1} 個`));
      });

      await t.test('only cells on screen and a screen ahead are drawn; work scrolled away is dropped', async () => {
        // Another size: nothing drawn before is kept.
        await page.$eval('#thumbnailSize', (slider) => { slider.value = '80'; slider.dispatchEvent(new Event('input')); });
        await settled(page);
        const screen = (await cells(page)).length;
        // The pictures the worker has drawn for the grid so far.
        const drawn = async () => page.$eval('#cells', (e) => Number(e.dataset.drawn));
        const first = await drawn();
        assert.ok(first > 0 && first <= 2 * screen, `${first} drawn for ${screen} cells on screen`);
        // Another size again, and at once to the bottom: what was wanted at
        // the top goes undrawn, save what the worker had begun.
        await page.$eval('#thumbnailSize', (slider) => { slider.value = '88'; slider.dispatchEvent(new Event('input')); });
        await page.waitForFunction(() => document.getElementById('thumbnailSizeValue').textContent === '88 px' &&
                                          document.querySelector('#cells .cell') !== null, { polling: 'raf' });
        await page.$eval('#list', (list) => { list.scrollTop = list.scrollHeight; });
        // The scroll is laid out at the next frame: until then the top's
        // cells may all be drawn already.
        await page.waitForFunction(() => document.querySelector('#cells .cell[data-row="599"]') !== null, { polling: 'raf' });
        await settled(page);
        const last = (await cells(page)).at(-1);
        assert.equal(last.row, 599);
        assert.equal(last.kind, 'picture');
        const bottom = await drawn();
        assert.ok(bottom <= 3 * screen && bottom < 300, `${bottom} drawn for ${screen} cells on screen`);
        await screenshot(page, 'page-thumbnails-many');
      });
      assert.deepEqual(errors, []);
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test('damaged sprites are marked, with the command line\'s message as their tip', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-page-thumbnails-'));
  try {
    const corpus = join(root, 'fuzz', 'corpus', 'ypf');
    const members = [];
    for (const name of readdirSync(corpus).sort()) {
      const bytes = readFileSync(join(corpus, name));
      for (const n of [bytes.length, 1, Math.floor(bytes.length / 3), bytes.length - 1])
        members.push({ name: `${name}-${n}.ypf`, bytes: bytes.subarray(0, n) });
    }
    members.push({ name: 'nothing.ypf', bytes: Buffer.alloc(0) });
    const file = join(scratch, 'hostile.dat');
    writeFileSync(file, archiveOf(members));
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      await chooseArchive(page, file);
      await showGrid(page);
      const shown = await cells(page);
      assert.equal(shown.length, members.length);
      let broken = 0;
      for (const cell of shown) {
        const info = run('info', file, '--index', String(cell.member));
        if (info.status === 0) {
          assert.notEqual(cell.kind, 'broken', members[cell.member].name);
          continue;
        }
        ++broken;
        assert.equal(cell.kind, 'broken', members[cell.member].name);
        const element = await page.$(`#cells .cell[data-row="${cell.row}"]`);
        await element.hover();
        await page.waitForFunction((row) => document.querySelector(`#cells .cell[data-row="${row}"]`).title.split('\n').length === 3,
                                   {}, cell.row);
        const tip = await element.evaluate((e) => e.title);
        assert.ok(info.stderr.toString('utf8').includes(tip.split('\n')[2]), `${tip} / ${info.stderr}`);
      }
      assert.ok(broken >= 4);
      await screenshot(page, 'page-thumbnails-hostile');
      // The page carries on.
      assert.match(await chooseArchive(page, demo), /個のファイル/);
      await settled(page);
      assert.deepEqual(errors, []);
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
