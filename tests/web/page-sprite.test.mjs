// The sprite viewer as a user meets it: a sprite member double-clicked in
// the demo archive, every image of every demo sprite on the canvas pixel for
// pixel as `kelvandor-cli render` draws it (also after the base point is
// dragged), an animation's frames shown for their times from `info --json`,
// pause and step, the saved PNG against `export`'s, the saved animated PNG's
// frames and delays against `export`'s pictures and sidecar, and a damaged
// sprite file shown as such in the viewer (an empty picture, the command
// line's message in its status line), after which the viewer carries on. Screenshots go to KELVANDOR_SCREENSHOTS when it is set.
//   KELVANDOR_PAGE=build-web/page KELVANDOR_CLI=build/kelvandor-cli node --test tests/web/page-sprite.test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { cliOn } from './harness/cli.mjs';
import { chooseArchive, withKelvandorPage } from './harness/page.mjs';

const pageFolder = process.env.KELVANDOR_PAGE;
const cli = process.env.KELVANDOR_CLI;
const shots = process.env.KELVANDOR_SCREENSHOTS;
const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const demo = join(root, 'examples', 'demo.dat');
// The page's own PNG library (web/node_modules), to read its animated PNG.
const UPNG = createRequire(join(root, 'web', 'package.json'))('upng-js');
const japanese = { ...process.env, LC_ALL: 'ja_JP.UTF-8', LANGUAGE: '' };

function run(...args) {
  const result = spawnSync(cli, args, { encoding: 'buffer', env: japanese, maxBuffer: 1 << 28 });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr.toString('utf8') };
}

