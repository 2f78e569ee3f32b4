// The member list's calls: opening an archive and its rows.
'use strict';

Object.assign(calls, {
  // One archive at a time: the name is the key the core opens it by.
  open({ core, archive }, file) {
    core.kelvandorFiles.clear();
    core.kelvandorFiles.set(file.name, sourceOf(file));
    const error = archive.open(file.name);
    return { name: file.name, error, count: archive.count() };
  },

  rows({ archive }, first, count) {
    return archive.rows(first, count);
  },

  // "sprite", "portals" or "other": which view previews the member.
  memberKind({ archive }, index) {
    return archive.kind(index);
  },
});
