// The page: the worker holds the core (rpc.js, worker.js); each view is a
// module of its own. A file chosen or dropped anywhere on the page opens in
// the member list.
import { Core } from './rpc.js';
import { ListView } from './list.js';
import { activate } from './previews.js';
import { memberOfRow, setUpMembers } from './members.js';

const core = new Core('worker.js');
const statusLine = document.getElementById('status');

function showStatus(text, error) {
  statusLine.textContent = text;
  statusLine.classList.toggle('error', error);
}

const list = new ListView(core, showStatus, (index) => activate(core, index));

// The hex view and saving; selectedMembers() is what they act on.
export const { selectedMembers } = setUpMembers(core, list, showStatus);

// A double-click on a row opens its preview (and selects no text).
document.getElementById('rows').addEventListener('mousedown', (event) => {
  if (event.detail > 1)
    event.preventDefault();
});
document.getElementById('rows').addEventListener('dblclick', (event) => {
  const row = event.target.closest('.row');
  if (row)
    activate(core, memberOfRow(row)).catch((error) => showStatus(error.message, true));
});

document.getElementById('open').addEventListener('change', (event) => list.open(event.target.files[0]));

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
  list.open(event.dataTransfer.files[0]);
});

// A hosted copy keeps working offline (sw.js). Not from a file: address,
// where browsers have no service workers.
if ('serviceWorker' in navigator && location.protocol !== 'file:')
  navigator.serviceWorker.register('sw.js');
