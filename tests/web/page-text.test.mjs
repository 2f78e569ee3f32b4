// The page's text window, hex view and saving, as a user reaches them:
// the portal text against `kelvandor-cli portals`, the hex rows against
// the member's bytes as `extract` writes them, a downloaded member and a
// zip of all members against `extract`, a folder the page writes into, a
// hostile name refused with the desktop's warning, a damaged portal table's
// message.
//   KELVANDOR_PAGE=build-web/page KELVANDOR_CLI=build/kelvandor-cli node --test tests/web/page-text.test.mjs
// KELVANDOR_SCREENSHOTS=folder keeps a screenshot of each view there.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { chooseArchive, doubleClickRow, rowElement, withKelvandorPage } from './harness/page.mjs';
import { archiveOf } from './harness/fixtures.mjs';
import { cliOn } from './harness/cli.mjs';

const pageFolder = process.env.KELVANDOR_PAGE;
const cli = process.env.KELVANDOR_CLI;
const screenshots = process.env.KELVANDOR_SCREENSHOTS;
const demo = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'examples', 'demo.dat');
const japanese = { ...process.env, LC_ALL: 'ja_JP.UTF-8', LANGUAGE: '' };

function run(...args) {
  return spawnSync(cli, args, { encoding: 'utf8', env: japanese, maxBuffer: 1 << 28 });
}

// Runs use(scratch) with a folder of its own, removed however it ends.
async function withScratch(use) {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-page-text-'));
  try {
    return await use(scratch);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

// A folder for the browser's downloads inside scratch.
function downloadsIn(scratch) {
  const downloads = join(scratch, 'downloads');
  mkdirSync(downloads);
  return downloads;
}

async function screenshot(page, name) {
  if (!screenshots)
    return;
  mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: join(screenshots, `${name}.png`) });
}

// A portal table: version, count, then (MapID, X, Y) records.
function portalTable(records, version = 1, count = records.length) {
  const out = Buffer.alloc(6 + 6 * records.length);
  out.writeUInt16LE(version, 0);
  out.writeInt32LE(count, 2);
  records.forEach((record, i) => record.forEach((v, k) => out.writeUInt16LE(v, 6 + 6 * i + 2 * k)));
  return out;
}

// Every file under folder, by its path inside it with '/' between steps.
function filesUnder(folder) {
  const found = {};
  const walk = (at) => {
    for (const entry of readdirSync(at, { withFileTypes: true })) {
      const path = join(at, entry.name);
      if (entry.isDirectory())
        walk(path);
      else
        found[relative(folder, path).split('\\').join('/')] = readFileSync(path);
    }
  };
  walk(folder);
  return found;
}

function extracted(archive, scratch) {
  const folder = join(scratch, 'extract');
  rmSync(folder, { recursive: true, force: true });
  const result = run('extract', archive, '-o', folder);
  return { files: filesUnder(folder), status: result.status };
}

// Clicks a header's save button once the save before has ended: while one
// runs, its progress may cover the page, and a click lands on that.
async function clickSave(page, selector) {
  await page.waitForFunction(() => document.body.dataset.saving === undefined);
  await page.click(selector);
}

// The rows' context menu on member index, then its item named text.
async function fromContextMenu(page, index, text) {
  const box = await (await rowElement(page, index)).boundingBox();
  await page.mouse.click(box.x + 20, box.y + box.height / 2, { button: 'right' });
  await page.waitForSelector('#popFileList:not([hidden])');
  const [item] = await page.$$(`xpath/.//div[@id="popFileList"]/button[contains(., "${text}")]`);
  await item.click();
}

// Downloads land in folder; resolves to the path of the one finished file.
async function downloadsInto(page, folder) {
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  return async function finished(name) {
    const path = join(folder, name);
    for (let i = 0; i < 200; ++i) {
      if (existsSync(path) && !existsSync(`${path}.crdownload`))
        return path;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`no download ${name}; found ${readdirSync(folder)}`);
  };
}

