// The text views' and saving's calls: the portal table as text, the hex
// view's rows, a member's bytes and the names a save may write. The core
// answers each, or fails with { error }, which goes on to the page as it is.
'use strict';

Object.assign(calls, {
  // { caption, text }: the text window's caption and lines.
  portalText({ core, archive }, index) {
    return core.portalText(archive, index);
  },

  // The same for a portal table file chosen or dropped on the page, read
  // through the File; the archive's own file stays registered beside it.
  portalFileText({ core }, file) {
    const key = `tbl:${file.name}`;
    core.kelvandorFiles.set(key, sourceOf(file));
    try {
      return core.portalFileText(key, file.name);
    } finally {
      core.kelvandorFiles.delete(key);
    }
  },

  // { name, rows, text }: rows first to first+count-1, one a line.
  hexRows({ core, archive }, index, first, count) {
    return core.hexRows(archive, index, first, count);
  },

  // A Uint8Array of the member's bytes start to start+count-1.
  memberBytes({ core, archive }, index, start, count) {
    const read = core.memberBytes(archive, index, start, count);
    return isFailure(read) ? read : read.bytes;
  },

  // The bytes of whole members (an Int32Array) back to back: many small
  // members cost one call, and one read where they lie together.
  memberBatch({ core, archive }, indices) {
    const read = core.memberBatch(archive, indices);
    return isFailure(read) ? read : read.bytes;
  },

  // { name, size }: the name "save as" offers, and the member's size.
  saveAsName({ core, archive }, index) {
    return core.saveAsName(archive, index);
  },

  // { paths, sizes, refused, replaced, zipName } for the members (an
  // Int32Array): each one's path inside the folder ('' when refused or
  // replaced by a later member of the same path), sizes, the warnings and
  // the name of the zip that holds them where there is no folder.
  saveNames({ core, archive }, indices) {
    const names = core.saveNames(archive, indices);
    if (isFailure(names))
      return names;
    return { paths: names.paths.split('\0'), sizes: names.sizes, refused: names.refused,
             replaced: names.replaced, zipName: names.zipName };
  },
});
