// The member list as a user works it: the filter box (plain text, * and ?,
// Hangul), a click on each column's header (ascending, descending, archive
// order), selecting with clicks, Shift and Ctrl, the status line's count and
// bytes, the keyboard, opening a member with Enter and a double-click, and
// the names' encoding; every row against `kelvandor-cli list`.
//   KELVANDOR_PAGE=build-web/page KELVANDOR_CLI=build/kelvandor-cli node --test tests/web/page-list.test.mjs
// With KELVANDOR_SCREENSHOTS=DIR the views are saved there as PNG.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import test from 'node:test';
import { chooseArchive, shownRows, withKelvandorPage } from './harness/page.mjs';
import { archiveOfNames } from './harness/fixtures.mjs';

const pageFolder = process.env.KELVANDOR_PAGE;
const cli = process.env.KELVANDOR_CLI;
const screenshots = process.env.KELVANDOR_SCREENSHOTS;
// The page speaks Japanese; so does the command line in a Japanese locale.
const japanese = { ...process.env, LC_ALL: 'ja_JP.UTF-8', LANGUAGE: '' };

function run(...args) {
  const result = spawnSync(cli, args, { encoding: 'utf8', env: japanese, maxBuffer: 1 << 28 });
  assert.equal(result.status, 0, result.stderr);
  return result;
}

// list's rows, each [name, offset, size], the name as the page shows it:
// text, not the terminal's quoting, each control as its symbol.
function listed(file, ...options) {
  const symbol = (c) => {
    const code = c.charCodeAt(0);
    return code < 0x20 ? String.fromCharCode(0x2400 + code) : code === 0x7f ? '\u2421' : '\ufffd';
  };
  return JSON.parse(run('list', '--json', ...options, file).stdout)
    .map((m) => [m.name.replace(/[\x00-\x1f\x7f-\x9f]/g, symbol), String(m.offset), String(m.size)]);
}

async function screenshot(page, name) {
  if (!screenshots)
    return;
  mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: join(screenshots, `${name}.png`) });
}

// Waits until the list shows exactly rows (all of them in view).
async function waitForRows(page, rows) {
  try {
    await page.waitForFunction((expected) => {
      const shown = [...document.querySelectorAll('#rows .row')]
        .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
        .map((row) => [...row.children].map((c) => c.textContent));
      return JSON.stringify(shown) === expected;
    }, { timeout: 5000 }, JSON.stringify(rows));
  } catch {
    assert.deepEqual(await shownRows(page), rows);
  }
}

async function statusText(page) {
  return page.$eval('#status', (e) => e.textContent);
}

async function waitForStatus(page, text) {
  try {
    await page.waitForFunction((t) => document.getElementById('status').textContent === t, { timeout: 5000 }, text);
  } catch {
    assert.equal(await statusText(page), text);
  }
}

// Types pattern into the filter box as a user does, replacing what it held.
async function typeFilter(page, pattern) {
  await page.click('#filter', { count: 3 });
  await page.keyboard.press('Backspace');
  if (pattern)
    await page.type('#filter', pattern);
  else
    await page.$eval('#filter', (e) => e.dispatchEvent(new Event('input')));
}

// The centre of row (in view) of the list.
async function rowPoint(page, row) {
  return page.$eval('#rows', (rows, r) => {
    const box = rows.getBoundingClientRect();
    return { x: box.left + 60, y: box.top + r * 20 + 10 };
  }, row);
}

async function clickRow(page, row, modifier) {
  const { x, y } = await rowPoint(page, row);
  if (modifier)
    await page.keyboard.down(modifier);
  await page.mouse.click(x, y);
  if (modifier)
    await page.keyboard.up(modifier);
}

async function selectedRows(page) {
  return page.$$eval('#rows .row.selected', (rows) => rows.map((r) => Math.round(parseFloat(r.style.top) / 20))
    .sort((a, b) => a - b));
}

// The status line groups digits, as a Japanese locale writes numbers.
const grouped = (n) => Number(n).toLocaleString('en-US');
const bytesOf = (rows) => grouped(rows.reduce((sum, row) => sum + Number(row[2]), 0));