function ok(...args) {
  const result = run(...args);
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

// The picture on the canvas: its size and RGBA.
async function canvasPixels(page) {
  return page.$eval('#sprite-canvas', (canvas) => {
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return { width: canvas.width, height: canvas.height, rgba: Array.from(data) };
  });
}

// What the view says it drew: definition, image, base point and size.
async function shown(page) {
  const [d, i, x, y, size] = (await page.$eval('#sprite', (e) => e.dataset.shown ?? '')).split(',');
  return { d: Number(d), i: Number(i), x: Number(x), y: Number(y), size };
}

async function choose(page, list, value) {
  await page.select(list, String(value));
}

// A definition chosen, once its images and animations are listed.
async function chooseDefinition(page, d) {
  await page.$eval('#sprite', (e) => { delete e.dataset.definition; });
  await choose(page, '#sprite-definitions', d);
  await page.waitForFunction((want) => document.getElementById('sprite').dataset.definition === want, {}, String(d));
}

// An image chosen, once it is drawn.
async function chooseImage(page, d, i) {
  await page.$eval('#sprite', (e) => { delete e.dataset.shown; });
  await choose(page, '#sprite-images', i);
  await waitShown(page, d, i);
}

async function waitShown(page, d, i) {
  await page.waitForFunction((want) => (document.getElementById('sprite').dataset.shown ?? '').startsWith(want),
                             {}, `${d},${i},`);
}

// The canvas against `render` of the same sprite, image, base point and size.
async function assertLikeRender(page, scratch, member) {
  const s = await shown(page);
  const out = join(scratch, `render-${member}-${s.d}-${s.i}.png`);
  ok('render', demo, '--index', String(member), '--def', String(s.d), '--image', String(s.i),
     '--base', `${s.x},${s.y}`, '--size', s.size, '-o', out);
  const canvas = await canvasPixels(page);
  assert.equal(`${canvas.width}x${canvas.height}`, s.size);
  const expected = pngRgba(out);
  const got = Buffer.from(canvas.rgba);
  assert.ok(got.equals(expected), `member ${member}, definition ${s.d}, image ${s.i} at ${s.x},${s.y}: ` +
            `${countDifferent(got, expected)} bytes differ from render`);
}

function countDifferent(a, b) {
  let n = Math.abs(a.length - b.length);
  for (let k = 0; k < Math.min(a.length, b.length); ++k) n += a[k] !== b[k] ? 1 : 0;
  return n;
}

async function waitDownload(folder, name) {
  const file = join(folder, name);
  for (let k = 0; k < 200 && !existsSync(file); ++k)
    await new Promise((resolve) => setTimeout(resolve, 50));
  assert.ok(existsSync(file), `${name} was downloaded (found ${readdirSync(folder)})`);
  return file;
}

// The sprite members of the demo, as `list` prints them.
function spriteMembers() {
  return ok('list', demo).toString('utf8').split('\n').slice(0, -1)
    .map((line, index) => ({ index, name: line.split('\t')[0] }))
    .filter(({ name }) => /\.ypf$/i.test(name));
}

test('the sprite viewer draws, plays and saves as the command line does', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvandor-sprite-'));
  const downloads = join(scratch, 'downloads');
  mkdirSync(downloads);
  try {
    await withKelvandorPage(pageFolder, async ({ page, errors }) => {
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await chooseArchive(page, demo);
      const sprites = spriteMembers();
      assert.ok(sprites.length >= 2, 'the demo holds sprites');
      await page.waitForFunction((n) => document.querySelectorAll('#rows .row').length >= n, {}, sprites.at(-1).index + 1);

      // Every image of every sprite, each opened by a double-click on its row.
      for (const { index, name } of sprites) {
        const row = await page.$(`#rows .row[data-member="${index}"]`);
        await row.click({ count: 2 });
        await page.waitForFunction((caption) => document.getElementById('sprite').open &&
          document.getElementById('sprite-caption').textContent === caption, {}, `YPFビューア - [${name}]`);
        const info = JSON.parse(ok('info', demo, '--index', String(index), '--json').toString('utf8'));
        const definitions = await page.$$eval('#sprite-definitions option', (o) => o.map((e) => e.value));
        assert.deepEqual(definitions, info.Definitions.map((_, d) => String(d)));
        for (const [d, definition] of info.Definitions.entries()) {
          await chooseDefinition(page, d);
          assert.equal(await page.$$eval('#sprite-images option', (o) => o.length), definition.ImageDefs.length);
          const animations = await page.$$eval('#sprite-animations option', (o) => o.map((e) => Number(e.value)));
          assert.deepEqual(animations, definition.AnimationDefs.flatMap((a, k) => (a.Frames.length > 0 ? [k] : [])));
          for (let i = 0; i < definition.ImageDefs.length; ++i) {
            await chooseImage(page, d, i);
            await assertLikeRender(page, scratch, index);
          }
        }
      }
      await shot(page, 'sprite-1x');

      // The first sprite again: dragging the base point, zoom and the readout.
      const first = sprites[0];
      await (await page.$(`#rows .row[data-member="${first.index}"]`)).click({ count: 2 });
      await page.waitForFunction((caption) => document.getElementById('sprite-caption').textContent === caption &&
        document.getElementById('sprite').dataset.definition === undefined, {}, `YPFビューア - [${first.name}]`);
      await chooseDefinition(page, 0);
      await chooseImage(page, 0, 0);
      const before = await shown(page);
      const box = await (await page.$('#sprite-canvas')).boundingBox();
      await page.mouse.move(box.x + 100, box.y + 100);
      await page.mouse.down();
      await page.mouse.move(box.x + 60, box.y + 50, { steps: 4 });
      await page.mouse.up();
      await page.waitForFunction((want) => document.getElementById('sprite').dataset.shown.startsWith(want),
                                 {}, `0,0,${before.x - 40},${before.y - 50},`);
      await assertLikeRender(page, scratch, first.index);
      await shot(page, 'sprite-dragged');

      for (let k = 0; k < 3; ++k) await page.click('[data-action="zoom-in"]');
      // The core answers each step, one after another.
      await page.waitForFunction(() => document.getElementById('sprite').dataset.zoom === '4');
      const zoomed = await page.$eval('#sprite-canvas', (c) => [c.width, c.style.width]);
      assert.equal(zoomed[1], `${zoomed[0] * 4}px`, 'zoom 4x scales the canvas, not its pixels');
      const after = await shown(page);
      const zbox = await (await page.$('#sprite-canvas')).boundingBox();
      // The pixel 3 right of and 5 above the base point.
      await page.mouse.move(zbox.x + (after.x + 3) * 4 + 1, zbox.y + (after.y - 5) * 4 + 1);
      // The core words the line, which comes once it has answered.
      await page.waitForFunction(() => document.getElementById('sprite-status').textContent.includes('(3, -5)'));
      const status = await page.$eval('#sprite-status', (e) => e.textContent);
      const canvas = await canvasPixels(page);
      const k = ((after.y - 5) * canvas.width + after.x + 3) * 4;
      assert.match(status, /^4x/);
      assert.ok(status.includes(`(3, -5)`), status);
      assert.ok(status.includes(`RGBA ${canvas.rgba.slice(k, k + 4).join(', ')}`), status);
      // The crosshair crosses at the base point, zoomed.
      await page.click('[data-action="crosshair"]');
      const cross = await page.$eval('#sprite-panel .crosshair', (c) => [c.hidden, c.children[0].style.top, c.children[1].style.left]);
      assert.deepEqual(cross, [false, `${after.y * 4}px`, `${after.x * 4}px`]);
      await page.mouse.move(zbox.x + (after.x + 3) * 4 + 1, zbox.y + (after.y - 5) * 4 + 1);
      await shot(page, 'sprite-zoomed-readout');
      await page.click('[data-action="crosshair"]');
      await page.click('[data-action="zoom-1"]');

      // The exported image: the shown one, as `export` writes it.
      const exported = join(scratch, 'export');
      ok('export', demo, '--index', String(first.index), '-o', exported);
      const sidecar = JSON.parse(readFileSync(join(exported, 'sprite.json'), 'utf8'));
      await page.click('[data-action="save-image"]');
      const savedImage = await waitDownload(downloads, 'def0_img0.png');
      assert.ok(pngRgba(savedImage).equals(pngRgba(join(exported, 'def0_img0.png'))), 'the saved PNG holds export\'s RGBA');

      // An animation: frames in order, each armed for its own time.
      const definition = sidecar.Definitions[0];
      const animation = definition.AnimationDefs.find((a) => a.Frames.length > 1);
      await page.evaluate(() => {
        window.shownFrames = [];
        new MutationObserver(() => {
          const e = document.getElementById('sprite');
          window.shownFrames.push({ frame: Number(e.dataset.frame), at: performance.now() });
        }).observe(document.getElementById('sprite'), { attributeFilter: ['data-frame'] });
      });
      await choose(page, '#sprite-animations', animation.Index);
      const frames = animation.Frames;
      const cycle = frames.reduce((sum, f) => sum + f.Time, 0);
      await page.waitForFunction((n) => window.shownFrames.length >= n, { timeout: cycle * 3 + 5000 }, frames.length + 1);
      await shot(page, 'sprite-animation');
      const seen = await page.evaluate(() => window.shownFrames);
      for (let f = 0; f < frames.length; ++f) {
        assert.equal(seen[f].frame, f);
        const stayed = seen[f + 1].at - seen[f].at;
        // A timer fires no earlier than asked; the page adds a draw.
        assert.ok(stayed >= frames[f].Time - 2 && stayed < frames[f].Time + 250,
                  `frame ${f} stayed ${stayed} ms, its time is ${frames[f].Time}`);
      }
      assert.equal(seen[frames.length].frame, 0, 'after the last frame comes the first');

      // Pause holds the frame; step goes on by one and back by one.
      await page.click('[data-action="play-pause"]');
      const paused = await page.$eval('#sprite', (e) => e.dataset.frame);
      await new Promise((resolve) => setTimeout(resolve, Math.max(...frames.map((f) => f.Time)) + 100));
      assert.equal(await page.$eval('#sprite', (e) => e.dataset.frame), paused);
      await page.click('[data-action="next-frame"]');
      await page.waitForFunction((f) => document.getElementById('sprite').dataset.frame === f, {},
                                 String((Number(paused) + 1) % frames.length));
      await page.click('[data-action="previous-frame"]');
      await page.waitForFunction((f) => document.getElementById('sprite').dataset.frame === f, {}, paused);
      // A frame is drawn as render draws its image.
      await assertLikeRender(page, scratch, first.index);

      // The saved animation: export's frames (its pictures placed on its
      // canvas) and times.
      await page.click('[data-action="save-animation"]');
      const savedAnimation = await waitDownload(downloads, `def0_anim${animation.Index}.png`);
      const apng = UPNG.decode(readFileSync(savedAnimation));
      const decoded = UPNG.toRGBA8(apng).map((frame) => Buffer.from(frame));
      const played = frames.slice(0, animation.PlayedFrames);
      assert.equal(apng.width, animation.Width);
      assert.equal(apng.height, animation.Height);
      assert.deepEqual(apng.frames.map((f) => f.delay), played.map((f) => f.Time));
      assert.equal(apng.tabs.acTL.num_plays, animation.PlayedFrames < frames.length ? 1 : 0);
      // The browser reads the same frames and times from it.
      const browserRead = await page.evaluate(async (bytes) => {
        const decoder = new ImageDecoder({ data: new Uint8Array(bytes), type: 'image/png' });
        await decoder.tracks.ready;
        const track = decoder.tracks.selectedTrack;
        const durations = [];
        for (let f = 0; f < track.frameCount; ++f) {
          const { image } = await decoder.decode({ frameIndex: f });
          durations.push(image.duration / 1000);
          image.close();
        }
        return { animated: track.animated, durations };
      }, [...readFileSync(savedAnimation)]);
      assert.deepEqual(browserRead, { animated: true, durations: played.map((f) => f.Time) });
      played.forEach((frame, f) => {
        const expected = Buffer.alloc(animation.Width * animation.Height * 4);
        const image = definition.ImageDefs[frame.ImageDefIndex];
        if (image && image.File) {
          const pixels = pngRgba(join(exported, image.File));
          const left = animation.BaseX - image.BaseX, top = animation.BaseY - image.BaseY;
          for (let y = 0; y < image.Height; ++y)
            pixels.copy(expected, ((top + y) * animation.Width + left) * 4, y * image.Width * 4, (y + 1) * image.Width * 4);
        }
        assert.ok(decoded[f].equals(expected), `frame ${f} of the animated PNG: ${countDifferent(decoded[f], expected)} bytes differ`);
      });

      // A damaged sprite file shows in the viewer as it is: under its name,
      // no lists, an empty picture, and the core's message (the command
      // line's) in the viewer's status line, which the pointer leaves be.
      // The page's own status line is not the viewer's.
      ok('extract', demo, first.name, '-o', join(scratch, 'extracted'));
      const whole = join(scratch, 'whole.ypf');
      writeFileSync(whole, readFileSync(join(scratch, 'extracted', first.name)));
      const damaged = join(scratch, 'damaged.ypf');
      writeFileSync(damaged, readFileSync(whole).subarray(0, 200));
      const refused = cliOn(damaged, 'info');
      assert.notEqual(refused.status, 0);
      const pageStatus = await page.$eval('#status', (e) => e.textContent);
      await (await page.$('#open')).uploadFile(damaged);
      await page.waitForFunction(() => document.getElementById('sprite-caption').textContent === 'YPFビューア - [damaged.ypf]');
      const viewerStatus = () => page.$eval('#sprite-status', (e) => ({ text: e.textContent, error: e.classList.contains('error') }));
      assert.deepEqual(await viewerStatus(), { text: refused.stderr.trim(), error: true });
      assert.equal(await page.$$eval('#sprite-definitions option, #sprite-images option, #sprite-animations option', (o) => o.length), 0);
      assert.deepEqual(await canvasPixels(page), { width: 1, height: 1, rgba: [0, 0, 0, 0] });
      const panel = await (await page.$('#sprite-panel')).boundingBox();
      await page.mouse.move(panel.x + panel.width / 2, panel.y + panel.height / 2, { steps: 3 });
      assert.deepEqual(await viewerStatus(), { text: refused.stderr.trim(), error: true });
      assert.deepEqual(await page.$eval('#status', (e) => [e.textContent, e.classList.contains('error')]), [pageStatus, false]);
      await shot(page, 'sprite-damaged');

      // The whole sprite file next: its lists, its pictures, the status
      // line the viewer's own again.
      await (await page.$('#open')).uploadFile(whole);
      await page.waitForFunction(() => document.getElementById('sprite-caption').textContent === 'YPFビューア - [whole.ypf]');
      assert.equal((await viewerStatus()).error, false);
      await chooseDefinition(page, 0);
      await chooseImage(page, 0, 1);
      await assertLikeRender(page, scratch, first.index);
      assert.notEqual((await viewerStatus()).text, refused.stderr.trim());

      // Esc closes the viewer, as it closes the text windows.
      await page.focus('#sprite-definitions');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('sprite').open);
      assert.deepEqual(errors, []);
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
