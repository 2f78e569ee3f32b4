// The member list: only the rows in view are in the page (an archive may
// hold a million members); they are asked of the worker as the view
// scrolls.
const RowHeight = 20;

export class ListView {
  // core: the worker (rpc.js); status(text, error) shows the status line;
  // activate(memberIndex) opens a member's preview.
  constructor(core, status, activate) {
    this.core = core;
    this.status = status;
    this.activate = activate;
    this.list = document.getElementById('list');
    this.rows = document.getElementById('rows');
    this.count = 0;
    this.generation = 0; // rows asked for an older archive are dropped
    this.cache = new Map(); // row index -> [name, offset, size]
    this.pending = false;
    this.list.addEventListener('scroll', () => this.render());
    // A double-click on a row opens its member's preview.
    this.rows.addEventListener('dblclick', (event) => {
      const row = event.target.closest('.row');
      if (row)
        this.activate(Number(row.dataset.index));
    });
    window.addEventListener('resize', () => this.render());
  }

  async open(file) {
    if (!file)
      return;
    const generation = ++this.generation;
    const opened = await this.core.call('open', file);
    if (generation !== this.generation)
      return;
    this.cache.clear();
    this.count = opened.count;
    this.list.scrollTop = 0;
    if (opened.error) {
      document.title = 'Kelvandor';
      this.status(opened.error, true);
    } else {
      document.title = `Kelvandor - [${opened.name}]`;
      this.status(`${this.count} 個のファイル`, false);
    }
    this.render();
  }

  render() {
    this.rows.style.height = `${this.count * RowHeight}px`;
    const first = Math.max(0, Math.floor(this.list.scrollTop / RowHeight) - 5);
    const last = Math.min(this.count, Math.ceil((this.list.scrollTop + this.list.clientHeight) / RowHeight) + 5);
    const missing = [];
    const shown = document.createDocumentFragment();
    for (let i = first; i < last; ++i) {
      const row = this.cache.get(i);
      if (!row) {
        missing.push(i);
        continue;
      }
      const element = document.createElement('div');
      element.className = 'row';
      element.style.top = `${i * RowHeight}px`;
      element.dataset.index = String(i);
      for (const text of row) {
        const cell = document.createElement('span');
        cell.textContent = text;
        element.append(cell);
      }
      shown.append(element);
    }
    this.rows.replaceChildren(shown);
    if (missing.length > 0 && !this.pending)
      this.fetch(missing[0], missing[missing.length - 1] - missing[0] + 1);
  }

  async fetch(first, count) {
    this.pending = true;
    const generation = this.generation;
    let text;
    try {
      text = await this.core.call('rows', first, count);
    } finally {
      this.pending = false;
    }
    if (generation !== this.generation)
      return this.render();
    const lines = text.split('\n');
    lines.pop();
    lines.forEach((line, k) => this.cache.set(first + k, line.split('\t')));
    // A long scroll leaves many rows behind; those far away go.
    if (this.cache.size > 20000)
      this.cache.clear();
    this.render();
  }
}
