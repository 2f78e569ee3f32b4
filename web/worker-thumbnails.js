// The grid of thumbnails' calls: cells of shown rows, the next pictures to
// draw, tips, the cell's size and the keys' moves. The core draws and keeps
// the pictures (see WebThumbnails.cpp); a few milliseconds a call, so the
// page's newest wishes come between two calls.
'use strict';

let thumbnails = null; // the core's Thumbnails, made with the first call

// The members whose bytes one call reads ahead.
const ReadAheadMembers = 32;

function thumbnailsOf(core) {
  thumbnails = thumbnails || new core.Thumbnails();
  return thumbnails;
}

// Another archive, or the names read again: what was drawn was of the
// members before.
for (const name of ['open', 'setEncoding']) {
  const call = calls[name];
  calls[name] = (state, ...args) => {
    const store = thumbnailsOf(state.core);
    store.reset(store.side());
    return call(state, ...args);
  };
}

// Other rows shown: the cells the page wanted drawn are not the ones it
// shows now, and it asks for those next.
for (const name of ['setFilter', 'clickHeader']) {
  const call = calls[name];
  calls[name] = (state, ...args) => {
    thumbnailsOf(state.core).cells(state.archive, [], 0, 0, 0, 0);
    return call(state, ...args);
  };
}

// Reads the bytes of the members the next call draws, and starts reading
// those of the call after it, which come in while the core draws.
function readAhead({ core, archive, file }) {
  const ranges = thumbnailsOf(core).upcoming(archive, 2 * ReadAheadMembers);
  const source = file && core.kelvandorFiles.get(file.name);
  const split = Math.min(ranges.length, 2 * ReadAheadMembers);
  const next = source ? source.readAhead(ranges.slice(0, split), ranges.slice(split)) : Promise.resolve();
  return { next, members: split / 2 };
}

Object.assign(calls, {
  // { min, max, initial } sides, and the cell's size at each.
  thumbnailSides({ core }) {
    return core.Thumbnails.sides();
  },

  thumbnailCellSize({ core }, side, lineHeight) {
    return core.Thumbnails.cellSize(side, lineHeight);
  },

  // Thumbnails of another side from now on.
  thumbnailReset({ core }, side) {
    thumbnailsOf(core).reset(side);
  },

  // rows: the shown rows whose cells the page needs; the sprites of the
  // rows in [first, end) and then [aheadFirst, aheadEnd) are drawn next.
  // Their bytes start coming in before the page asks for the pictures.
  thumbnailCells(state, rows, first, end, aheadFirst, aheadEnd) {
    const cells = thumbnailsOf(state.core).cells(state.archive, rows, first, end, aheadFirst, aheadEnd);
    readAhead(state).next.catch(() => {});
    return cells;
  },

  // The cells drawn in about budget milliseconds (an empty array when
  // nothing is left to draw). The members' bytes are read ahead first, in
  // as few reads as they allow: each read of the browser's costs
  // milliseconds of its own.
  async thumbnailNext(state, budget) {
    const { next, members } = readAhead(state);
    await next;
    return thumbnailsOf(state.core).next(state.archive, budget, Math.max(1, members));
  },

  thumbnailTip({ core, archive }, member) {
    return thumbnailsOf(core).tip(archive, member);
  },

  thumbnailsHeld({ core }) {
    return thumbnailsOf(core).held();
  },

  // The cell key (0 to 7: left, right, up, down, page up, page down, home,
  // end) moves the focus to.
  thumbnailMove({ core }, key, current, count, columns, pageRows) {
    return core.Thumbnails.move(key, current, count, columns, pageRows);
  },
});
