// How long the page's core takes to list an archive in Node: loading its
// index, then every row as the page's list asks for them.
//   node bench/web/core-list.cjs PAGE_FOLDER ARCHIVE
'use strict';

const { loadCore, openArchive } = require('../../tests/web/harness/core.cjs');

(async () => {
  const [pageFolder, file] = process.argv.slice(2);
  const core = await loadCore(pageFolder);
  const start = process.hrtime.bigint();
  const { archive, error } = await openArchive(core, file);
  if (error)
    throw new Error(error);
  const loaded = process.hrtime.bigint();
  let bytes = 0;
  // In blocks, as a caller that keeps its memory bounded would ask.
  for (let first = 0; first < archive.count(); first += 65536)
    bytes += archive.shownRows(first, 65536).length;
  const listed = process.hrtime.bigint();
  const ms = (a, b) => (Number(b - a) / 1e6).toFixed(0);
  console.log(`${archive.count()} members: index loaded in ${ms(start, loaded)} ms, ` +
              `rows (${bytes} characters) in ${ms(loaded, listed)} ms, ${ms(start, listed)} ms in all`);
})().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
