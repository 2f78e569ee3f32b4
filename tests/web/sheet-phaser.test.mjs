// A sprite sheet that kelvandor-cli exports, read by a real client of the
// Aseprite format: every sprite of an archive is exported with --sheet,
// each sheet loaded in headless Chromium through Phaser's Aseprite loader,
// and the animations Phaser builds from the frame tags are compared with
// what the sprite itself holds, as `info --json` reads it.
//   node sheet-phaser.test.mjs CLI ARCHIVE WORK_FOLDER
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
// Said plainly rather than as a failed import.
if (!existsSync(join(here, 'node_modules', 'phaser')) || !existsSync(join(here, 'node_modules', 'puppeteer-core'))) {
  console.error(`${here}/node_modules lacks phaser or puppeteer-core: run npm ci there (scripts/setup.sh's kelvandor_web_packages does)`);
  process.exit(77);
}
const { withPage } = await import('./harness/browser.mjs');
const { Checks } = await import('./harness/check.mjs');
const { serveFolders } = await import('./harness/server.mjs');

const [cli, archive, work] = process.argv.slice(2);
if (!work) {
  console.error('usage: node sheet-phaser.test.mjs CLI ARCHIVE WORK_FOLDER');
  process.exit(2);
}
const sheets = join(work, 'sheets');
rmSync(sheets, { recursive: true, force: true });
mkdirSync(sheets, { recursive: true });
execFileSync(cli, ['export', archive, '--all-sprites', '--sheet', '-o', sheets], { stdio: 'inherit' });

// The folders export wrote: one per sprite member, named after it.
const folders = readdirSync(sheets, { recursive: true, withFileTypes: true })
  .filter((entry) => entry.isFile() && entry.name === 'sheet.json')
  .map((entry) => relative(sheets, entry.parentPath ?? entry.path))
  .sort();

// What the sprite says each tag must play: an image alone, or an
// animation's frames up to and with the first of time 0.
function expectedTags(sprite) {
  const tags = [];
  sprite.Definitions.forEach((definition, d) => {
    const size = (image) => [image.EndX - image.StartX, image.EndY - image.StartY];
    definition.ImageDefs.forEach((image, i) => {
      const [w, h] = size(image);
      if (w > 0 && h > 0) tags.push({ key: `def${d}_img${i}`, frames: [{ image: i, size: [w, h], duration: 100 }] });
    });
    definition.AnimationDefs.forEach((animation, a) => {
      const stop = animation.Frames.findIndex((frame) => frame.Time === 0);
      const played = stop < 0 ? animation.Frames : animation.Frames.slice(0, stop + 1);
      if (played.length === 0) return;
      const shown = played.map((frame) => definition.ImageDefs[frame.ImageDefIndex]).filter(Boolean);
      const canvas = {
        left: Math.min(...shown.map((m) => m.StartX)),
        top: Math.min(...shown.map((m) => m.StartY)),
        right: Math.max(...shown.map((m) => m.EndX)),
        bottom: Math.max(...shown.map((m) => m.EndY)),
      };
      tags.push({
        key: `def${d}_anim${a}`,
        frames: played.map((frame) => {
          const image = definition.ImageDefs[frame.ImageDefIndex];
          return {
            image: frame.ImageDefIndex,
            size: size(image),
            duration: frame.Time,
            source: [canvas.right - canvas.left, canvas.bottom - canvas.top],
            placed: [image.StartX - canvas.left, image.StartY - canvas.top],
          };
        }),
      });
    });
  });
  return tags;
}

const checks = new Checks();
checks.true(folders.length >= 3, `export wrote sheets for ${folders.length} sprites, expected at least 3`);
const server = await serveFolders({
  '/modules/': join(here, 'node_modules'),
  '/page/': join(here, 'sheet'),
  '/export/': sheets,
});
try {
  await withPage(async (page, errors) => {
    for (const folder of folders) {
      const member = folder.split(sep).join('\\');
      const sprite = JSON.parse(execFileSync(cli, ['info', '--json', archive, '--member', member], { encoding: 'utf8' }));
      await page.goto(`${server.url}/page/phaser.html?sheet=${encodeURIComponent(folder.split(sep).join('/'))}`);
      await page.waitForFunction(() => window.sheetResult !== undefined, { timeout: 15000 });
      const result = await page.evaluate(() => window.sheetResult);
      const got = new Map(result.animations.map((animation) => [animation.key, animation.frames]));
      const expected = expectedTags(sprite);
      checks.equal([...got.keys()].sort(), expected.map((tag) => tag.key).sort(), `${member}: the animations Phaser made`);

      // Each image has one rectangle, wherever it is shown; different
      // images have different ones, and all lie inside the atlas.
      const rectangleOf = new Map();
      for (const tag of expected) {
        const frames = got.get(tag.key) ?? [];
        checks.equal(frames.length, tag.frames.length, `${member} ${tag.key}: frames`);
        tag.frames.forEach((want, k) => {
          const frame = frames[k];
          if (!frame) return;
          const what = `${member} ${tag.key} frame ${k}`;
          checks.equal(frame.cut.slice(2), want.size, `${what}: rectangle size`);
          checks.equal(frame.duration, want.duration, `${what}: duration`);
          if (want.source) {
            checks.equal(frame.source, want.source, `${what}: the animation's canvas`);
            checks.equal(frame.placed, want.placed, `${what}: its place on the canvas`);
          }
          checks.true(frame.cut[0] >= 0 && frame.cut[1] >= 0 && frame.cut[0] + frame.cut[2] <= result.width &&
                      frame.cut[1] + frame.cut[3] <= result.height, `${what}: ${frame.cut} lies outside the atlas`);
          const key = `${tag.key.split('_')[0]}/${want.image}`;
          if (!rectangleOf.has(key)) rectangleOf.set(key, frame.cut);
          checks.equal(frame.cut, rectangleOf.get(key), `${what}: the rectangle of image ${key}`);
        });
      }
      const distinct = new Set([...rectangleOf.values()].map((cut) => cut.slice(0, 2).join(',')));
      checks.equal(distinct.size, rectangleOf.size, `${member}: distinct images at distinct places`);
    }
    checks.equal(errors, [], 'errors the pages reported');
  });
} finally {
  await server.close();
}
checks.finish(`${folders.length} sheets read by Phaser as the sprites hold them`);