// The members of a zip file as Python's zipfile reads them (the UTF-8
// flag decides the names), each name and its bytes in hex.
function unzipped(zip) {
  const script = 'import sys, zipfile, json\n' +
    'z = zipfile.ZipFile(sys.argv[1])\n' +
    'assert z.testzip() is None\n' +
    'print(json.dumps({i.filename: z.read(i).hex() for i in z.infolist()}))\n';
  const result = spawnSync('python3', ['-c', script, zip], { encoding: 'utf8', maxBuffer: 1 << 28 });
  assert.equal(result.status, 0, result.stderr);
  return Object.fromEntries(Object.entries(JSON.parse(result.stdout)).map(([name, hex]) => [name, Buffer.from(hex, 'hex')]));
}

test('the portal table as text, and a damaged one\'s message', async () => {
  await withScratch(async (scratch) => {
    const listed = run('list', demo).stdout.split('\n').slice(0, -1).map((line) => line.split('\t'));
    const portals = listed.findIndex(([name]) => name === 'Portals.tbl');
    const expected = run('portals', '--member', 'Portals.tbl', demo);
    assert.equal(expected.status, 0);

    // Version 2, and a count of three with only two records.
    const damaged = [
      { file: 'version.dat', bytes: portalTable([[1, 2, 3]], 2) },
      { file: 'short.dat', bytes: portalTable([[1, 2, 3], [4, 5, 6]], 1, 3) },
    ].map(({ file, bytes }) => {
      const path = join(scratch, file);
      writeFileSync(path, archiveOf([{ name: 'a.bin', bytes: [1] }, { name: 'PORTALS.TBL', bytes }]));
      return path;
    });

    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      await chooseArchive(page, demo);
      await doubleClickRow(page, portals);
      await page.waitForSelector('#text-window:not([hidden])');
      const caption = await page.$eval('#text-window h2', (e) => e.textContent);
      const text = await page.$eval('#txtPreview', (e) => e.value);
      assert.equal(caption, 'Portals.tbl');
      // The box keeps lines; the command line writes them with CR LF.
      assert.match(expected.stdout, /^(\d+,\d+,\d+\r\n)+$/);
      assert.equal(text, expected.stdout.replaceAll('\r\n', '\n'));
      await screenshot(page, 'text-window');

      for (const file of damaged) {
        const refused = cliOn(file, 'portals', '--member', 'PORTALS.TBL');
        assert.notEqual(refused.status, 0);
        await chooseArchive(page, file);
        await doubleClickRow(page, 1);
        await page.waitForFunction(() => document.getElementById('status').classList.contains('error'));
        assert.equal(await page.$eval('#status', (e) => e.textContent), refused.stderr.trim());
        // The window keeps what it showed.
        assert.equal(await page.$eval('#txtPreview', (e) => e.value), text);
      }
      await screenshot(page, 'text-damaged');
      assert.deepEqual(errors, []);
    });
  });
});

// The hex view's layout, written out here from the bytes as a check of the
// page: offset, 16 bytes with a gap after the eighth, their text.
function hexRow(offset, bytes) {
  let text = `${offset.toString(16).toUpperCase().padStart(8, '0')}  `;
  let chars = '';
  for (let i = 0; i < 16; ++i) {
    if (i < bytes.length) {
      text += `${bytes[i].toString(16).toUpperCase().padStart(2, '0')} `;
      chars += bytes[i] >= 0x20 && bytes[i] < 0x7f ? String.fromCharCode(bytes[i]) : '.';
    } else {
      text += '   ';
      chars += ' ';
    }
    if (i === 7)
      text += ' ';
  }
  return `${text} ${chars}`;
}

async function shownHexRows(page) {
  return page.$eval('.hex-rows', (e) => ({ first: Number(e.dataset.first), rows: e.textContent.split('\n').slice(0, -1) }));
}