// Members with Hangul, folders, cases and sizes that tie, packed by the
// command line in an order that is no sort of theirs.
function makeArchive(scratch) {
  const files = [
    ['chr/Body.ypf', 300], ['chr/슬라임.ypf', 120], ['chr/슬라임2.ypf', 120], ['effect/불꽃.ypf', 4000],
    ['Portals.tbl', 36], ['readme.txt', 7], ['a1.ypf', 50], ['a22.ypf', 50], ['ab.ypf', 9], ['Zeta.YPF', 1],
    ['동전.ypf', 888], ['map/portals.bak', 36], ['b.ypf', 0],
  ];
  const folder = join(scratch, 'members');
  for (const [name, size] of files) {
    const path = join(folder, name);
    mkdirSync(join(path, '..'), { recursive: true });
    writeFileSync(path, Buffer.alloc(size, 0x41));
  }
  const order = ['readme.txt', 'chr\\슬라임2.ypf', 'Zeta.YPF', 'effect\\불꽃.ypf', 'a22.ypf', 'b.ypf', 'chr\\Body.ypf',
                 'Portals.tbl', '동전.ypf', 'ab.ypf', 'chr\\슬라임.ypf', 'map\\portals.bak', 'a1.ypf'];
  writeFileSync(join(scratch, 'order.txt'), `${order.join('\n')}\n`);
  const archive = join(scratch, 'members.dat');
  run('pack', '-q', '--order', join(scratch, 'order.txt'), '-o', archive, folder);
  return archive;
}

