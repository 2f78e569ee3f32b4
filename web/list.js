// The member list: only the rows in view are in the page (an archive may
// hold a million members); they are asked of the worker as the view
// scrolls. Which rows show, in which order, and what the status line says
// are the core's answers; the page keeps only which rows are selected, as
// [first, end) ranges of shown rows, so selecting a million rows costs two
// numbers.
export const RowHeight = 20;
// The desktop's filter bar waits as long for typing to pause.
const TypingPauseMs = 150;

// Ranges [first, end), sorted and apart, with row toggled.
function toggled(ranges, row) {
  const out = [];
  let inside = false;
  for (const [first, end] of ranges) {
    if (row >= first && row < end) {
      inside = true;
      if (first < row) out.push([first, row]);
      if (row + 1 < end) out.push([row + 1, end]);
    } else {
      out.push([first, end]);
    }
  }
  if (!inside) {
    out.push([row, row + 1]);
    out.sort((a, b) => a[0] - b[0]);
    // Join neighbours.
    const joined = [];
    for (const range of out) {
      const last = joined[joined.length - 1];
      if (last && last[1] === range[0]) last[1] = range[1];
      else joined.push(range);
    }
    return joined;
  }
  return out;
}

export function isSelected(ranges, row) {
  return ranges.some(([first, end]) => row >= first && row < end);
}

