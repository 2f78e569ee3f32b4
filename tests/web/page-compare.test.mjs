// Comparing the open archive with its old version, as a user does it: the
// demo's second version open, the first chosen with "比較...". The 変更
// column against `kelvandor-cli diff` of the same two files, the removed
// member greyed with the old archive's offset and size, "変更のみ表示", the
// changed sprite's two versions side by side (each picture as `render`
// draws that version, the changed pixels marked as many as `diff` counts,
// the two animations stepped in step through both versions' frame times
// from `info --json`), "比較を終了" giving back the list as it was, and an
// old file that cannot be read leaving the page as it was. Screenshots go
// to KELVANDOR_SCREENSHOTS when it is set.
//   KELVANDOR_PAGE=build-web/page KELVANDOR_CLI=build/kelvandor-cli node --test tests/web/page-compare.test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { cliOn } from './harness/cli.mjs';
import { chooseArchive, doubleClickRow, shownRows, withKelvandorPage } from './harness/page.mjs';

const pageFolder = process.env.KELVANDOR_PAGE;
const cli = process.env.KELVANDOR_CLI;
const shots = process.env.KELVANDOR_SCREENSHOTS;
const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const oldDemo = join(root, 'examples', 'demo.dat');
const newDemo = join(root, 'examples', 'demo-v2.dat');
const japanese = { ...process.env, LC_ALL: 'ja_JP.UTF-8', LANGUAGE: '' };

