// Saving members: one under its own name as a download holding exactly its
// bytes; several into a folder the user picks where the browser offers
// folder access, otherwise into one zip file. Which names may be written,
// and the warning for those refused, are the core's (saveNames).
import { download } from './download.js';
import { Zip, ZipPassThrough } from './vendor/fflate.js';

// A member is read a slice at a time: a large one never passes the worker
// whole.
const ChunkSize = 8 << 20;

// Bytes on their way into a download: every so often the slices gathered
// become one Blob, which the browser may keep on disk, not in the page.
class BlobParts {
  constructor() {
    this.parts = [];
    this.pending = 0;
  }

  push(bytes) {
    this.parts.push(bytes);
    this.pending += bytes.length;
    if (this.pending >= 64 << 20) {
      this.parts = [new Blob(this.parts)];
      this.pending = 0;
    }
  }

  blob(type) {
    return new Blob(this.parts, { type });
  }
}

// Members up to this size are read many to a call.
const SmallMember = 1 << 20;
const BatchMembers = 4096;

// The members to write (those with a path) as slices, in order: yields
// { at, bytes, last }, at the member's place in members, last true on its
// final slice. Small members come many to a call of the worker, a large
// one a slice at a time, so none passes the worker whole.
async function* memberSlices(core, members, paths, sizes) {
  for (let i = 0; i < members.length;) {
    if (paths[i] === '') {
      ++i;
      continue;
    }
    if (sizes[i] > SmallMember) {
      for (let start = 0; start < sizes[i]; start += ChunkSize) {
        const bytes = await core.call('memberBytes', members[i], start, ChunkSize);
        yield { at: i, bytes, last: start + bytes.length >= sizes[i] };
      }
      ++i;
      continue;
    }
    // A run of small members, up to a slice's bytes in all.
    const batch = [];
    let total = 0;
    let k = i;
    for (; k < members.length && batch.length < BatchMembers && sizes[k] <= SmallMember; ++k) {
      if (paths[k] === '')
        continue;
      if (batch.length > 0 && total + sizes[k] > ChunkSize)
        break;
      batch.push(k);
      total += sizes[k];
    }
    const bytes = await core.call('memberBatch', Int32Array.from(batch, (b) => members[b]));
    let offset = 0;
    for (const b of batch) {
      yield { at: b, bytes: bytes.subarray(offset, offset + sizes[b]), last: true };
      offset += sizes[b];
    }
    i = k;
  }
}

// "名前を付けて保存": the member as one download under the file-name part of
// its name. Returns the confirmation for the status line.
export async function saveAs(core, index) {
  const { name, size } = await core.call('saveAsName', index);
  const parts = new BlobParts();
  for (let start = 0; start < size; start += ChunkSize)
    parts.push(await core.call('memberBytes', index, start, ChunkSize));
  download(parts.blob('application/octet-stream'), name);
  return `${name} をダウンロード フォルダーに保存しました`;
}

// The folder handle for a path's folders, made where missing; made keeps
// each folder's handle (a promise, so writes in flight share it).
function folderFor(root, steps, made) {
  let folder = Promise.resolve(root);
  let path = '';
  for (const step of steps) {
    path += `${step}/`;
    if (!made.has(path)) {
      const parent = folder;
      made.set(path, parent.then((handle) => handle.getDirectoryHandle(step, { create: true })));
    }
    folder = made.get(path);
  }
  return folder;
}

// Opens the file at path inside the folder for writing; what is written
// is put in place when it is closed.
async function openInFolder(root, made, path) {
  const steps = path.split('/');
  const folder = await folderFor(root, steps.slice(0, -1), made);
  const file = await folder.getFileHandle(steps[steps.length - 1], { create: true });
  return file.createWritable();
}

// A small member's file, written whole; a failure drops it.
async function writeInFolder(root, made, path, bytes) {
  const writable = await openInFolder(root, made, path);
  try {
    await writable.write(bytes);
    await writable.close();
  } catch (error) {
    await writable.abort();
    throw error;
  }
}

