// The page: the worker holds the core (rpc.js, worker.js); each view is a
// module of its own. A file chosen or dropped anywhere on the page opens in
// the member list.
import { Core } from './rpc.js';
import { ListView } from './list.js';
import { activate } from './previews.js';
import { setUpMembers } from './members.js';

const core = new Core('worker.js');
const statusLine = document.getElementById('status');

function showStatus(text, error) {
  statusLine.textContent = text;
  statusLine.classList.toggle('error', error);
}

const list = new ListView(core, showStatus,
                          (index) => activate(core, index).catch((error) => showStatus(error.message, true)));

// The hex view and saving, on the list's selection.
setUpMembers(core, list, showStatus);

// Emptied once read, so choosing the same file again opens it again.
document.getElementById('open').addEventListener('change', (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  list.open(file);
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
  list.open(event.dataTransfer.files[0]);
});

// A hosted copy keeps working offline (sw.js). Not from a file: address,
// where browsers have no service workers.
if ('serviceWorker' in navigator && location.protocol !== 'file:')
  navigator.serviceWorker.register('sw.js');