// Scrolls the hex view to its end: the rows shown are those of bytes, the
// last (short) row among them and whole in view.
async function checkHexEnd(page, bytes) {
  await page.$eval('.hex-scroll', (e) => { e.scrollTop = e.scrollHeight; });
  const lastRow = Math.ceil(bytes.length / 16) - 1;
  await page.waitForFunction((last) => {
    const e = document.querySelector('.hex-rows');
    return Number(e.dataset.first) + e.textContent.split('\n').length - 2 === last;
  }, {}, lastRow);
  const shown = await shownHexRows(page);
  shown.rows.forEach((row, k) => {
    const r = shown.first + k;
    assert.equal(row, hexRow(r * 16, bytes.subarray(r * 16, r * 16 + 16)));
  });
  assert.equal(shown.rows.at(-1), hexRow(lastRow * 16, bytes.subarray(lastRow * 16)));
  const [rowsBox, areaBox] = await page.$eval('.hex-rows', (e) =>
    [e.getBoundingClientRect().toJSON(), e.parentElement.getBoundingClientRect().toJSON()]);
  assert.ok(rowsBox.bottom <= areaBox.bottom + 0.5, `the last row is in view: ${rowsBox.bottom} > ${areaBox.bottom}`);
}

test('the hex view of a member, first rows and last, of any size', async () => {
  await withScratch(async (scratch) => {
    // A member of 9 MB and 5 bytes: 589825 rows, more than the browser
    // can make pixel rows of, the last short.
    const big = Buffer.alloc((9 << 20) + 5);
    for (let i = 0; i < big.length; ++i)
      big[i] = (i * 7 + (i >> 12)) & 0xff;
    const bigArchive = join(scratch, 'big.dat');
    writeFileSync(bigArchive, archiveOf([{ name: 'big.bin', bytes: big }, { name: 'empty', bytes: [] }]));
    const { files } = extracted(demo, scratch);

    await withKelvandorPage(pageFolder, async ({ page, errors, requests }) => {
      await chooseArchive(page, demo);
      const loaded = requests.length;
      const sprite = files['슬라임.ypf'];
      await fromContextMenu(page, 0, '16進数で表示');
      await page.waitForSelector('#hex-window:not([hidden])');
      assert.equal(await page.$eval('#hex-window h2', (e) => e.textContent), '16進数表示 - [슬라임.ypf]');
      await page.waitForFunction(() => document.querySelector('.hex-rows').textContent !== '');
      const shown = await shownHexRows(page);
      assert.equal(shown.first, 0);
      assert.ok(shown.rows.length >= 10);
      shown.rows.forEach((row, r) => assert.equal(row, hexRow(r * 16, sprite.subarray(r * 16, r * 16 + 16))));
      await screenshot(page, 'hex-view');
      await checkHexEnd(page, sprite);

      // Another archive closes the view: its member was the last archive's.
      await chooseArchive(page, bigArchive);
      assert.equal(await page.$eval('#hex-window', (e) => e.hidden), true);
      await fromContextMenu(page, 0, '16進数で表示');
      await page.waitForFunction(() => document.querySelector('#hex-window h2').textContent.endsWith('[big.bin]'));
      await checkHexEnd(page, big);
      await screenshot(page, 'hex-view-end');
      // Halfway down the scroll bar, halfway through the member.
      await page.$eval('.hex-scroll', (e) => { e.scrollTop = (e.scrollHeight - e.clientHeight) / 2; });
      await page.waitForFunction(() => Number(document.querySelector('.hex-rows').dataset.first) < 400000);
      const middle = await shownHexRows(page);
      assert.ok(Math.abs(middle.first - 589825 / 2) < 100, `row ${middle.first}`);
      middle.rows.forEach((row, k) => {
        const r = middle.first + k;
        assert.equal(row, hexRow(r * 16, big.subarray(r * 16, r * 16 + 16)));
      });

      // An empty member has no rows.
      await fromContextMenu(page, 1, '16進数で表示');
      await page.waitForFunction(() => document.querySelector('#hex-window h2').textContent.endsWith('[empty]'));
      await page.waitForFunction(() => document.querySelector('.hex-rows').textContent === '');
      assert.deepEqual(requests.slice(loaded), [], 'requests after the page had loaded');
      assert.deepEqual(errors, []);
    });
  });
});

