// How long one filter keystroke takes the page's core over 1,000,000
// members, in Node: the filter set (the core matches every name), then the
// rows a list view shows first, as the page asks for them after a
// keystroke. Also a header click (sort by name) and the status line for a
// selection of every row.
//   node bench/web/core-filter.cjs PAGE_FOLDER [ARCHIVE]
// Without ARCHIVE it writes the viewer benchmark's archive
// (bench/BenchSupport.cpp: 1,000,000 members of 8 bytes, half the names
// ASCII, half beginning with Hangul in EUC-KR) into a temporary folder.
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { loadCore, openArchive } = require('../../tests/web/harness/core.cjs');

const Members = 1000000;
const MemberSize = 8;

function euckr(text) {
  return execFileSync('iconv', ['-f', 'UTF-8', '-t', 'EUC-KR'], { input: text });
}

function writeIndexArchive(file) {
  const hangul = ['캐릭터', '몬스터', '아이템', '배경지도'].map(euckr);
  const ascii = ['char', 'monster', 'item', 'map'].map((s) => Buffer.from(s));
  const count = Members + 1;
  const index = 4 + 36 * count;
  const bytes = Buffer.alloc(index + Members * MemberSize, 0x5a);
  bytes.fill(0, 0, index);
  bytes.writeInt32LE(count, 0);
  for (let i = 0; i < Members; ++i) {
    const entry = 4 + 36 * i;
    bytes.writeUInt32LE(index + i * MemberSize, entry);
    const stem = (i % 2 === 0 ? ascii : hangul)[Math.floor(i / 2) % 4];
    stem.copy(bytes, entry + 4);
    bytes.write(`_${String(i).padStart(6, '0')}${i % 3 === 0 ? '.ypf' : '.tbl'}`, entry + 4 + stem.length, 'latin1');
  }
  bytes.writeUInt32LE(index + Members * MemberSize, 4 + 36 * Members);
  fs.writeFileSync(file, bytes);
}

function unitsOf(text) {
  return Array.from({ length: text.length }, (_, i) => text.charCodeAt(i));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function timed(runs, work, reset) {
  const times = [];
  for (let r = 0; r < runs; ++r) {
    const start = process.hrtime.bigint();
    work();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    reset();
  }
  return times;
}

(async () => {
  const [pageFolder, given] = process.argv.slice(2);
  if (!pageFolder) {
    console.error('usage: node core-filter.cjs PAGE_FOLDER [ARCHIVE]');
    process.exit(2);
  }
  let scratch = null;
  let file = given;
  if (!file) {
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvandor-filter-'));
    file = path.join(scratch, 'index.dat');
    writeIndexArchive(file);
  }
  try {
    const core = await loadCore(pageFolder);
    const { archive, error } = await openArchive(core, file);
    if (error)
      throw new Error(error);
    console.log(`${archive.count()} members`);
    // The patterns of the desktop's filter benchmark (bench/ViewerBench.cpp).
    for (const pattern of ['monster_0012', '몬스터', '*_00?1*.ypf']) {
      let shown = 0;
      const times = timed(10, () => {
        shown = archive.setFilter(unitsOf(pattern));
        archive.shownRows(0, 60);
      }, () => archive.setFilter([]));
      console.log(`filter keystroke "${pattern}": ${shown} rows shown, median ${median(times).toFixed(1)} ms, ` +
                  `worst ${Math.max(...times).toFixed(1)} ms`);
    }
    // A click on the name's header sorts ascending; two more return to
    // archive order.
    const sort = timed(5, () => { archive.clickHeader(0); archive.shownRows(0, 60); },
                       () => { archive.clickHeader(0); archive.clickHeader(0); });
    console.log(`sort by name: median ${median(sort).toFixed(1)} ms`);
    const status = timed(10, () => archive.status([0, archive.shownCount()]), () => {});
    console.log(`status line for every row selected: median ${median(status).toFixed(1)} ms`);
    archive.delete();
  } finally {
    if (scratch)
      fs.rmSync(scratch, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
