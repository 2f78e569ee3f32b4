// The page's windows and menus as a user meets them: the sprite viewer
// beside the list where there is room (at 1280 px and at 800 × 600),
// moved by its title bar and resized by its corner; Alt and the underlined
// letters, one letter a control in each window, and Ctrl+F; the pop-up
// menu's "ファイル名をコピー"; the version message; a loose Portals.tbl and
// .ypf opened as on the desktop; names with control characters shown as
// text, marked, their bytes in the tip.
//   KELVANDOR_PAGE=build-web/page KELVANDOR_CLI=build/kelvandor-cli node --test tests/web/page-windows.test.mjs
// KELVANDOR_SCREENSHOTS=folder keeps a screenshot of each view there.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { chooseArchive, doubleClickRow, rowElement, withKelvandorPage } from './harness/page.mjs';
import { archiveOfNames } from './harness/fixtures.mjs';

const pageFolder = process.env.KELVANDOR_PAGE;
const cli = process.env.KELVANDOR_CLI;
const screenshots = process.env.KELVANDOR_SCREENSHOTS;
const demo = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'examples', 'demo.dat');
const japanese = { ...process.env, LC_ALL: 'ja_JP.UTF-8', LANGUAGE: '' };

function ok(...args) {
  const result = spawnSync(cli, args, { encoding: 'utf8', env: japanese, maxBuffer: 1 << 28 });
  assert.equal(result.status, 0, `kelvandor-cli ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

async function withScratch(use) {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-page-windows-'));
  try {
    return await use(scratch);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

async function screenshot(page, name) {
  if (!screenshots)
    return;
  mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: join(screenshots, `${name}.png`) });
}

// The demo's rows as `list` gives them: [name, offset, size].
const demoRows = () => ok('list', demo).split('\n').slice(0, -1).map((line) => line.split('\t'));

const rectOf = (page, selector) => page.$eval(selector, (e) => {
  const r = e.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
});
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// A drag with the mouse, in small steps, as a user makes it.
async function drag(page, from, by) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let step = 1; step <= 10; ++step)
    await page.mouse.move(from.x + (by.x * step) / 10, from.y + (by.y * step) / 10);
  await page.mouse.up();
}

async function openSprite(page) {
  await chooseArchive(page, demo);
  await doubleClickRow(page, demoRows().findIndex(([name]) => name.endsWith('.ypf')));
  await page.waitForFunction(() => document.getElementById('sprite').open &&
                                    document.querySelectorAll('#sprite-definitions option').length > 0);
}

test('the sprite viewer opens beside the list, and moves and resizes as a window', async (t) => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 800, height: 600 }]) {
    await t.test(`${viewport.width} × ${viewport.height}`, async () => {
      await withKelvandorPage(pageFolder, async ({ page, errors }) => {
        await openSprite(page);
        const window = await rectOf(page, '#sprite');
        const list = await rectOf(page, '#list');
        const size = await rectOf(page, '.columns [data-column="2"]');
        // Beside the list: no row and no column under it, and the Size
        // column in full view.
        assert.ok(!overlap(window, list), JSON.stringify({ window, list }));
        assert.ok(!overlap(window, size));
        assert.ok(size.right <= viewport.width && size.left >= window.right, JSON.stringify({ size, window }));
        assert.ok(list.width >= 300, `the list keeps ${list.width} px`);
        assert.ok(window.bottom <= viewport.height && window.right <= viewport.width);
        await screenshot(page, `sprite-beside-${viewport.width}x${viewport.height}`);

        // Dragged by its title bar: it follows the pointer, and the list
        // takes the page's width again.
        const caption = await rectOf(page, '#sprite .caption');
        await drag(page, { x: caption.left + 100, y: caption.top + 8 }, { x: 120, y: -30 });
        const moved = await rectOf(page, '#sprite');
        assert.equal(Math.round(moved.left - window.left), 120);
        assert.equal(Math.round(moved.top - window.top), -30);
        assert.equal(moved.width, window.width);
        assert.ok((await rectOf(page, '#list')).width > list.width);

        // Resized by its corner.
        await drag(page, { x: moved.right - 3, y: moved.bottom - 3 }, { x: 40, y: -40 });
        const resized = await rectOf(page, '#sprite');
        assert.ok(Math.abs(resized.width - (moved.width + 40)) <= 2, `${resized.width} after ${moved.width}`);
        assert.ok(Math.abs(resized.height - (moved.height - 40)) <= 2, `${resized.height} after ${moved.height}`);
        assert.equal(resized.left, moved.left);
        await screenshot(page, `sprite-moved-${viewport.width}x${viewport.height}`);

        // Closed with Esc, the list has the page's width.
        await page.click('#sprite-definitions');
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => !document.getElementById('sprite').open);
        assert.equal((await rectOf(page, '#list')).width, viewport.width);
        assert.deepEqual(errors, []);
      }, { viewport });
    });
  }
});

test('Alt and an underlined letter press its control, one letter a control in each window; Ctrl+F filters', async () => {
  await withKelvandorPage(pageFolder, async ({ page, errors }) => {
    // Every window's letters are its own.
    const letters = await page.$$eval('body > header, #sprite, #popFileList', (scopes) =>
      scopes.map((scope) => [...scope.querySelectorAll('button u, label u')].map((u) => u.textContent.toUpperCase())));
    for (const scope of letters) {
      assert.ok(scope.length >= 3);
      assert.equal(new Set(scope).size, scope.length, `a letter used twice: ${scope}`);
    }
    assert.equal(await page.$eval('#open', (e) => e.accept), '.dat,.ypf,.tbl');

    await openSprite(page);
    await page.click('#sprite-definitions');
    const zoom = () => page.$eval('#sprite', (e) => e.dataset.zoom ?? '1');
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyI');
    await page.keyboard.up('Alt');
    await page.waitForFunction(() => document.getElementById('sprite').dataset.zoom === '2');
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyC');
    await page.keyboard.up('Alt');
    await page.waitForFunction(() =>
      document.querySelector('#sprite [data-action="crosshair"]').getAttribute('aria-pressed') === 'true');
    // O is 縮小 in the viewer, not the header's 開く.
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyO');
    await page.keyboard.up('Alt');
    await page.waitForFunction(() => document.getElementById('sprite').dataset.zoom === '1');
    assert.equal(await zoom(), '1');

    // Ctrl+F from the list goes to the filter box.
    await page.focus('#list');
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyF');
    await page.keyboard.up('Control');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'filter');

    // The header's letters: Alt+V shows the version, as the desktop's
    // "バージョン情報" does.
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyV');
    await page.keyboard.up('Alt');
    await page.waitForSelector('#warning[open]');
    const version = ok('--version').trim().replace('kelvandor-cli ', '');
    assert.equal(await page.$eval('#warning-text', (e) => e.textContent), `Kelvandor\nVer.${version}`);
    await screenshot(page, 'version');
    await page.click('#warning button');
    assert.deepEqual(errors, []);
  });
});

test('the pop-up menu copies the member\'s name as it is', async () => {
  await withKelvandorPage(pageFolder, async ({ page, errors, url }) => {
    await page.browserContext().overridePermissions(url, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    await chooseArchive(page, demo);
    const rows = demoRows();
    const row = rows.findIndex(([name]) => name.includes('\\'));
    const box = await (await rowElement(page, row)).boundingBox();
    await page.mouse.click(box.x + 20, box.y + box.height / 2, { button: 'right' });
    await page.waitForSelector('#popFileList:not([hidden])');
    await screenshot(page, 'popup-menu');
    assert.deepEqual(await page.$$eval('#popFileList button', (b) => b.map((e) => e.textContent)),
                     ['ファイル名をコピー(C)', '名前を付けて保存(A)', '16進数で表示(H)', '選択したファイルを保存(S)...']);
    await page.keyboard.press('c');
    await page.waitForSelector('#popFileList[hidden]');
    await page.waitForFunction((name) => navigator.clipboard.readText().then((text) => text === name), {}, rows[row][0]);
    assert.deepEqual(errors, []);
  });
});

test('a loose Portals.tbl opens as text and a loose sprite in the viewer', async () => {
  await withScratch(async (scratch) => {
    const sprite = demoRows().find(([name]) => name.endsWith('.ypf'))[0];
    ok('extract', demo, 'Portals.tbl', sprite, '-o', scratch);
    const expected = ok('portals', '--member', 'Portals.tbl', demo);
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      await (await page.$('#open')).uploadFile(join(scratch, 'Portals.tbl'));
      await page.waitForSelector('#text-window:not([hidden])');
      assert.equal(await page.$eval('#text-window h2', (e) => e.textContent), 'Portals.tbl');
      assert.equal(await page.$eval('#txtPreview', (e) => e.value), expected.replaceAll('\r\n', '\n'));
      // The list stays as it was: empty.
      assert.equal(await page.$$eval('#rows .row', (r) => r.length), 0);

      const file = join(scratch, ...sprite.split('\\'));
      await (await page.$('#open')).uploadFile(file);
      await page.waitForFunction(() => document.getElementById('sprite').open &&
                                        document.querySelectorAll('#sprite-definitions option').length > 0);
      assert.equal(await page.$eval('#sprite-caption', (e) => e.textContent),
                   `YPFビューア - [${sprite.split('\\').pop()}]`);
      assert.deepEqual(errors, []);
    });
  });
});

test('a name with control characters shows them as symbols, marked, with its bytes in the tip', async () => {
  await withScratch(async (scratch) => {
    const file = join(scratch, 'controls.dat');
    const names = [
      [0x61, 0x09, 0x62, 0x2e, 0x74, 0x78, 0x74], // a TAB b.txt
      [0x6c, 0x69, 0x6e, 0x65, 0x0a, 0x32], // a line break
      [0x78, 0x1b, 0x5b, 0x32, 0x4a, 0x7f], // the screen-clearing escape, DEL
      [0x70, 0x6c, 0x61, 0x69, 0x6e, 0x2e, 0x79, 0x70, 0x66],
    ];
    writeFileSync(file, archiveOfNames(names));
    // The command line judges the same names unclean.
    const json = JSON.parse(ok('list', '--json', file));
    assert.deepEqual(json.map((m) => m.clean !== false), [false, false, false, true]);
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      await chooseArchive(page, file);
      await page.waitForFunction(() => document.querySelectorAll('#rows .row').length === 4);
      const shown = await page.$$eval('#rows .row', (rows) => rows
        .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
        .map((row) => [row.firstElementChild.textContent, row.classList.contains('unclean')]));
      assert.deepEqual(shown, [['a\u2409b.txt', true], ['line\u240A2', true], ['x\u241B[2J\u2421', true],
                               ['plain.ypf', false]]);
      const cell = await page.$('#rows .row[data-member="0"] span');
      await cell.hover();
      await page.waitForFunction(() => document.querySelector('#rows .row[data-member="0"] span').title !== '');
      assert.equal(await cell.evaluate((e) => e.title), '文字コードで表せないバイトを含む名前です: 61 09 62 2E 74 78 74');
      await screenshot(page, 'names-with-controls');
      assert.deepEqual(errors, []);
    });
  });
});