test('a member saved as a download holds exactly the bytes extract writes', async () => {
  await withScratch(async (scratch) => {
    const downloads = downloadsIn(scratch);
    const { files } = extracted(demo, scratch);
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      const finished = await downloadsInto(page, downloads);
      await chooseArchive(page, demo);
      // effect\불꽃.ypf is offered under its file-name part.
      await fromContextMenu(page, 2, '名前を付けて保存');
      assert.deepEqual(readFileSync(await finished('불꽃.ypf')), files['effect/불꽃.ypf']);
      await fromContextMenu(page, 3, '名前を付けて保存');
      assert.deepEqual(readFileSync(await finished('Portals.tbl')), files['Portals.tbl']);
      assert.deepEqual(errors, []);
    });
  });
});

test('all members into one zip, or into a folder, as extract writes them', async () => {
  await withScratch(async (scratch) => {
    const downloads = downloadsIn(scratch);
    const { files } = extracted(demo, scratch);
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      const finished = await downloadsInto(page, downloads);
      await chooseArchive(page, demo);

      // No folder access: one zip.
      await page.evaluate(() => { window.showDirectoryPicker = undefined; });
      await clickSave(page, '#miSaveAll');
      assert.deepEqual(unzipped(await finished('demo.zip')), files);

      // Folder access: the page writes into the folder picked (here the
      // page's private one, as the picker cannot be answered headless).
      await page.evaluate(() => { window.showDirectoryPicker = () => navigator.storage.getDirectory(); });
      const ended = await page.evaluate(() => Number(document.body.dataset.savesEnded ?? 0));
      await clickSave(page, '#miSaveAll');
      // Read once the save has ended, not while it writes.
      await page.waitForFunction((before) => Number(document.body.dataset.savesEnded ?? 0) > before,
                                 { timeout: 90000 }, ended);
      const written = await page.evaluateHandle(async () => {
        const found = {};
        const walk = async (folder, path) => {
          for await (const [name, handle] of folder.entries()) {
            if (handle.kind === 'directory')
              await walk(handle, `${path}${name}/`);
            else
              found[path + name] = [...new Uint8Array(await (await handle.getFile()).arrayBuffer())];
          }
        };
        await walk(await navigator.storage.getDirectory(), '');
        return found;
      });
      const inFolder = Object.fromEntries(Object.entries(await written.jsonValue()).map(([k, v]) => [k, Buffer.from(v)]));
      assert.deepEqual(inFolder, files);
      assert.deepEqual(errors, []);
    });
  });
});

test('names that lead outside the folder are refused with the desktop\'s warning', async () => {
  await withScratch(async (scratch) => {
    const downloads = downloadsIn(scratch);
    const hostile = join(scratch, 'hostile.dat');
    writeFileSync(hostile, archiveOf([
      { name: 'ok.bin', bytes: [1, 2, 3] },
      { name: '..\\..\\x', bytes: [4] },
      { name: '', bytes: [5] },
      { name: 'sub\\in.bin', bytes: [6, 7] },
      { name: 'C:\\x', bytes: [8] },
    ]));
    const { files, status } = extracted(hostile, scratch);
    assert.notEqual(status, 0, 'extract refuses some');
    assert.deepEqual(Object.keys(files).sort(), ['ok.bin', 'sub/in.bin']);

    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      const finished = await downloadsInto(page, downloads);
      await page.evaluate(() => { window.showDirectoryPicker = undefined; });
      await chooseArchive(page, hostile);
      await clickSave(page, '#miSaveAll');
      await page.waitForSelector('#warning[open]');
      assert.equal(await page.$eval('#warning-text', (e) => e.textContent),
                   '次のファイルは保存しませんでした。\n\n' +
                   '..\\..\\x (フォルダーの外を指す名前です)\n' +
                   '2 番目のファイル (名前が空です)\n' +
                   'C:\\x (フォルダーの外を指す名前です)');
      assert.deepEqual(unzipped(await finished('hostile.zip')), files);
      await screenshot(page, 'save-refused');
      await page.click('#warning button');

      // The one member selected alone, refused: nothing is written at all.
      await (await rowElement(page, 1)).click();
      await clickSave(page, '#miSaveSelected');
      await page.waitForSelector('#warning[open]');
      assert.equal(await page.$eval('#warning-text', (e) => e.textContent),
                   '次のファイルは保存しませんでした。\n\n..\\..\\x (フォルダーの外を指す名前です)');
      assert.deepEqual(unzipped(await finished('hostile.zip')), files, 'the earlier zip only');
      assert.deepEqual(readdirSync(downloads), ['hostile.zip']);
      assert.deepEqual(errors, []);
    });
  });
});