function ok(...args) {
  const result = spawnSync(cli, args, { encoding: 'buffer', env: japanese, maxBuffer: 1 << 28 });
  assert.equal(result.status, 0, `kelvandor-cli ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

// A PNG's pixels as 8-bit RGBA, read by ImageMagick.
function pngRgba(file) {
  const result = spawnSync('convert', [file, '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 28 });
  assert.equal(result.status, 0, `convert ${file}: ${result.stderr}`);
  return result.stdout;
}

async function shot(page, name) {
  if (!shots)
    return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

// `list` of an archive: [name, offset, size] a member, in archive order.
function listed(archive) {
  return ok('list', archive).toString('utf8').split('\n').slice(0, -1).map((line) => line.split('\t'));
}

// `diff` of the two: { letter, names } a member (names: the old and new
// name of a move), and the lines under each, in order.
function differences() {
  // In English: the lines under a member are read here.
  const run = spawnSync(cli, ['diff', oldDemo, newDemo], { encoding: 'utf8', env: { ...process.env, LC_ALL: 'C.UTF-8', LANGUAGE: '' } });
  assert.equal(run.status, 1, `diff: ${run.stderr}`);
  const members = [];
  for (const line of run.stdout.split('\n').slice(0, -1)) {
    if (line.startsWith('  ')) members.at(-1).details.push(line.trim());
    else {
      const [letter, ...names] = line.split('\t');
      members.push({ letter, names, details: [] });
    }
  }
  return members;
}

const ColumnText = { A: '追加', D: '削除', M: '変更', R: '移動' };

// The old version chosen in the header's "比較...", once the list shows
// the comparison (or the status line says why not).
async function chooseOldVersion(page, file) {
  await page.$eval('#status', (element) => { element.textContent = ''; });
  await (await page.$('#compare')).uploadFile(file);
  await page.waitForFunction(() => document.getElementById('status').textContent !== '' &&
                                    (document.body.dataset.comparing === undefined ||
                                     document.body.classList.contains('comparing') &&
                                     document.querySelectorAll('#rows .row[data-change]').length > 0));
  return page.$eval('#status', (element) => element.textContent);
}

// The rows shown, each with its change key (data-change) after its cells.
async function comparedRows(page) {
  return page.$$eval('#rows .row', (rows) =>
    rows.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
      .map((row) => [...[...row.children].map((c) => c.textContent), row.dataset.change ?? null]));
}

// One of the two pictures: its size and RGBA.
async function canvasPixels(page, id) {
  return page.$eval(id, (canvas) => {
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return { width: canvas.width, height: canvas.height, data: Array.from(data) };
  });
}

// Pixels of the changed pixels' mark colour, opaque magenta.
function marked(data) {
  let n = 0;
  for (let k = 0; k + 3 < data.length; k += 4)
    n += data[k] === 255 && data[k + 1] === 0 && data[k + 2] === 255 ? 1 : 0;
  return n;
}

// What the view says it drew: definition, each side's image, base point, size.
async function shown(page) {
  const [d, images, x, y, size] = (await page.$eval('#sprite', (e) => e.dataset.shown ?? '')).split(',');
  const [oldImage, newImage] = images.split('/').map(Number);
  return { d: Number(d), oldImage, newImage, x: Number(x), y: Number(y), size };
}

// The picture of one side against `render` of that version.
async function assertLikeRender(page, scratch, archive, member, id, image) {
  const s = await shown(page);
  const out = join(scratch, `render-${basename(archive)}-${member}-${s.d}-${image}.png`);
  ok('render', archive, '--index', String(member), '--def', String(s.d), '--image', String(image),
     '--base', `${s.x},${s.y}`, '--size', s.size, '-o', out);
  const canvas = await canvasPixels(page, id);
  assert.equal(`${canvas.width}x${canvas.height}`, s.size);
  assert.ok(Buffer.from(canvas.data).equals(pngRgba(out)), `${id}: image ${image} of ${basename(archive)} as render draws it`);
}

// The animation's frames, each side's, at every moment either changes, in
// order from 0: each side shows the last frame begun, and holds its last
// once it has played them all, until the longer has.
function framesInStep(oldTimes, newTimes) {
  const starts = (times) => times.reduce((all, time) => [...all, all.at(-1) + time], [0]).slice(0, -1);
  const oldStarts = starts(oldTimes), newStarts = starts(newTimes);
  const moments = [...new Set([...oldStarts, ...newStarts])].sort((a, b) => a - b);
  const frameAt = (list, t) => list.filter((start) => start <= t).length - 1;
  return moments.map((t) => `${frameAt(oldStarts, t)},${frameAt(newStarts, t)}`);
}

test('the list compares two versions as diff does; a changed sprite shows both, in step; 比較を終了 puts it back', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-compare-'));
  try {
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      const opened = await chooseArchive(page, newDemo);
      const before = await shownRows(page);
      const oldList = listed(oldDemo), newList = listed(newDemo);
      assert.equal(before.length, newList.length);
      assert.equal(await page.$eval('.columns .change', (e) => e.hidden), true, 'no 変更 column before a comparison');

      const status = await chooseOldVersion(page, oldDemo);
      assert.deepEqual(errors, []);
      assert.equal(await page.$eval('.columns .change', (e) => [e.hidden, e.textContent].join()), 'false,変更');

      // Every member of the new version with its change as diff gives it,
      // then the removed ones, from the old version, greyed.
      const diff = differences();
      const changeOf = new Map();
      for (const { letter, names } of diff)
        if (letter !== 'D') changeOf.set(names.at(-1), letter);
      const removed = diff.filter(({ letter }) => letter === 'D').map(({ names }) => names[0]);
      const expected = [
        ...newList.map((cells) => {
          const letter = changeOf.get(cells[0]);
          return [...cells, letter ? ColumnText[letter] : '', letter ? { A: 'added', M: 'changed', R: 'moved' }[letter] : 'unchanged'];
        }),
        ...oldList.filter(([name]) => removed.includes(name)).map((cells) => [...cells, '削除', 'removed']),
      ];
      assert.ok(removed.length > 0 && changeOf.size >= 3, 'the demo update adds, removes, changes and moves');
      const rows = await comparedRows(page);
      assert.deepEqual(rows, expected);
      const grey = await page.$$eval('#rows .row', (all) => all.map((row) => [row.dataset.change, getComputedStyle(row).color]));
      const colours = new Map(grey);
      assert.notEqual(colours.get('removed'), colours.get('unchanged') ?? colours.get('changed'), 'removed rows are greyed');
      // The status line counts the changes, as the summary does.
      for (const [letter, word] of Object.entries(ColumnText)) {
        const count = diff.filter((m) => m.letter === letter).length;
        if (count > 0) assert.ok(status.includes(`${word} ${count}`), `${status} says ${word} ${count}`);
      }
      await shot(page, 'page-compare-list');

      // Changes only: the rows diff prints, each once.
      await page.click('#changesOnly');
      await page.waitForFunction((n) => document.querySelectorAll('#rows .row').length === n, {}, diff.length);
      assert.deepEqual(await comparedRows(page), expected.filter((row) => row[3] !== ''));
      await page.click('#changesOnly');
      await page.waitForFunction((n) => document.querySelectorAll('#rows .row').length === n, {}, expected.length);

      // The changed sprite: both versions side by side.
      const sprite = diff.find(({ letter, details }) => letter === 'M' && details.some((d) => d.startsWith('def ')));
      const spriteName = sprite.names[0];
      const newIndex = newList.findIndex(([name]) => name === spriteName);
      const oldIndex = oldList.findIndex(([name]) => name === spriteName);
      const [, d, image, pixels] = sprite.details[0].match(/^def (\d+): image (\d+) changed \((\d+) pixels\)/);
      // Its row, unsorted and unfiltered, is its place in the new version.
      await doubleClickRow(page, newIndex);
      await page.waitForFunction((caption) => document.getElementById('sprite').open &&
        document.getElementById('sprite').classList.contains('comparing') &&
        document.getElementById('sprite-caption').textContent === caption, {}, `YPFビューア - 比較 - [${spriteName}]`);
      assert.equal(await page.$eval('#sprite-old-panel', (e) => e.hidden), false);
      await page.select('#sprite-definitions', d);
      await page.waitForFunction((want) => document.getElementById('sprite').dataset.definition === want, {}, d);
      await page.$eval('#sprite', (e) => { delete e.dataset.shown; });
      await page.select('#sprite-images', image);
      await page.waitForFunction((want) => (document.getElementById('sprite').dataset.shown ?? '').startsWith(want), {}, `${d},${image}/${image},`);
      await assertLikeRender(page, scratch, oldDemo, oldIndex, '#sprite-old-canvas', Number(image));
      await assertLikeRender(page, scratch, newDemo, newIndex, '#sprite-canvas', Number(image));
      assert.equal(marked((await canvasPixels(page, '#sprite-canvas')).data), 0, 'nothing marked before it is asked for');

      // The changed pixels marked on both, as many as diff counts.
      await page.click('[data-action="mark-changes"]');
      await page.waitForFunction(() => document.getElementById('sprite').dataset.changed !== undefined);
      assert.equal(await page.$eval('#sprite', (e) => e.dataset.changed), pixels);
      assert.equal(marked((await canvasPixels(page, '#sprite-canvas')).data), Number(pixels));
      assert.equal(marked((await canvasPixels(page, '#sprite-old-canvas')).data), Number(pixels));
      // The status line counts them, as the desktop's does.
      await page.waitForFunction((text) => document.getElementById('sprite-status').textContent.endsWith(text), {},
                                 `  変更: ${Number(pixels).toLocaleString('en-US')} ピクセル`);
      await shot(page, 'page-compare-sprite');

      // The animation whose frame times changed, stepped: both sides' frames
      // at every moment either changes, round to the start.
      const animation = sprite.details[0].match(/animation (\d+): frame times/)[1];
      const info = (archive, member) => JSON.parse(ok('info', archive, '--index', String(member), '--json').toString('utf8'));
      const times = (archive, member) => info(archive, member).Definitions[Number(d)].AnimationDefs[Number(animation)].Frames.map((f) => f.Time);
      const steps = framesInStep(times(oldDemo, oldIndex), times(newDemo, newIndex));
      assert.ok(steps.some((step) => step.split(',')[0] !== step.split(',')[1]), 'the two versions part somewhere');
      await page.select('#sprite-animations', animation);
      await page.waitForFunction(() => document.getElementById('sprite').dataset.frame !== undefined);
      await page.click('[data-action="play-pause"]');
      const seen = [];
      for (let k = 0; k <= steps.length; ++k) {
        await page.$eval('#sprite', (e) => { delete e.dataset.frame; });
        await page.click('[data-action="next-frame"]');
        await page.waitForFunction(() => document.getElementById('sprite').dataset.frame !== undefined);
        seen.push(await page.$eval('#sprite', (e) => e.dataset.frame));
      }
      // Wherever the pause left it, the steps go round the same moments.
      const start = steps.indexOf(seen[0]);
      assert.ok(start >= 0, `${seen[0]} is a moment of ${steps}`);
      assert.deepEqual(seen, [...steps, ...steps].slice(start, start + seen.length));
      // The status line says which frame each side shows (- for none).
      const [oldFrame, newFrame] = seen.at(-1).split(',').map((f) => (Number(f) < 0 ? '-' : f));
      await page.waitForFunction((text) => document.getElementById('sprite-status').textContent.includes(text), {},
                                 `  コマ: 旧 ${oldFrame} / 新 ${newFrame}  変更: `);
      await shot(page, 'page-compare-animation');

      // 比較を終了: the list, the status line and the page as they were.
      await page.click('#miEndCompare');
      await page.waitForFunction(() => !document.body.classList.contains('comparing'));
      await page.waitForFunction((n) => document.querySelectorAll('#rows .row').length === n &&
        document.querySelectorAll('#rows .row[data-change]').length === 0, {}, before.length);
      assert.deepEqual(await shownRows(page), before);
      assert.equal(await page.$eval('#status', (e) => e.textContent), opened);
      assert.equal(await page.$eval('.columns .change', (e) => e.hidden), true);
      assert.equal(await page.$eval('#miEndCompare', (e) => e.hidden), true);
      assert.equal(await page.$eval('#sprite', (e) => e.open), false, 'the two versions close with the comparison');
      assert.deepEqual(errors, []);
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test('an old version that cannot be read leaves the page as it was, with the reader\'s message', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-compare-'));
  try {
    // A count of a thousand members and no index after it.
    const damaged = join(scratch, 'damaged.dat');
    writeFileSync(damaged, Buffer.from([0xe8, 0x03, 0, 0, 1, 2, 3]));
    const expected = cliOn(damaged, 'list').stderr.trim().replaceAll('"damaged.dat"', '"old/damaged.dat"');
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      const opened = await chooseArchive(page, newDemo);
      const before = await shownRows(page);
      const message = await chooseOldVersion(page, damaged);
      assert.equal(message, expected.replace(/^kelvandor-cli: /, ''));
      assert.equal(await page.$eval('#status', (e) => e.classList.contains('error')), true);
      assert.equal(await page.evaluate(() => document.body.classList.contains('comparing')), false);
      assert.deepEqual(await shownRows(page), before);
      assert.notEqual(opened, message);
      assert.deepEqual(errors, []);
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