// Small files a folder save writes at once: each costs the browser several
// round trips of its own, which overlap.
const FilesInFlight = 16;

// Writes the members into a folder the user picked (a
// FileSystemDirectoryHandle), each at its path inside it. The first
// failure ends the run; a member that fails leaves no half file.
async function saveIntoFolder(core, root, members, paths, sizes, run) {
  const made = new Map();
  const inFlight = new Set();
  let failed = null;
  let writable = null; // a member in many slices, written as they are read
  try {
    for await (const { at, bytes, last } of memberSlices(core, members, paths, sizes)) {
      if (writable === null && last) {
        const write = writeInFolder(root, made, paths[at], bytes)
          .catch((error) => { failed ??= error; })
          .finally(() => inFlight.delete(write));
        inFlight.add(write);
      } else {
        if (writable === null) {
          await Promise.all(inFlight);
          writable = await openInFolder(root, made, paths[at]);
        }
        await writable.write(bytes);
        if (last) {
          await writable.close();
          writable = null;
        }
      }
      if (last)
        run.progress(at + 1);
      while (inFlight.size >= FilesInFlight)
        await Promise.race(inFlight);
      // Cancelled: what is written stays, as on the desktop.
      if (failed || (writable === null && run.cancelled()))
        break;
    }
  } finally {
    if (writable !== null)
      await writable.abort();
    await Promise.all(inFlight);
  }
  if (failed)
    throw failed;
}

// The members as one zip file, stored as they are, under their paths;
// false when the user cancelled it and nothing was saved.
async function saveAsZip(core, zipName, members, paths, sizes, run) {
  const parts = new BlobParts();
  let failed = null;
  const zip = new Zip((error, chunk) => {
    if (error)
      failed = error;
    else
      parts.push(chunk);
  });
  let entry = null;
  for await (const { at, bytes, last } of memberSlices(core, members, paths, sizes)) {
    if (entry === null) {
      entry = new ZipPassThrough(paths[at]);
      zip.add(entry);
    }
    entry.push(bytes, last);
    if (failed)
      throw failed;
    if (last) {
      entry = null;
      run.progress(at + 1);
      // Cancelled: no zip at all, rather than one of some members.
      if (run.cancelled())
        return false;
    }
  }
  zip.end();
  if (failed)
    throw failed;
  download(parts.blob('application/zip'), zipName);
  return true;
}

// Saves members (member indices) into a folder, or a zip where the browser
// has no folder access. run.progress(done) hears how many of members are
// done; run.cancelled() ends the run after the member being written.
// Returns { refused, saved }: the warning for names refused or replaced by
// a later member of the same name ('' when none), shown after the others
// are saved, as on the desktop, and the confirmation of where the files
// went (null when nothing was written: the user cancelled the folder's
// choice or the save, or every name was refused).
export async function saveMembers(core, members, run = { progress() {}, cancelled: () => false }) {
  if (members.length === 0)
    return { refused: '', saved: null };
  const names = await core.call('saveNames', Int32Array.from(members));
  const { paths, sizes, zipName } = names;
  const refused = [names.refused, names.replaced].filter((text) => text !== '').join('\n\n');
  const files = paths.filter((path) => path !== '').length;
  // When every name is refused nothing at all is written.
  if (files === 0)
    return { refused, saved: null };
  const count = files.toLocaleString('en-US');
  let saved;
  if (typeof window.showDirectoryPicker === 'function') {
    let root;
    try {
      root = await window.showDirectoryPicker({ mode: 'readwrite' });
    } catch (error) {
      if (error.name === 'AbortError')
        return { refused: '', saved: null };
      throw error;
    }
    await saveIntoFolder(core, root, members, paths, sizes, run);
    saved = `${count} 個のファイルをフォルダー「${root.name}」に保存しました`;
  } else {
    if (!await saveAsZip(core, zipName, members, paths, sizes, run))
      return { refused, saved: null };
    saved = `${count} 個のファイルを ${zipName} としてダウンロード フォルダーに保存しました`;
  }
  return { refused, saved: run.cancelled() ? null : saved };
}
