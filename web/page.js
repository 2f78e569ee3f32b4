// The page: the worker holds the core (rpc.js, worker.js); each view is a
// module of its own. A file chosen or dropped anywhere on the page opens in
// the member list, or in the sprite viewer when it is a sprite file.
import { Core } from './rpc.js';
import { ListView } from './list.js';
import { activate, registerPreview } from './previews.js';
import { SpriteView } from './sprite.js';

const core = new Core('worker.js');
const statusLine = document.getElementById('status');

function showStatus(text, error) {
  statusLine.textContent = text;
  statusLine.classList.toggle('error', error);
}

// A preview that fails shows the core's message; the page carries on.
const reportFailure = (message) => showStatus(message, true);
const list = new ListView(core, showStatus, (index) => activate(core, index).catch((error) => reportFailure(error.message)));

const sprite = new SpriteView(core, reportFailure);
registerPreview('sprite', (index) => sprite.openMember(index));

// A file chosen or dropped: a sprite file opens in the sprite viewer, as on
// the desktop; anything else is opened as an archive.
async function openFile(file) {
  if (!file)
    return;
  try {
    if (await core.call('fileKind', file.name) === 'sprite')
      await sprite.openFile(file);
    else
      await list.open(file);
  } catch (error) {
    reportFailure(error.message);
  }
}

document.getElementById('open').addEventListener('change', (event) => openFile(event.target.files[0]));

// The whole page takes a dropped file.
const drop = document.body;
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('dragging');
});
drop.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null)
    drop.classList.remove('dragging');
});
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('dragging');
  openFile(event.dataTransfer.files[0]);
});
