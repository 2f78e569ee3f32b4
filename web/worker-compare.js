// The comparison's calls: the old version of the open archive, chosen with
// "比較...", read beside it (its index fed in as the open archive's is, its
// members read a slice at a time from its own File), and the two compared
// by the core. Which rows the list shows and what each says are the core's
// answers (src/web/WebComparison.cpp); the worker only holds the two files.
'use strict';

// The old archive's file is registered under a name of its own, so that two
// versions with the same file name can be compared.
const oldKey = (file) => `old/${file.name}`;

// Drops the old archive and the comparison; the open archive stays.
function endComparison(state) {
  const { core } = state;
  state.comparison?.delete();
  state.comparison = null;
  if (state.old) {
    core.kelvandorFiles.delete(oldKey(state.old.file));
    state.old.archive.delete();
    state.old = null;
  }
}

// Reads the index of file as the old version, its names in the open
// archive's code page. Resolves to the core's answer ({ count }, or
// { error }); a failure leaves the comparison before, if any, as it was.
async function openOld(state, file) {
  const { core, archive } = state;
  const old = new core.Archive();
  old.setEncoding(archive.encoding());
  const pieces = filePieces(file);
  let answer;
  try {
    answer = await feedIndex(old, oldKey(file), file.size, pieces.next);
  } finally {
    pieces.close();
  }
  if (isFailure(answer)) {
    old.delete();
    return answer;
  }
  endComparison(state);
  core.kelvandorFiles.set(oldKey(file), sourceOf(file));
  state.old = { archive: old, file };
  return answer;
}

// Compares the old archive with the open one, anew.
function compare(state) {
  const { core, archive, old } = state;
  state.comparison?.delete();
  state.comparison = null;
  const comparison = new core.Comparison();
  const answer = comparison.run(old.archive, archive);
  if (isFailure(answer)) {
    comparison.delete();
    endComparison(state);
    return { ...answer, ended: true };
  }
  state.comparison = comparison;
  return answer;
}

// Another archive opened ends the comparison: it was of the archive before.
// (The page offers no other code page for names while comparing: both
// versions are read in the one chosen before.)
{
  const open = calls.open;
  calls.open = async (state, ...args) => {
    const answer = await open(state, ...args);
    if (!isFailure(answer) && !answer.cancelled)
      endComparison(state);
    return answer;
  };
}

// After a change of the comparison's rows shown, the shown place of the
// row shown before at keep (-1 when it is no longer shown, or there was
// none).
function keepingRow(comparison, keep, change) {
  const row = keep >= 0 ? comparison.rowAt(keep) : -1;
  change();
  return row >= 0 ? comparison.shownPlaceOf(row) : -1;
}

// While comparing, the list's calls answer the comparison's rows: every
// member of the open archive and those the update removed, each row named
// by its number in the comparison (where, below, tells where its member
// lies). The filter applies to the open archive's list too, which the page
// goes back to when the comparison ends; its sort stays as it was.
{
  const listCalls = {
    shownRows: (comparison, first, count) => comparison.shownRows(first, count),
    memberAt: (comparison, row) => comparison.rowAt(row),
    membersOfRows: (comparison, ranges) => comparison.membersOfRows(ranges),
    status: (comparison, ranges) => comparison.status(ranges),
  };
  for (const [name, compared] of Object.entries(listCalls)) {
    const call = calls[name];
    calls[name] = (state, ...args) => (state.comparison ? compared(state.comparison, ...args) : call(state, ...args));
  }

  const setFilter = calls.setFilter;
  calls.setFilter = async (state, pattern, keep = -1) => {
    const { comparison } = state;
    if (!comparison)
      return setFilter(state, pattern, keep);
    await setFilter(state, pattern);
    const kept = keepingRow(comparison, keep, () => comparison.setFilter(unitsOf(pattern)));
    return { shown: comparison.shownCount(), kept };
  };

  const clickHeader = calls.clickHeader;
  calls.clickHeader = (state, column, keep = -1) => {
    const { comparison } = state;
    if (!comparison)
      return clickHeader(state, column, keep);
    let sort;
    const kept = keepingRow(comparison, keep, () => { sort = comparison.clickHeader(column); });
    return { ...sort, shown: comparison.shownCount(), kept };
  };

  // A name that did not decode cleanly, from the archive it lies in.
  const nameTip = calls.nameTip;
  calls.nameTip = (state, member) => {
    if (!state.comparison)
      return nameTip(state, member);
    const where = state.comparison.where(member);
    return where.change === 'removed' ? state.old.archive.nameTip(where.old) : state.archive.nameTip(where.new);
  };
}

let spritePair = null; // the core's SpritePair, made with the first call

function pairOf(core) {
  spritePair = spritePair || new core.SpritePair();
  return spritePair;
}

Object.assign(calls, {
  // The old version chosen: read, then compared with the open archive.
  // Answers the comparison's counts ({ shown, added, removed, changed,
  // moved, summary }), or { error }: one that cannot be read leaves the
  // comparison before, if any, as it was; one that reads but cannot be
  // compared ends it ({ error, ended }).
  async compareOpen(state, file) {
    const opened = await openOld(state, file);
    if (isFailure(opened))
      return { ...opened, name: file.name };
    return { ...compare(state), name: file.name };
  },

  // "比較を終了": the open archive alone, its list as the filter leaves it
  // ({ shown }).
  compareEnd(state) {
    endComparison(state);
    return { shown: state.archive.shownCount() };
  },

  // The changes-only switch: { shown, kept }, as setFilter answers.
  compareChangesOnly({ comparison }, on, keep = -1) {
    const kept = keepingRow(comparison, keep, () => comparison.setChangesOnly(on));
    return { shown: comparison.shownCount(), kept };
  },

  // What a row opens: { sprites: true } for a sprite whose two versions
  // show side by side, else { member } of the open archive to preview as
  // any other (-1 for a member the update removed).
  compareActivate({ comparison }, row) {
    const where = comparison.where(row);
    return where.sprites ? { sprites: true } : { member: where.new ?? -1 };
  },

  // The two versions of row's sprite: { count, name } of the list's side.
  compareSpriteOpen({ core, comparison }, row) {
    return pairOf(core).open(comparison, row);
  },

  compareSpriteDefinition({ core }, d) {
    return pairOf(core).definition(d);
  },

  compareSpriteCompose({ core }, d, i, width, height, baseX, baseY, marks) {
    return pairOf(core).compose(d, i, width, height, baseX, baseY, marks);
  },

  compareSpriteAnimate({ core }, d, number) {
    return pairOf(core).animate(d, number);
  },

  compareSpriteFrame({ core }, time, width, height, baseX, baseY, marks) {
    return pairOf(core).frame(time, width, height, baseX, baseY, marks);
  },

  compareSpriteStepped({ core }, time, steps) {
    return pairOf(core).stepped(time, steps);
  },
});
