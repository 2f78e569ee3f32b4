// How long the page's core takes to draw a 1024 x 1024 run-length frame in
// WebAssembly, beside the native build drawing the same bytes: the frames
// kelvandor_bench_sprites writes (the drawing benchmark's own), drawn by
// Draw alone onto a 1024 x 1024 surface with the base point at its top
// centre, as kelvandor_sprite_bench draws them. With the native benchmark
// given it is run too, in alternating turns, and the ratio of the medians
// printed.
//   node web/tests/time-draw.js PAGE_FOLDER SPRITE_FOLDER [kelvandor_sprite_bench]
'use strict';

const { spawnSync } = require('child_process');
const path = require('path');
const { loadCore, fileSource } = require('./core.js');

const frames = [
  { file: 'runlength-opaque-1024.ypf', native: 'BM_RunLengthOpaque1024x1024' },
  { file: 'runlength-mixed-1024.ypf', native: 'BM_RunLengthMixedAlpha1024x1024' },
];

// Milliseconds a draw: the median of rounds of `times` draws, after a
// warm-up round.
function timeDraws(sprite, times, rounds) {
  const perDraw = [];
  for (let round = 0; round <= rounds; ++round) {
    const start = process.hrtime.bigint();
    if (sprite.drawRepeatedly(0, 0, 1024, 1024, 512, 0, times) < 0)
      throw new Error('the frame could not be drawn');
    const ms = Number(process.hrtime.bigint() - start) / 1e6 / times;
    if (round > 0) perDraw.push(ms);
  }
  perDraw.sort((a, b) => a - b);
  return perDraw[Math.floor(perDraw.length / 2)];
}

// Milliseconds a draw of the named benchmark, from one run of the native
// program.
function nativeTime(bench, name) {
  const run = spawnSync(bench, [`--benchmark_filter=^${name}$`, '--benchmark_format=json'], { encoding: 'utf8' });
  if (run.status !== 0)
    throw new Error(`${bench}: ${run.stderr}`);
  const [b] = JSON.parse(run.stdout).benchmarks;
  return b.real_time * { ns: 1e-6, us: 1e-3, ms: 1 }[b.time_unit];
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

(async () => {
  const [pageFolder, spriteFolder, bench] = process.argv.slice(2);
  const core = await loadCore(pageFolder);
  for (const frame of frames) {
    core.kelvandorFiles.set(frame.file, fileSource(path.join(spriteFolder, frame.file)));
    const sprite = new core.Sprite();
    const error = sprite.openFile(frame.file, frame.file);
    if (error)
      throw new Error(`${frame.file}: ${error}`);
    // Native and WebAssembly in alternating turns, so a busy machine slows
    // both alike.
    const wasm = [], native = [];
    for (let turn = 0; turn < (bench ? 7 : 1); ++turn) {
      wasm.push(timeDraws(sprite, 20, 9));
      if (bench)
        native.push(nativeTime(bench, frame.native));
    }
    let line = `${frame.file}: ${median(wasm).toFixed(3)} ms a draw in WebAssembly`;
    if (bench)
      line += `, ${median(native).toFixed(3)} ms native (${frame.native}): ` +
              `${(median(wasm) / median(native)).toFixed(2)}x`;
    console.log(line);
  }
})().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
