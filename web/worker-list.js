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
function keeping(archive, keep, change) {
  const member = keep >= 0 ? archive.memberAt(keep) : -1;
  change();
  return member >= 0 ? archive.rowOf(member) : -1;
}

Object.assign(calls, {
  // One archive at a time: the name is the key the core opens it by.
  open({ core, archive }, file) {
    core.kelvandorFiles.clear();
    core.kelvandorFiles.set(file.name, sourceOf(file));
    const error = archive.open(file.name);
    return { name: file.name, error, count: archive.count(), shown: archive.shownCount() };
  },

  // Archive order, as `list` writes it.
  rows({ archive }, first, count) {
    return archive.rows(first, count);
  },

  // Shown rows: "member\tclean\tname\toffset\tsize\n" each.
  shownRows({ archive }, first, count) {
    return archive.shownRows(first, count);
  },

  // A name that did not decode cleanly: its stored bytes, for a tip.
  nameTip({ archive }, member) {
    return archive.nameTip(member);
  },

  setFilter({ archive }, pattern, keep = -1) {
    const kept = keeping(archive, keep, () => archive.setFilter(unitsOf(pattern)));
    return { shown: archive.shownCount(), kept };
  },

  // A click on a column's header: the next sort ({ column, ascending }).
  clickHeader({ archive }, column, keep = -1) {
    let sort;
    const kept = keeping(archive, keep, () => { sort = archive.clickHeader(column); });
    return { ...sort, shown: archive.shownCount(), kept };
  },

  sort({ archive }, column, ascending, keep = -1) {
    const kept = keeping(archive, keep, () => archive.sort(column, ascending));
    return { shown: archive.shownCount(), kept };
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
  // stays chosen.
  setEncoding({ archive }, key, keep = -1) {
    let error = '';
    const kept = keeping(archive, keep, () => { error = archive.setEncoding(key); });
    return { error, count: archive.count(), shown: archive.shownCount(), kept };
  },

  // "sprite", "portals" or "other": which view previews the member.
  memberKind({ archive }, index) {
    return archive.kind(index);
  },
});
