// The page: a file chosen or dropped goes to the worker, which holds the
// core; the list shows only the rows in view (an archive may hold a million
// members), asking the worker for them as the view scrolls.

const RowHeight = 20;
const worker = new Worker('worker.js');
const list = document.getElementById('list');
const rows = document.getElementById('rows');
const status = document.getElementById('status');
const drop = document.getElementById('drop');

let count = 0;
let generation = 0; // rows asked for an older archive are dropped
const cache = new Map(); // row index -> [name, offset, size]
let pending = null;

function open(file) {
  if (!file)
    return;
  generation += 1;
  worker.postMessage({ kind: 'open', file });
}

function showStatus(text, error) {
  status.textContent = text;
  status.classList.toggle('error', error);
}

function render() {
  rows.style.height = `${count * RowHeight}px`;
  const first = Math.max(0, Math.floor(list.scrollTop / RowHeight) - 5);
  const last = Math.min(count, Math.ceil((list.scrollTop + list.clientHeight) / RowHeight) + 5);
  const missing = [];
  const shown = document.createDocumentFragment();
  for (let i = first; i < last; ++i) {
    const row = cache.get(i);
    if (!row) {
      missing.push(i);
      continue;
    }
    const element = document.createElement('div');
    element.className = 'row';
    element.style.top = `${i * RowHeight}px`;
    for (const text of row) {
      const cell = document.createElement('span');
      cell.textContent = text;
      element.append(cell);
    }
    shown.append(element);
  }
  rows.replaceChildren(shown);
  if (missing.length > 0 && pending === null) {
    pending = generation;
    worker.postMessage({ kind: 'rows', first: missing[0], count: missing[missing.length - 1] - missing[0] + 1 });
  }
}

worker.onmessage = (event) => {
  const message = event.data;
  if (message.kind === 'opened') {
    cache.clear();
    pending = null;
    count = message.count;
    list.scrollTop = 0;
    if (message.error) {
      document.title = 'Kelvandor';
      showStatus(message.error, true);
    } else {
      document.title = `Kelvandor - [${message.name}]`;
      showStatus(`${count} 個のファイル`, false);
    }
    render();
  } else if (message.kind === 'rows') {
    const stale = pending !== generation;
    pending = null;
    if (stale)
      return render();
    const lines = message.text.split('\n');
    lines.pop();
    lines.forEach((line, k) => cache.set(message.first + k, line.split('\t')));
    // A long scroll leaves many rows behind; those far away go.
    if (cache.size > 20000)
      cache.clear();
    render();
  }
};

list.addEventListener('scroll', render);
window.addEventListener('resize', render);
document.getElementById('open').addEventListener('change', (event) => open(event.target.files[0]));
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('dragging');
});
drop.addEventListener('dragleave', () => drop.classList.remove('dragging'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('dragging');
  open(event.dataTransfer.files[0]);
});
