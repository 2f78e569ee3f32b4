// The sprite viewer's core in the page against the command line, without a
// browser: every picture composed as `render` draws it, every image as
// `export`'s PNG holds it, an animation's frames and times as the export's
// sidecar lays them out (long frames cut in pieces of the limit given), and
// a damaged sprite's message as `info`'s, the sprite before it kept.
//   node tests/web/core-sprite.test.cjs PAGE_FOLDER KELVANDOR_CLI
'use strict';

const assert = require('assert');
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const { coreTestSetting, loadCore, openArchive, fileSource } = require('./harness/core.cjs');

const { pageFolder, cli, demo, scratch, japanese } = coreTestSetting(__filename);

function cliRun(...args) {
  return execFileSync(cli, args, { maxBuffer: 1 << 28, env: japanese, stdio: ['ignore', 'pipe', 'pipe'] });
}

// A PNG's pixels as 8-bit RGBA, read by ImageMagick.
function pngRgba(file) {
  return execFileSync('convert', [file, '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 28 });
}

function spriteMembers(archive) {
  return [...Array(archive.count()).keys()].filter((i) => archive.kind(i) === 'sprite');
}

test('pictures, images and animations as render and export give them', async () => {
  const core = await loadCore(pageFolder);
  const { archive, error } = await openArchive(core, demo);
  assert.equal(error, '');
  const sprite = new core.Sprite();
  const members = spriteMembers(archive);
  assert.ok(members.length > 0);
  for (const m of members) {
    assert.equal(sprite.openMember(archive, m).error, undefined);
    const folder = path.join(scratch, `export-${m}`);
    cliRun('export', demo, '--index', String(m), '-o', folder);
    const sidecar = JSON.parse(fs.readFileSync(path.join(folder, 'sprite.json'), 'utf8'));
    assert.equal(sprite.count(), sidecar.Definitions.length);
    for (const [d, definition] of sidecar.Definitions.entries()) {
      const lists = sprite.definition(d);
      assert.equal(lists.images, definition.ImageDefs.length);
      for (const [i, image] of definition.ImageDefs.entries()) {
        // An odd size and a base point near the edge, so clipping is met.
        const out = path.join(scratch, `render-${m}-${d}-${i}.png`);
        cliRun('render', demo, '--index', String(m), '--def', String(d), '--image', String(i),
               '--base', '5,17', '--size', '37x29', '-o', out);
        const composed = sprite.compose(d, i, 37, 29, 5, 17);
        assert.ok(Buffer.from(composed.rgba).equals(pngRgba(out)), `member ${m}, definition ${d}, image ${i}`);
        const picture = sprite.image(d, i);
        assert.equal(picture.name, `def${d}_img${i}.png`);
        if (image.File) {
          assert.equal(picture.name, image.File);
          assert.deepEqual([picture.width, picture.height, picture.baseX, picture.baseY],
                           [image.Width, image.Height, image.BaseX, image.BaseY]);
          assert.ok(Buffer.from(picture.rgba).equals(pngRgba(path.join(folder, image.File))),
                    `member ${m}, definition ${d}, image ${i} as exported`);
        }
      }
      for (const animation of definition.AnimationDefs.filter((a) => a.Frames.length > 0)) {
        const laidOut = sprite.animation(d, animation.Index, 65535);
        const played = animation.Frames.slice(0, animation.PlayedFrames);
        assert.deepEqual([laidOut.width, laidOut.height, laidOut.baseX, laidOut.baseY],
                         [animation.Width, animation.Height, animation.BaseX, animation.BaseY]);
        assert.deepEqual(laidOut.times, played.map((f) => f.Time));
        assert.equal(laidOut.loops, animation.PlayedFrames === animation.Frames.length);
        // A limit below a frame's time repeats the frame, its time cut.
        const limit = Math.max(1, Math.floor(Math.max(...played.map((f) => f.Time)) / 2));
        const cut = sprite.animation(d, animation.Index, limit);
        const pieces = played.flatMap((f) => {
          const out = [];
          let t = f.Time;
          for (; t > limit; t -= limit) out.push(limit);
          return [...out, t];
        });
        assert.deepEqual(cut.times, pieces);
        assert.equal(cut.frames.length, pieces.length);
      }
    }
  }
});

test('a damaged sprite: the core\'s message, and the sprite before it kept', async () => {
  const core = await loadCore(pageFolder);
  const { archive } = await openArchive(core, demo);
  const sprite = new core.Sprite();
  const m = spriteMembers(archive)[0];
  const count = sprite.openMember(archive, m).count;
  assert.equal(count, sprite.count());
  cliRun('extract', demo, '-o', path.join(scratch, 'extracted'));
  const whole = fs.readFileSync(path.join(scratch, 'extracted', archive.name(m)));
  // Cut at every length from the header on: each either loads or fails with
  // info's message, and the sprite shown stays whole.
  for (const length of [0, 1, 2, 10, 40, 100, 200, whole.length >> 1, whole.length - 1]) {
    const name = `cut-${length}.ypf`;
    const file = path.join(scratch, name);
    fs.writeFileSync(file, whole.subarray(0, length));
    core.kelvandorFiles.set(name, fileSource(file));
    const failed = sprite.openFile(name, name).error ?? '';
    const info = spawnSync(cli, ['info', file], { encoding: 'utf8', env: japanese });
    // The command line names the file in full, the page by its name.
    const message = info.stderr.trim().replaceAll(`"${file}"`, `"${name}"`);
    assert.equal(failed, info.status === 0 ? '' : message, `${length} bytes`);
    if (failed) {
      assert.equal(sprite.count(), count, `after ${length} bytes the sprite before is kept`);
    } else {
      assert.equal(sprite.openMember(archive, m).error, undefined);
    }
  }
  // Indices outside their arrays come back as the core's message.
  assert.equal(typeof sprite.image(count, 0).error, 'string');
  assert.equal(typeof sprite.animation(0, 999, 65535).error, 'string');
  assert.deepEqual(sprite.step(0, 999, 0), { none: true });
});