// The names of a zip's entries in their order, duplicates and all.
function zipEntryNames(zip) {
  const script = 'import sys, zipfile, json\nprint(json.dumps([i.filename for i in zipfile.ZipFile(sys.argv[1]).infolist()]))\n';
  const result = spawnSync('python3', ['-c', script, zip], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

test('a zip holds one entry a name, the later member\'s, as extract keeps it, and is named by what it holds', async () => {
  await withScratch(async (scratch) => {
    const downloads = downloadsIn(scratch);
    const twice = join(scratch, 'twice.dat');
    writeFileSync(twice, archiveOf([
      { name: 'a.txt', bytes: [1] },
      { name: 'd\\x.txt', bytes: [2] },
      { name: 'a.txt', bytes: [3, 3] },
      { name: 'd/x.txt', bytes: [4, 4] },
      { name: 'd\\y.txt', bytes: [5] },
    ]));
    const { files } = extracted(twice, scratch);
    assert.ok(run('extract', twice, '-o', join(scratch, 'again')).stderr.includes('置き換えます'));

    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      const finished = await downloadsInto(page, downloads);
      await page.evaluate(() => { window.showDirectoryPicker = undefined; });
      await chooseArchive(page, twice);
      await clickSave(page, '#miSaveAll');
      await page.waitForSelector('#warning[open]');
      assert.equal(await page.$eval('#warning-text', (e) => e.textContent),
                   '次のファイルは、同じ名前の後のファイルで置き換えたため保存しませんでした。\n\na.txt\nd\\x.txt');
      const zip = await finished('twice.zip');
      assert.deepEqual(zipEntryNames(zip).sort(), ['a.txt', 'd/x.txt', 'd/y.txt']);
      assert.deepEqual(unzipped(zip), files);
      await page.click('#warning button');

      // Some of the members: the zip says which, and the status line
      // where it went.
      const saveRows = async (rows, name) => {
        await (await rowElement(page, rows[0])).click();
        await page.keyboard.down('Control');
        for (const row of rows.slice(1))
          await (await rowElement(page, row)).click();
        await page.keyboard.up('Control');
        await clickSave(page, '#miSaveSelected');
        await finished(name);
        await page.waitForFunction((n) => document.getElementById('status').textContent.includes(n), {}, name);
        return page.$eval('#status', (e) => e.textContent);
      };
      assert.equal(await saveRows([4], 'twice - y.txt.zip'),
                   '1 個のファイルを twice - y.txt.zip としてダウンロード フォルダーに保存しました');
      assert.equal(await saveRows([3, 4], 'twice - d.zip'),
                   '2 個のファイルを twice - d.zip としてダウンロード フォルダーに保存しました');
      await saveRows([0, 4], 'twice - 2 個のファイル.zip');
      await screenshot(page, 'save-confirmed');
      assert.deepEqual(errors, []);
    });
  });
});

