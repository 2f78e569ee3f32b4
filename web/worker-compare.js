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
    return answer;
  }
  state.comparison = comparison;
  return answer;
}

// Another archive opened, or the open one read in another code page: the
// comparison was of the archive before. A new archive ends it; names read
// in another code page are compared again, the old version read in it too.
{
  const open = calls.open;
  calls.open = async (state, ...args) => {
    const answer = await open(state, ...args);
    if (!isFailure(answer) && !answer.cancelled)
      endComparison(state);
    return answer;
  };
  const setEncoding = calls.setEncoding;
  calls.setEncoding = async (state, ...args) => {
    const answer = await setEncoding(state, ...args);
    if (isFailure(answer) || !state.old)
      return answer;
    const { file } = state.old;
    const reopened = await openOld(state, file);
    if (isFailure(reopened)) {
      endComparison(state);
      return { ...answer, comparison: reopened };
    }
    return { ...answer, comparison: compare(state) };
  };
}

Object.assign(calls, {
  // The old version chosen: read, then compared with the open archive.
  // Answers the comparison's counts ({ added, removed, changed, moved,
  // summary }), or { error } with the comparison before left as it was.
  async compareOpen(state, file) {
    const opened = await openOld(state, file);
    if (isFailure(opened))
      return { ...opened, name: file.name };
    return { ...compare(state), name: file.name };
  },

  // "比較を終了": the page as it was, with the open archive alone.
  compareEnd(state) {
    endComparison(state);
  },
});