export class ListView {
  // core: the worker (rpc.js); status(text, error) shows the status line;
  // onActivate(memberIndex) opens a member's preview.
  constructor(core, status, onActivate) {
    this.core = core;
    this.status = status;
    this.onActivate = onActivate;
    this.list = document.getElementById('list');
    this.rows = document.getElementById('rows');
    this.filter = document.getElementById('filter');
    this.encoding = document.getElementById('encoding');
    this.headers = [...document.querySelectorAll('.columns [data-column]')];
    this.count = 0; // rows shown
    this.members = 0; // members of the archive open
    this.opened = false;
    this.hint = document.getElementById('hint');
    this.generation = 0; // rows asked for an older view are dropped
    this.opens = 0; // archives chosen, numbered
    this.openingCount = 0; // opens not yet answered: the page is opening while there are any
    this.shownOpen = 0; // the number of the archive shown
    this.before = null; // the view an open that fails goes back to
    this.onArchiveChanged = () => {}; // the list shows another archive's rows
    this.cache = new Map(); // row -> [member, name, offset, size]
    this.pending = false;
    this.selection = []; // [first, end) ranges of rows
    this.current = -1; // the row with the focus frame
    this.anchor = -1; // where a Shift range starts
    this.typing = 0;
    this.grid = null; // the thumbnails' grid (thumbnails.js): lays the rows out while active
    // While the archive is compared with its old version (compare.js), the
    // rows are the comparison's: each says its change before its cells.
    this.comparing = false;
    this.sort = { column: -1, ascending: true }; // as the headers show it

    this.list.addEventListener('scroll', () => this.render());
    window.addEventListener('resize', () => this.render());
    this.list.addEventListener('mousedown', (event) => this.click(event));
    this.list.addEventListener('dblclick', (event) => {
      const row = this.rowAt(event);
      if (row >= 0 && event.button === 0)
        this.activateRow(row);
    });
    this.list.addEventListener('keydown', (event) => this.key(event));
    // An unclean name's tip: its stored bytes, asked for when pointed at.
    this.list.addEventListener('mouseover', async (event) => {
      const cell = event.target.closest('.row.unclean > span:first-child');
      if (!cell || cell.title)
        return;
      cell.title = await this.core.call('nameTip', Number(cell.parentElement.dataset.member))
        .catch((error) => error.message);
    });
    this.headers.forEach((header) =>
      header.addEventListener('click', () => this.clickHeader(Number(header.dataset.column))));
    this.filter.addEventListener('input', () => {
      clearTimeout(this.typing);
      this.typing = setTimeout(() => this.applyFilter(), TypingPauseMs);
    });
    this.filter.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        this.filter.value = '';
        clearTimeout(this.typing);
        this.applyFilter();
        this.list.focus();
      } else if (event.key === 'Enter') {
        clearTimeout(this.typing);
        this.applyFilter();
      }
    });
    this.encoding.addEventListener('change', () => this.setEncoding(this.encoding.value));
    this.fillEncodings().catch((error) => this.status(error.message, true));
  }

  async fillEncodings() {
    const { encodings, current } = await this.core.call('encodings');
    this.encoding.replaceChildren(...encodings.map(({ key, caption }) => new Option(caption, key, false, key === current)));
  }

  // An archive chosen. A large index takes a while to read whole: its first
  // rows show as soon as the worker has them, and the rest of the list (and
  // every other call, which waits for the index) follows once it is in.
  // The page is marked as opening until then. A newer choice ends an open
  // under way at once. An archive that cannot be opened leaves the list as
  // it was before, its selection too; the status line shows why.
  async open(file) {
    if (!file)
      return;
    // Should the core be gone, the open itself says so.
    this.core.call('cancelOpen').catch(() => {});
    const opening = ++this.opens;
    if (this.openingCount++ === 0)
      this.before = this.view();
    // Rows asked for from here on may come from either archive: dropped.
    ++this.generation;
    document.body.dataset.opening = '';
    let early = false;
    let opened = null;
    let failure = null;
    try {
      opened = await this.core.callWithProgress('open', (first) => {
        if (opening !== this.opens)
          return;
        early = true;
        this.showFirstRows(file.name, first);
      }, file, this.rowsInView());
    } catch (error) {
      failure = error;
    } finally {
      if (--this.openingCount === 0)
        delete document.body.dataset.opening;
    }
    if (opened !== null && !opened.cancelled) {
      // An archive that loaded is the one shown, unless a newer one loaded
      // first.
      if (opening < this.shownOpen)
        return;
      this.shownOpen = opening;
      if (!early) {
        this.reset();
        this.onArchiveChanged();
        this.list.scrollTop = 0;
      }
      this.opened = true;
      this.count = opened.shown;
      this.members = opened.count;
      document.title = `Kelvandor - [${opened.name}]`;
      this.hint.hidden = true;
      this.list.dispatchEvent(new Event('selectionchange'));
      await this.showStatus();
      this.render();
      if (this.openingCount > 0)
        this.before = this.view();
      return;
    }
    if (opening !== this.opens)
      return;
    this.restore(this.before);
    if (failure !== null)
      this.status(failure.message, true);
    else
      await this.showStatus();
  }

  // What the list shows, to go back to when an open fails.
  view() {
    const { opened, count, members, selection, current, anchor } = this;
    return { opened, count, members, selection, current, anchor, scrollTop: this.list.scrollTop, title: document.title };
  }

  // Rows asked for since the open began are the archive's that stays:
  // they are kept (the generation stays); those cached are not.
  restore(view) {
    this.cache.clear();
    this.opened = view.opened;
    this.count = view.count;
    this.members = view.members;
    this.hint.hidden = view.opened;
    this.selection = view.selection;
    this.current = view.current;
    this.anchor = view.anchor;
    document.title = view.title;
    this.render();
    this.list.scrollTop = view.scrollTop;
    this.render();
    this.list.dispatchEvent(new Event('selectionchange'));
  }

  // The rows from the top of the list down to a little past its bottom, as
  // render shows them.
  rowsInView() {
    return Math.ceil(this.list.clientHeight / RowHeight) + 5;
  }

  // The first rows of an archive being opened ({ rows, shown, status }):
  // the list as it will be, its other rows still to come.
  showFirstRows(name, first) {
    this.reset();
    this.onArchiveChanged();
    this.opened = true;
    this.hint.hidden = true;
    this.count = first.shown;
    this.members = first.shown;
    this.list.scrollTop = 0;
    document.title = `Kelvandor - [${name}]`;
    const lines = first.rows.split('\n');
    lines.pop();
    lines.forEach((line, k) => this.cache.set(k, line.split('\t')));
    this.status(first.status, false);
    this.render();
  }

  // A new view of the rows: what was cached and selected is gone.
  reset() {
    this.cache.clear();
    this.selection = [];
    this.current = -1;
    this.anchor = -1;
    this.list.dispatchEvent(new Event('selectionchange'));
    return ++this.generation;
  }

  // The member that stays chosen across a change of the rows, as the
  // desktop keeps it: the current row when it is selected, else the first
  // selected row.
  keptRow() {
    if (this.current >= 0 && isSelected(this.selection, this.current))
      return this.current;
    return this.selection.length > 0 ? this.selection[0][0] : -1;
  }

  // Runs a call that changes the rows shown ({ shown, kept }), then shows
  // them with the kept row selected.
  async changeRows(call, ...args) {
    const keep = this.keptRow();
    const generation = this.reset();
    const answer = await this.core.call(call, ...args, keep);
    if (generation !== this.generation)
      return answer;
    this.count = answer.shown;
    if (answer.kept >= 0) {
      this.selection = [[answer.kept, answer.kept + 1]];
      this.current = this.anchor = answer.kept;
      this.scrollTo(answer.kept);
    }
    this.list.dispatchEvent(new Event('selectionchange'));
    await this.showStatus();
    this.render();
    return answer;
  }

  async applyFilter() {
    await this.changeRows('setFilter', this.filter.value);
  }

  async clickHeader(column) {
    this.showSort(await this.changeRows('clickHeader', column));
  }

  // The headers marked with a sort ({ column, ascending }).
  showSort(sort) {
    this.sort = { column: sort.column, ascending: sort.ascending };
    this.headers.forEach((header) => {
      const sorted = Number(header.dataset.column) === sort.column;
      header.classList.toggle('ascending', sorted && sort.ascending);
      header.classList.toggle('descending', sorted && !sort.ascending);
      header.setAttribute('aria-sort', !sorted ? 'none' : sort.ascending ? 'ascending' : 'descending');
    });
  }

  // Names read again in another code page. Should the archive not read
  // again, it stays as it was, and so does the choice of code page.
  async setEncoding(key) {
    const before = this.view();
    try {
      await this.changeRows('setEncoding', key);
    } catch (error) {
      if (error.details.current !== undefined)
        this.encoding.value = error.details.current;
      this.restore(before);
      if (error.message !== '')
        this.status(error.message, true);
    }
  }

  async showStatus() {
    if (!this.opened)
      return;
    const generation = this.generation;
    const text = await this.core.call('status', this.selection.flat());
    if (generation === this.generation)
      this.status(text, false);
  }

  rowAt(event) {
    if (this.grid?.active)
      return this.grid.cellAt(event);
    const row = this.rows.getBoundingClientRect();
    const index = Math.floor((event.clientY - row.top) / RowHeight);
    return index >= 0 && index < this.count && event.target !== this.list ? index : -1;
  }

  // Click: that row alone; Ctrl: that row in or out; Shift: from the
  // anchor to that row.
  click(event) {
    if (event.button !== 0)
      return;
    const row = this.rowAt(event);
    if (row < 0)
      return;
    if (event.shiftKey && this.anchor >= 0) {
      this.selection = [[Math.min(this.anchor, row), Math.max(this.anchor, row) + 1]];
    } else if (event.ctrlKey || event.metaKey) {
      this.selection = toggled(this.selection, row);
      this.anchor = row;
    } else {
      this.selection = [[row, row + 1]];
      this.anchor = row;
    }
    this.current = row;
    this.selectionChanged();
  }

  // The keys of the desktop's list: arrows, Page Up/Down, Home/End move the
  // focus and select the row (Shift: from the anchor; Ctrl: the focus
  // alone, Ctrl+Space toggles); Ctrl+A selects all; Enter opens.
  key(event) {
    if (this.count === 0)
      return;
    // A page is the list's height, in rows rounded down, as the desktop's
    // list pages: down by the whole rows it holds, up by those it shows.
    const page = this.list.clientHeight / RowHeight;
    const from = Math.max(this.current, 0);
    const moves = {
      ArrowUp: from - 1,
      ArrowDown: this.current < 0 ? 0 : from + 1,
      PageUp: from - Math.max(1, Math.ceil(page)),
      PageDown: from + Math.max(1, Math.floor(page)),
      Home: 0,
      End: this.count - 1,
    };
    const ctrl = event.ctrlKey || event.metaKey;
    if (event.key in moves) {
      event.preventDefault();
      this.moveTo(moves[event.key], event);
    } else if (event.key === ' ' && ctrl && this.current >= 0) {
      event.preventDefault();
      this.selection = toggled(this.selection, this.current);
      this.anchor = this.current;
      this.selectionChanged();
    } else if ((event.key === 'a' || event.key === 'A') && ctrl) {
      event.preventDefault();
      this.selection = [[0, this.count]];
      this.selectionChanged();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const row = this.keptRow() >= 0 ? this.keptRow() : this.current;
      if (row >= 0)
        this.activateRow(row);
    }
  }

  // The focus to row and the selection with it, as a key with the event's
  // modifiers moves them (Shift: from the anchor; Ctrl: the focus alone).
  moveTo(target, event) {
    const from = Math.max(this.current, 0);
    const row = Math.min(Math.max(target, 0), this.count - 1);
    this.current = row;
    if (event.shiftKey) {
      if (this.anchor < 0)
        this.anchor = from;
      this.selection = [[Math.min(this.anchor, row), Math.max(this.anchor, row) + 1]];
    } else if (!(event.ctrlKey || event.metaKey)) {
      this.selection = [[row, row + 1]];
      this.anchor = row;
    }
    this.scrollTo(row);
    this.selectionChanged();
  }

  async activateRow(row) {
    const cached = this.cache.get(row);
    const member = cached ? Number(cached[0]) : await this.core.call('memberAt', row);
    if (member >= 0)
      this.onActivate(member);
  }

  scrollTo(row) {
    if (this.grid?.active)
      return this.grid.scrollTo(row);
    const top = row * RowHeight;
    if (top < this.list.scrollTop)
      this.list.scrollTop = top;
    else if (top + RowHeight > this.list.scrollTop + this.list.clientHeight)
      this.list.scrollTop = top + RowHeight - this.list.clientHeight;
  }

  selectionChanged() {
    this.render();
    this.showStatus();
    this.list.dispatchEvent(new Event('selectionchange'));
  }

  // The members of the selected rows, in row order.
  async selectedMembers() {
    return this.selection.length === 0 ? [] : Array.from(await this.core.call('membersOfRows', this.selection.flat()));
  }

  // A right-click on a row outside the selection selects that row alone,
  // as the desktop's list does before its pop-up menu.
  selectForMenu(event) {
    const row = this.rowAt(event);
    if (row < 0 || isSelected(this.selection, row))
      return row >= 0;
    this.selection = [[row, row + 1]];
    this.current = this.anchor = row;
    this.selectionChanged();
    return true;
  }

  // The rows in view, each element kept while its row stays in view, so a
  // click's row is still there for the second click of a double-click.
  render() {
    if (this.grid?.active)
      return this.grid.render();
    this.rows.style.height = `${this.count * RowHeight}px`;
    const first = Math.max(0, Math.floor(this.list.scrollTop / RowHeight) - 5);
    const last = Math.min(this.count, Math.ceil((this.list.scrollTop + this.list.clientHeight) / RowHeight) + 5);
    const missing = [];
    const kept = new Map();
    for (const element of [...this.rows.children]) {
      const i = Number(element.dataset.row);
      if (i >= first && i < last && element.kelvandorRow === this.cache.get(i))
        kept.set(i, element);
      else
        element.remove();
    }
    for (let i = first; i < last; ++i) {
      const row = this.cache.get(i);
      if (!row) {
        missing.push(i);
        continue;
      }
      let element = kept.get(i);
      if (!element) {
        element = document.createElement('div');
        element.className = 'row';
        element.kelvandorRow = row;
        element.dataset.row = i;
        element.dataset.member = row[0];
        // Names that did not decode cleanly are marked, as on the desktop.
        element.classList.toggle('unclean', row[1] === '0');
        // A compared row's change, by the core's key ("removed" rows are
        // the old archive's, shown greyed).
        if (this.comparing)
          element.dataset.change = row[2];
        element.style.top = `${i * RowHeight}px`;
        for (let k = this.comparing ? 3 : 2; k < row.length; ++k) {
          const cell = document.createElement('span');
          cell.textContent = row[k];
          element.append(cell);
        }
        this.rows.append(element);
      }
      element.classList.toggle('odd', i % 2 === 1);
      element.classList.toggle('selected', isSelected(this.selection, i));
      element.classList.toggle('current', i === this.current);
    }
    if (missing.length > 0 && !this.pending)
      this.fetch(missing[0], missing[missing.length - 1] - missing[0] + 1);
  }

  async fetch(first, count) {
    this.pending = true;
    const generation = this.generation;
    let text;
    try {
      text = await this.core.call('shownRows', first, count);
    } finally {
      this.pending = false;
    }
    if (generation !== this.generation)
      return this.render();
    const lines = text.split('\n');
    lines.pop();
    // A long scroll leaves many rows behind; those far away go.
    if (this.cache.size > 20000)
      this.cache.clear();
    lines.forEach((line, k) => this.cache.set(first + k, line.split('\t')));
    this.render();
  }
}
