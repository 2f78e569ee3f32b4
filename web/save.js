// Saving members: one under its own name as a download holding exactly its
// bytes; several into a folder the user picks where the browser offers
// folder access, otherwise into one zip file. Which names may be written,
// and the warning for those refused, are the core's (saveNames).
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

// Calls sink(bytes) for each slice of member index (size bytes) in order.
async function readMember(core, index, size, sink) {
  if (size === 0)
    return sink(new Uint8Array(0), true);
  for (let start = 0; start < size; start += ChunkSize) {
    const bytes = await core.call('memberBytes', index, start, ChunkSize);
    await sink(bytes, start + bytes.length >= size);
  }
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the blob by the time the page runs again.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// "名前を付けて保存": the member as one download under the file-name part of
// its name.
export async function saveAs(core, index) {
  const { name, size } = await core.call('saveAsName', index);
  const parts = new BlobParts();
  await readMember(core, index, size, (bytes) => parts.push(bytes));
  download(parts.blob('application/octet-stream'), name);
  return name;
}

// The folder handle for a path's folders, made where missing.
async function folderFor(root, steps, made) {
  let folder = root;
  let path = '';
  for (const step of steps) {
    path += `${step}/`;
    if (!made.has(path))
      made.set(path, await folder.getDirectoryHandle(step, { create: true }));
    folder = made.get(path);
  }
  return folder;
}

// Writes the members into a folder the user picked (a
// FileSystemDirectoryHandle), each at its path inside it.
async function saveIntoFolder(core, root, members, paths, sizes, progress) {
  const made = new Map();
  for (let i = 0; i < members.length; ++i) {
    if (paths[i] === '')
      continue;
    const steps = paths[i].split('/');
    const folder = await folderFor(root, steps.slice(0, -1), made);
    const file = await folder.getFileHandle(steps[steps.length - 1], { create: true });
    const writable = await file.createWritable();
    try {
      await readMember(core, members[i], sizes[i], (bytes) => writable.write(bytes));
      await writable.close();
    } catch (error) {
      // A failed member leaves no half file: the writable is dropped.
      await writable.abort();
      throw error;
    }
    progress(i + 1);
  }
}

// The members as one zip file, stored as they are, under their paths.
async function saveAsZip(core, zipName, members, paths, sizes, progress) {
  const parts = new BlobParts();
  let failed = null;
  const zip = new Zip((error, chunk) => {
    if (error)
      failed = error;
    else
      parts.push(chunk);
  });
  for (let i = 0; i < members.length; ++i) {
    if (paths[i] === '')
      continue;
    const entry = new ZipPassThrough(paths[i]);
    zip.add(entry);
    await readMember(core, members[i], sizes[i], (bytes, last) => entry.push(bytes, last));
    if (failed)
      throw failed;
    progress(i + 1);
  }
  zip.end();
  if (failed)
    throw failed;
  download(parts.blob('application/zip'), zipName);
}

// Saves members (member indices) into a folder, or a zip where the browser
// has no folder access. Returns the warning for refused names ('' when
// none), shown after the others are saved, as on the desktop; null when
// the user cancelled the folder's choice.
export async function saveMembers(core, members, archiveName, progress = () => {}) {
  if (members.length === 0)
    return '';
  const { paths, sizes, refused } = await core.call('saveNames', Int32Array.from(members));
  // When every name is refused nothing at all is written.
  if (paths.every((path) => path === ''))
    return refused;
  if (typeof window.showDirectoryPicker === 'function') {
    let root;
    try {
      root = await window.showDirectoryPicker({ mode: 'readwrite' });
    } catch (error) {
      if (error.name === 'AbortError')
        return null;
      throw error;
    }
    await saveIntoFolder(core, root, members, paths, sizes, progress);
  } else {
    await saveAsZip(core, `${archiveName.replace(/\.dat$/i, '')}.zip`, members, paths, sizes, progress);
  }
  return refused;
}
