// The page: the worker holds the core (rpc.js, worker.js); each view is a
// module of its own. A file chosen or dropped anywhere on the page opens in
// the member list, in the sprite viewer when it is a sprite file, or in the
// text window when it is the portal table.
import { Core } from './rpc.js';
import { ListView } from './list.js';
import { ThumbnailView } from './thumbnails.js';
import { activate, registerPreview } from './previews.js';
import { setUpMembers } from './members.js';
import { SpriteView } from './sprite.js';
import { CompareView } from './compare.js';
import { setUpMenuKeys } from './menu-keys.js';

const statusLine = document.getElementById('status');

function showStatus(text, error) {
  statusLine.textContent = text;
  statusLine.classList.toggle('error', error);
}

// Without its core the page can do nothing: it says so where the list
// would be, and every call fails with the same message.
const core = new Core('worker.js', (message) => {
  document.getElementById('failure-text').textContent = message;
  document.getElementById('failure').hidden = false;
  showStatus(message, true);
});

// A preview that fails shows the core's message; the page carries on.
const reportFailure = (message) => showStatus(message, true);
// A row activated opens its member's preview; while comparing, what the
// comparison's row opens.
let comparison = null;
const list = new ListView(core, showStatus, (index) =>
  (list.comparing ? comparison.activate(index) : activate(core, index)).catch((error) => reportFailure(error.message)));

// The same rows as a grid of thumbnails, on the header's "サムネイル".
const grid = new ThumbnailView(core, list);

// The hex view and saving, on the list's selection.
const members = setUpMembers(core, list, showStatus);

const sprite = new SpriteView(core, reportFailure);
registerPreview('sprite', (index) => sprite.openMember(index));

// The open archive compared with its old version, from the header's
// "比較...". Another archive opened ends the comparison.
comparison = new CompareView(core, list, grid, sprite, showStatus);
list.onArchiveChanged = () => {
  comparison.archiveChanged();
  members.archiveOpened();
};

// A file chosen or dropped: a sprite file opens in the sprite viewer and
// the portal table in the text window, as on the desktop; anything else is
// opened as an archive.
async function openFile(file) {
  if (!file)
    return;
  try {
    const kind = await core.call('fileKind', file.name);
    if (kind === 'sprite') {
      await sprite.openFile(file);
    } else if (kind === 'portals') {
      await members.showPortalFile(file);
    } else {
      await list.open(file);
    }
  } catch (error) {
    reportFailure(error.message);
  }
}

// Alt and a caption's underlined letter, and Ctrl+F for the filter.
setUpMenuKeys(document.getElementById('filter'));

// "バージョン情報": the desktop's text, from the core.
document.getElementById('miVersion').addEventListener('click', async () => {
  try {
    members.showMessage(await core.call('versionText'));
  } catch (error) {
    reportFailure(error.message);
  }
});

// Emptied once read, so choosing the same file again opens it again.
document.getElementById('open').addEventListener('change', (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  openFile(file);
});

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

// A hosted copy keeps working offline (sw.js). Not from a file: address,
// where browsers have no service workers.
if ('serviceWorker' in navigator && location.protocol !== 'file:')
  navigator.serviceWorker.register('sw.js');