test('a member larger than one slice, alone, in a zip and in a folder, is extract\'s', async () => {
  await withScratch(async (scratch) => {
    const downloads = downloadsIn(scratch);
    // Small members around one of 9 MB and 5 bytes, read in slices of 8 MB.
    const big = Buffer.alloc((9 << 20) + 5);
    for (let i = 0; i < big.length; ++i)
      big[i] = (i * 13 + (i >> 16)) & 0xff;
    const archive = join(scratch, 'mixed.dat');
    writeFileSync(archive, archiveOf([
      { name: 'a.bin', bytes: [1, 2] },
      { name: 'big\\big.bin', bytes: big },
      { name: 'z.bin', bytes: [3] },
    ]));
    const { files } = extracted(archive, scratch);
    assert.deepEqual(Object.keys(files).sort(), ['a.bin', 'big/big.bin', 'z.bin']);
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      const finished = await downloadsInto(page, downloads);
      await chooseArchive(page, archive);
      await fromContextMenu(page, 1, '名前を付けて保存');
      assert.ok(readFileSync(await finished('big.bin')).equals(big));

      await page.evaluate(() => { window.showDirectoryPicker = undefined; });
      await clickSave(page, '#miSaveAll');
      assert.deepEqual(unzipped(await finished('mixed.zip')), files);

      await page.evaluate(() => { window.showDirectoryPicker = () => navigator.storage.getDirectory(); });
      await clickSave(page, '#miSaveAll');
      // The last member written is the one after the big one.
      await page.waitForFunction(async () => {
        try {
          const root = await navigator.storage.getDirectory();
          return (await (await root.getFileHandle('z.bin')).getFile()).size === 1;
        } catch {
          return false;
        }
      }, { polling: 100 });
      const inFolder = await page.evaluate(async () => {
        const root = await navigator.storage.getDirectory();
        const read = async (folder, name) => [...new Uint8Array(await (await (await folder.getFileHandle(name)).getFile()).arrayBuffer())];
        const sub = await root.getDirectoryHandle('big');
        const bigFile = await (await sub.getFileHandle('big.bin')).getFile();
        // The big one compared here by a digest of its bytes, not carried whole.
        const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', await bigFile.arrayBuffer()))];
        return { a: await read(root, 'a.bin'), z: await read(root, 'z.bin'), size: bigFile.size, digest };
      });
      assert.deepEqual(Buffer.from(inFolder.a), files['a.bin']);
      assert.deepEqual(Buffer.from(inFolder.z), files['z.bin']);
      assert.equal(inFolder.size, big.length);
      const { createHash } = await import('node:crypto');
      assert.deepEqual(Buffer.from(inFolder.digest), createHash('sha256').update(files['big/big.bin']).digest());
      assert.deepEqual(errors, []);
    });
  });
});

test('a long save shows its progress and stops when cancelled, keeping what it wrote', async () => {
  await withScratch(async (scratch) => {
    const members = Array.from({ length: 3000 }, (_, i) => ({ name: `m${i}.bin`, bytes: [i & 0xff] }));
    const archive = join(scratch, 'many.dat');
    writeFileSync(archive, archiveOf(members));
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      await chooseArchive(page, archive);
      await page.evaluate(() => { window.showDirectoryPicker = () => navigator.storage.getDirectory(); });
      await clickSave(page, '#miSaveAll');
      await page.waitForSelector('#saving[open]');
      assert.equal(await page.$eval('#saving-title', (e) => e.textContent), 'すべて保存');
      await page.waitForFunction(() => document.getElementById('saving-progress').value > 0);
      await screenshot(page, 'save-progress');
      await page.click('#saving-cancel');
      await page.waitForFunction(() => !document.getElementById('saving').open);
      // Let any write still in flight land before counting.
      await new Promise((resolve) => setTimeout(resolve, 500));
      const written = await page.evaluate(async () => {
        const names = [];
        for await (const name of (await navigator.storage.getDirectory()).keys())
          names.push(name);
        return names;
      });
      assert.ok(written.length > 0 && written.length < members.length, `${written.length} written`);
      assert.equal(await page.$eval('#warning', (e) => e.open), false);
      assert.deepEqual(errors, []);
    });
  });
});