test('the member list: filter, sort, selection, keys and encodings as the command line has them', async (t) => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-list-'));
  try {
    const archive = makeArchive(scratch);
    const rows = listed(archive);
    assert.equal(rows.length, 13);
    const total = `${rows.length} 個のファイル`;

    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      await page.evaluate(async () => {
        // Every member a user opens, whatever its kind.
        const previews = await import(new URL('previews.js', location.href));
        window.activated = [];
        for (const kind of ['sprite', 'portals', 'other'])
          previews.registerPreview(kind, (index) => { window.activated.push(index); });
      });
      assert.equal(await chooseArchive(page, archive), total);
      await waitForRows(page, rows);

      await t.test('the filter: plain text, * and ?, either case, Hangul', async () => {
        const cases = [
          ['plain text anywhere, either case', 'BODY', /body/iu],
          ['a star spans the whole name', '*.ypf', /^.*\.ypf$/iu],
          ['a question mark is one character', 'a?.YPF', /^a.\.ypf$/iu],
          ['both, across a folder', 'chr\\*?.ypf', /^chr\\.*.\.ypf$/iu],
          ['Hangul', '슬라임', /슬라임/u],
          ['Hangul and a star', '*임?.ypf', /^.*임.\.ypf$/u],
          ['nothing', 'zz', /zz/iu],
        ];
        for (const [desc, pattern, oracle] of cases) {
          await typeFilter(page, pattern);
          const expected = rows.filter(([name]) => oracle.test(name));
          await waitForStatus(page, `${total} (${expected.length} 個を表示)`);
          await waitForRows(page, expected);
          assert.ok(desc === 'nothing' || expected.length > 0, desc);
          if (pattern === '*.ypf')
            await screenshot(page, 'list-filtered');
        }
        await typeFilter(page, '');
        await waitForStatus(page, total);
        await waitForRows(page, rows);
      });

      await t.test('a header click sorts ascending, then descending, then archive order', async () => {
        const columns = [['FileName', 0], ['Offset', 1], ['Size', 2]];
        for (const [caption, column] of columns) {
          const key = (row) => (column === 0 ? row[0] : Number(row[column]));
          const order = (ascending) => rows.map((row, i) => [row, i]).sort(([a, i], [b, j]) => {
            const x = key(a);
            const y = key(b);
            if (x !== y)
              return (x < y) === ascending ? -1 : 1;
            return i - j; // ties keep archive order either way
          }).map(([row]) => row);
          const header = `.columns [data-column="${column}"]`;
          assert.equal(await page.$eval(header, (e) => e.textContent), caption);
          for (const [ascending, expected, indicator] of [[true, order(true), 'ascending'],
                                                          [false, order(false), 'descending'],
                                                          [null, rows, 'none']]) {
            await page.click(header);
            // The indicator changes once the sorted rows have come.
            await page.waitForFunction((h, i) => document.querySelector(h).getAttribute('aria-sort') === i,
                                       { timeout: 5000 }, header, indicator).catch(() => {});
            assert.equal(await page.$eval(header, (e) => e.getAttribute('aria-sort')), indicator, `${caption} ${ascending}`);
            await waitForRows(page, expected);
            if (column === 0 && ascending === false)
              await screenshot(page, 'list-sorted-by-name-descending');
          }
        }
      });

      await t.test('clicks, Shift and Ctrl select; the status line counts and sums them', async () => {
        await clickRow(page, 1);
        await waitForStatus(page, `${total}  選択: 1 個, ${grouped(rows[1][2])} バイト`);
        await clickRow(page, 4, 'Shift');
        await waitForStatus(page, `${total}  選択: 4 個, ${bytesOf(rows.slice(1, 5))} バイト`);
        assert.deepEqual(await selectedRows(page), [1, 2, 3, 4]);
        await clickRow(page, 2, 'Control');
        await clickRow(page, 9, 'Control');
        const chosen = [1, 3, 4, 9];
        await waitForStatus(page, `${total}  選択: 4 個, ${bytesOf(chosen.map((r) => rows[r]))} バイト`);
        assert.deepEqual(await selectedRows(page), chosen);
        // Shift from the last Ctrl-click: the range alone.
        await clickRow(page, 11, 'Shift');
        await waitForStatus(page, `${total}  選択: 3 個, ${bytesOf(rows.slice(9, 12))} バイト`);
        await screenshot(page, 'list-selection');
        // A filter keeps the member chosen, in its new row, alone.
        await clickRow(page, 6);
        await typeFilter(page, '*.ypf');
        const ypf = rows.filter(([name]) => /\.ypf$/i.test(name));
        const row = ypf.indexOf(rows[6]);
        assert.ok(row >= 0);
        await waitForStatus(page, `${total} (${ypf.length} 個を表示)  選択: 1 個, ${grouped(rows[6][2])} バイト`);
        assert.deepEqual(await selectedRows(page), [row]);
        await screenshot(page, 'list-filtered-with-selection');
        await typeFilter(page, '');
        await waitForStatus(page, `${total}  選択: 1 個, ${grouped(rows[6][2])} バイト`);
        assert.deepEqual(await selectedRows(page), [6]);
      });

      await t.test('keys move and select as on the desktop; Enter and a double-click open', async () => {
        await clickRow(page, 0);
        const keys = [
          [['Home'], [0]],
          [['ArrowDown', 'ArrowDown'], [2]],
          [['End'], [12]],
          [['ArrowUp'], [11]],
          [['Home', 'ArrowUp'], [0]],
          [['PageDown'], null], // a page on, wherever that is
          [['End', 'PageUp'], null],
        ];
        for (const [presses, selected] of keys) {
          for (const key of presses)
            await page.keyboard.press(key);
          const now = await selectedRows(page);
          if (selected)
            assert.deepEqual(now, selected, presses.join(' '));
          else
            assert.equal(now.length, 1, presses.join(' '));
        }
        // Shift extends from where the keys started.
        await page.keyboard.press('Home');
        await page.keyboard.down('Shift');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.up('Shift');
        await waitForStatus(page, `${total}  選択: 3 個, ${bytesOf(rows.slice(0, 3))} バイト`);
        // Ctrl+A: all of them.
        await page.keyboard.down('Control');
        await page.keyboard.press('a');
        await page.keyboard.up('Control');
        await waitForStatus(page, `${total}  選択: ${rows.length} 個, ${bytesOf(rows)} バイト`);

        // Enter opens the chosen member, a double-click the one under the
        // pointer; both by the member's index, also when sorted.
        await page.click('.columns [data-column="2"]');
        const bySize = rows.map((row, i) => [row, i]).sort(([a, i], [b, j]) => Number(a[2]) - Number(b[2]) || i - j);
        await waitForRows(page, bySize.map(([row]) => row));
        await clickRow(page, 3);
        await page.keyboard.press('Enter');
        const { x, y } = await rowPoint(page, 5);
        await page.mouse.click(x, y, { count: 2 });
        await page.waitForFunction(() => window.activated.length >= 2, { timeout: 5000 }).catch(() => {});
        assert.deepEqual(await page.evaluate(() => window.activated), [bySize[3][1], bySize[5][1]]);
        await page.click('.columns [data-column="2"]');
        await page.click('.columns [data-column="2"]');
        await waitForRows(page, rows);
      });

      await t.test('names in each encoding the desktop offers, as list --encoding decodes them', async () => {
        const raw = join(scratch, 'raw.dat');
        writeFileSync(raw, archiveOfNames([
          [0xbd, 0xbd, 0xb6, 0xf3, 0xc0, 0xd3, 0x2e, 0x79, 0x70, 0x66], // Hangul in EUC-KR
          [0x81, 0x41, 0x2e, 0x79, 0x70, 0x66], // CP949's extra Hangul; Shift-JIS's Kanji
          [0x83, 0x41, 0x83, 0x43], // katakana in Shift-JIS
          [0xc4, 0xe3, 0xba, 0xc3], // GBK's Chinese
          [0xec, 0x8a, 0xac, 0x2e, 0x74, 0x62, 0x6c], // Hangul in UTF-8
          [0x61, 0x2e, 0x79, 0x70, 0x66],
        ]));
        // The keys the command line's --encoding offers, with the desktop
        // menu's captions, EUC-KR chosen at first.
        const options = await page.$$eval('#encoding option', (o) => o.map((e) => [e.value, e.textContent]));
        const help = run('list', '--help').stdout;
        const offered = help.match(/: (euc-kr(?:, [a-z0-9-]+)*)/)[1].split(', ');
        assert.deepEqual(options.map(([key]) => key), offered);
        assert.deepEqual(options.map(([, caption]) => caption),
                         ['韓国語 (EUC-KR)', '韓国語 (CP949)', '日本語 (Shift-JIS)', '簡体字中国語 (GBK)', 'Unicode (UTF-8)']);
        assert.equal(await page.$eval('#encoding', (e) => e.value), 'euc-kr');

        assert.equal(await chooseArchive(page, raw), '6 個のファイル');
        await waitForRows(page, listed(raw));
        // Names that did not decode cleanly are marked, and pointing at one
        // shows its stored bytes: those list --json reports.
        const json = JSON.parse(run('list', '--json', raw).stdout);
        const unclean = json.filter((m) => m.clean === false);
        assert.ok(unclean.length > 0);
        assert.deepEqual(await page.$$eval('#rows .row.unclean', (r) => r.map((e) => Number(e.dataset.member))),
                         unclean.map((m) => m.index));
        const pointed = await page.$(`#rows .row[data-member="${unclean[0].index}"] span`);
        await pointed.hover();
        await page.waitForFunction((m) => document.querySelector(`#rows .row[data-member="${m}"] span`).title !== '',
                                   { timeout: 5000 }, unclean[0].index).catch(() => {});
        assert.equal(await pointed.evaluate((e) => e.title),
                     `文字コードで表せないバイトを含む名前です: ${unclean[0].raw.toUpperCase().match(/../g).join(' ')}`);
        await screenshot(page, 'list-unclean-name');
        const seen = new Set();
        for (const key of [...offered.slice(1), offered[0]]) {
          await page.select('#encoding', key);
          const expected = listed(raw, '--encoding', key);
          await waitForRows(page, expected);
          seen.add(expected.map(([name]) => name).join('|'));
        }
        assert.ok(seen.size >= 4, 'the encodings read the names differently');
        // The next archive opened keeps the choice.
        await page.select('#encoding', 'shift-jis');
        await waitForRows(page, listed(raw, '--encoding', 'shift-jis'));
        assert.equal(await chooseArchive(page, raw), '6 個のファイル');
        await waitForRows(page, listed(raw, '--encoding', 'shift-jis'));
        await screenshot(page, 'list-shift-jis');
        await page.select('#encoding', 'euc-kr');
        await waitForRows(page, listed(raw));
      });

      assert.deepEqual(errors, []);
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

// From now on, what the list held the first time it showed rows while the
// page was still opening an archive (null until it does).
async function watchWhileOpening(page) {
  await page.evaluate(() => {
    window.whileOpening = null;
    new MutationObserver((_, observer) => {
      const rows = [...document.querySelectorAll('#rows .row')];
      if (document.body.dataset.opening === undefined || rows.length === 0)
        return;
      window.whileOpening = {
        status: document.getElementById('status').textContent,
        rows: rows.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
          .map((row) => [...row.children].map((c) => c.textContent)),
      };
      observer.disconnect();
    }).observe(document.getElementById('rows'), { childList: true });
  });
}

test('a large archive shows its first rows while its index is read, unless the list is filtered', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-list-'));
  try {
    const file = join(scratch, 'large.dat');
    // 100,000 members: an index of 3.6 MB, which the page reads in pieces.
    writeFileSync(file, archiveOfNames(Array.from({ length: 100000 }, (_, i) => Buffer.from(`m${i % 7}_${i}.bin`))));
    const expected = listed(file);
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      await watchWhileOpening(page);
      assert.equal(await chooseArchive(page, file), '100,000 個のファイル');
      const early = await page.evaluate(() => window.whileOpening);
      assert.ok(early !== null, 'no rows while the index was read');
      assert.equal(early.status, '100,000 個のファイル');
      assert.ok(early.rows.length >= 30, `${early.rows.length} rows`);
      assert.deepEqual(early.rows, expected.slice(0, early.rows.length));
      await screenshot(page, 'list-large');
      // Once it is in, the list is whole.
      await clickRow(page, 0);
      await page.keyboard.press('End');
      await waitForStatus(page, '100,000 個のファイル  選択: 1 個, 1 バイト');
      await page.waitForFunction((last) => document.querySelector(`#rows .row[data-row="${last}"]`) !== null, {}, 99999);
      assert.deepEqual((await shownRows(page)).at(-1), expected.at(-1));

      // Filtered, the first rows need every name: none until the index is in.
      await typeFilter(page, 'm3_*');
      await waitForStatus(page, '100,000 個のファイル (14,286 個を表示)');
      await watchWhileOpening(page);
      assert.equal(await chooseArchive(page, file), '100,000 個のファイル (14,286 個を表示)');
      assert.equal(await page.evaluate(() => window.whileOpening), null);
      const filtered = expected.filter(([name]) => name.startsWith('m3_'));
      await page.waitForSelector('#rows .row');
      const rows = await shownRows(page);
      assert.deepEqual(rows, filtered.slice(0, rows.length));

      // Another archive chosen while the large one opens: the list shows
      // the one chosen last, and no message of the one left.
      const small = join(scratch, 'small.dat');
      writeFileSync(small, archiveOfNames([Buffer.from('m3_a.bin'), Buffer.from('m3_b.bin'), Buffer.from('x.bin')]));
      await (await page.$('#open')).uploadFile(file);
      await page.waitForFunction(() => document.body.dataset.opening !== undefined);
      assert.equal(await chooseArchive(page, small), '3 個のファイル (2 個を表示)');
      assert.equal(await page.$eval('#status', (e) => e.classList.contains('error')), false);
      assert.equal(await page.title(), 'Kelvandor - [small.dat]');
      await page.waitForFunction(() => document.querySelectorAll('#rows .row').length === 2);
      assert.deepEqual(await shownRows(page), listed(small).slice(0, 2));
      assert.deepEqual(errors, []);
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test('Page Up and Down move by the height of the list, as the desktop pages', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-list-'));
  try {
    const file = join(scratch, 'many.dat');
    writeFileSync(file, archiveOfNames(Array.from({ length: 200 }, (_, i) => Buffer.from(`m${i}.bin`))));
    // A list that ends inside a row.
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      assert.equal(await chooseArchive(page, file), '200 個のファイル');
      await page.waitForSelector('#rows .row');
      const height = await page.$eval('#list', (l) => l.clientHeight);
      await clickRow(page, 0);
      // The row moved to may still be on its way from the worker.
      const current = async () => (await page.waitForSelector('#rows .row.current'))
        .evaluate((r) => Math.round(parseFloat(r.style.top) / 20));
      const topRow = () => page.$eval('#list', (l) => l.scrollTop / 20);
      await page.keyboard.press('PageDown');
      assert.equal(await current(), Math.floor(height / 20));
      await page.keyboard.press('End');
      assert.equal(await current(), 199);
      await page.keyboard.press('PageUp');
      const row = 199 - Math.ceil(height / 20);
      assert.equal(await current(), row);
      assert.equal(await topRow(), row, 'the row moved to is the top one');
      await waitForStatus(page, `200 個のファイル  選択: 1 個, 1 バイト`);
      assert.deepEqual(errors, []);
    }, { viewport: { width: 800, height: 411 } });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
