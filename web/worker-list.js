// The member list's calls: opening an archive, the rows as the list shows
// them (filtered and sorted by the core), the status line and the names'
// encoding.
'use strict';

// A text as its UTF-16 units, as the core takes a filter pattern (a lone
// surrogate typed in stays one).
function unitsOf(text) {
  const units = new Array(text.length);
  for (let i = 0; i < text.length; ++i)
    units[i] = text.charCodeAt(i);
  return units;
}

// After a change of the shown rows, the row where the member shown before
// in row keep is now (-1 when it is no longer shown, or there was none).
async function keeping(archive, keep, change) {
  const member = keep >= 0 ? archive.memberAt(keep) : -1;
  await change();
  return member >= 0 ? archive.rowOf(member) : -1;
}

// The open under way, which a newer choice abandons (cancelOpen).
let opening = null;

// Reads the index of file into the core; resolves to the core's answer
// ({ count, shown }, or { error }), or to { cancelled } when a newer open
// abandoned it. A failed or abandoned open leaves the archive open before
// as it was, its file still registered; state.file is the archive loaded
// last, which a new encoding reads again. taken() is called after each
// piece of the index the core has taken.
async function openIndex(state, file, taken) {
  const { core, archive } = state;
  const controller = new AbortController();
  opening = controller;
  const pieces = filePieces(file, { signal: controller.signal });
  let answer;
  try {
    answer = await feedIndex(archive, file.name, file.size, pieces.next, taken);
  } catch (error) {
    if (error.name !== 'AbortError')
      throw error;
    return { cancelled: true };
  } finally {
    pieces.close();
    if (opening === controller)
      opening = null;
  }
  if (!isFailure(answer)) {
    // The archive it replaces goes; a version it is compared with has a
    // name of its own (worker-compare.js) and is dropped there.
    if (state.file !== undefined)
      core.kelvandorFiles.delete(state.file.name);
    core.kelvandorFiles.set(file.name, sourceOf(file));
    state.file = file;
  }
  return answer;
}

Object.assign(atOnce, {
  // A newer file was chosen: the open under way, if any, ends now.
  cancelOpen() {
    opening?.abort();
  },
});

Object.assign(calls, {
  // One archive at a time: the name is the key the core opens it by. While
  // a large index is read, its first rows go to the page as soon as the
  // core has them (firstRows: how many), where the list shows every member
  // in archive order; the answer ({ name, count, shown }, or { cancelled })
  // comes once the whole index is in.
  async open(state, file, firstRows = 0) {
    let sent = firstRows <= 0;
    const answer = await openIndex(state, file, () => {
      const first = sent ? null : state.archive.firstRows(firstRows);
      if (first !== null) {
        sent = true;
        state.progress(first);
      }
    });
    return { ...answer, name: file.name };
  },

  // Shown rows: "member\tclean\tname\toffset\tsize\n" each.
  shownRows({ archive }, first, count) {
    return archive.shownRows(first, count);
  },

  // The member's name as it is, for the clipboard.
  fileName({ archive }, member) {
    return archive.fileName(member);
  },

  // What "バージョン情報" says.
  versionText({ core }) {
    return core.Archive.versionText();
  },

  // A name that did not decode cleanly: its stored bytes, for a tip (or
  // why they cannot be read).
  nameTip({ archive }, member) {
    return archive.nameTip(member);
  },

  async setFilter({ archive }, pattern, keep = -1) {
    const kept = await keeping(archive, keep, () => archive.setFilter(unitsOf(pattern)));
    return { shown: archive.shownCount(), kept };
  },

  // A click on a column's header: the next sort ({ column, ascending }).
  async clickHeader({ archive }, column, keep = -1) {
    let sort;
    const kept = await keeping(archive, keep, () => { sort = archive.clickHeader(column); });
    return { ...sort, shown: archive.shownCount(), kept };
  },

  memberAt({ archive }, row) {
    return archive.memberAt(row);
  },

  // The members of the rows selected ([first, end) pairs, flat), in row
  // order: what a save of the selection writes.
  membersOfRows({ archive }, ranges) {
    return archive.membersOfRows(ranges);
  },

  // Every member of the archive, whatever the filter shows.
  memberCount({ archive }) {
    return archive.count();
  },

  // The status line for the rows selected: [first, end) pairs, flat.
  status({ archive }, ranges) {
    return archive.status(ranges);
  },

  encodings({ core, archive }) {
    return { encodings: core.Archive.encodings(), current: archive.encoding() };
  },

  // Names read again in another code page; the member shown in row keep
  // stays chosen. When the archive cannot be read again, it stays as it
  // was, in the code page it was read in (the failure's details.current).
  async setEncoding(state, key, keep = -1) {
    const { archive } = state;
    const before = archive.encoding();
    let failure = null;
    const kept = await keeping(archive, keep, async () => {
      const changed = archive.setEncoding(key);
      const reread = isFailure(changed) || state.file === undefined ? changed : await openIndex(state, state.file);
      if (isFailure(reread) || reread?.cancelled) {
        archive.setEncoding(before);
        failure = { error: reread.error ?? '', current: before };
      }
    });
    return failure ?? { count: archive.count(), shown: archive.shownCount(), kept };
  },

  // "sprite", "portals" or "other": which view previews the member.
  memberKind({ archive }, index) {
    return archive.kind(index);
  },
});
