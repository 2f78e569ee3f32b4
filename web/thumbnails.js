// The member list as a grid of thumbnails ("サムネイル"): the list's rows,
// selection, keys, menu and status line, laid out as cells. Only the cells
// in view are in the page; the worker's core draws their pictures one call
// at a time, those on screen first and then those the scroll comes to,
// keeps what it drew within its budget and drops work for cells scrolled
// away. What a cell shows, its size, its tip and where a key moves the
// focus are the core's answers; the page lays cells out and paints them.
import { RowHeight, isSelected } from './list.js';

const LineHeight = 16;
// How long one call of the worker draws for: long enough that the calls'
// own cost is small beside it, short enough that a scroll's new cells wait
// little.
const DrawBudgetMs = 12;
const SideStep = 16;
// The core's numbers for the keys that move the focus.
const MoveKeys = { ArrowLeft: 0, ArrowRight: 1, ArrowUp: 2, ArrowDown: 3, PageUp: 4, PageDown: 5, Home: 6, End: 7 };

// Text cut in its middle to fit width (measured by measure), an ellipsis
// where it was cut: a name's end (its number, its extension) tells members
// apart.
function elided(text, width, measure) {
  if (measure(text) <= width)
    return text;
  const points = Array.from(text);
  let low = 0;
  let high = points.length;
  const cut = (kept) => points.slice(0, Math.ceil(kept / 2)).join('') + '…' + points.slice(points.length - Math.floor(kept / 2)).join('');
  while (low < high) {
    const kept = Math.ceil((low + high) / 2);
    if (measure(cut(kept)) <= width) low = kept;
    else high = kept - 1;
  }
  return cut(low);
}

export class ThumbnailView {
  // core: the worker (rpc.js); list: the ListView whose rows these are.
  constructor(core, list) {
    this.core = core;
    this.list = list;
    this.scroller = document.getElementById('list');
    this.cells = document.getElementById('cells');
    this.buttons = { list: document.getElementById('viewList'), grid: document.getElementById('viewThumbnails') };
    this.slider = document.getElementById('thumbnailSize');
    this.sizeText = document.getElementById('thumbnailSizeValue');
    this.active = false;
    this.side = 0;
    this.cell = null; // { width, height, pictureX, padding } from the core
    this.elements = new Map(); // row -> its cell's element
    this.generation = -1; // the list's rows the elements show
    this.asked = ''; // the rows on screen and ahead the core was last told of
    this.lastTop = 0;
    this.pumping = false;
    this.moving = Promise.resolve();
    this.sizing = Promise.resolve();
    this.ready = this.start();
    // A core that does not start is the page's notice to tell; whoever
    // waits for the grid gets the failure, not the page's console.
    this.ready.catch(() => {});
    list.grid = this;

    this.buttons.list.addEventListener('click', () => this.show(false));
    this.buttons.grid.addEventListener('click', () => this.show(true));
    // A click on them leaves the focus where it was: switching keeps it.
    for (const button of Object.values(this.buttons))
      button.addEventListener('mousedown', (event) => event.preventDefault());
    this.slider.addEventListener('input', () => this.setSide(Number(this.slider.value)));
    // Keys that move the focus go by cell and by row; the list takes the
    // others (Enter, Ctrl+A, Ctrl+Space) as it always does.
    this.scroller.addEventListener('keydown', (event) => {
      if (!this.active || !(event.key in MoveKeys) || this.list.count === 0)
        return;
      event.preventDefault();
      event.stopImmediatePropagation();
      const { key, shiftKey, ctrlKey, metaKey } = event;
      this.moving = this.moving.then(() => this.move(key, { shiftKey, ctrlKey, metaKey }));
    }, { capture: true });
    // Ctrl+wheel sizes the thumbnails, as on the desktop, not the page.
    this.scroller.addEventListener('wheel', (event) => {
      if (!this.active || !event.ctrlKey)
        return;
      event.preventDefault();
      if (event.deltaY !== 0)
        this.setSide((side) => side + (event.deltaY < 0 ? SideStep : -SideStep));
    }, { passive: false });
    // A cell's tip, asked for when pointed at: it grows once the picture is in.
    this.cells.addEventListener('mouseover', async (event) => {
      const element = event.target.closest('.cell');
      if (element)
        element.title = await this.core.call('thumbnailTip', Number(element.dataset.member));
    });
    const measure = document.createElement('canvas').getContext('2d');
    this.measure = (text) => measure.measureText(text).width;
    this.measureFont = measure;
  }

  async start() {
    const sides = await this.core.call('thumbnailSides');
    this.slider.min = sides.min;
    this.slider.max = sides.max;
    await this.sized(sides.initial);
  }

  // The cell's size at side, from the core.
  async sized(side) {
    this.cell = await this.core.call('thumbnailCellSize', side, LineHeight);
    this.side = side;
    this.slider.value = side;
    this.sizeText.textContent = `${side} px`;
  }

  columns() {
    return Math.max(1, Math.floor(this.scroller.clientWidth / this.cell.width));
  }

  // The shown row whose cell is under a pointer event, -1 for none.
  cellAt(event) {
    const box = this.cells.getBoundingClientRect();
    const x = event.clientX - box.left;
    const y = event.clientY - box.top;
    const column = Math.floor(x / this.cell.width);
    if (x < 0 || y < 0 || column >= this.columns())
      return -1;
    const row = Math.floor(y / this.cell.height) * this.columns() + column;
    return row < this.list.count ? row : -1;
  }

  scrollTo(row) {
    const top = Math.floor(row / this.columns()) * this.cell.height;
    if (top < this.scroller.scrollTop)
      this.scroller.scrollTop = top;
    else if (top + this.cell.height > this.scroller.scrollTop + this.scroller.clientHeight)
      this.scroller.scrollTop = top + this.cell.height - this.scroller.clientHeight;
  }

  // The row to keep on screen across a change of layout: the current one
  // when it is on screen, else the top one; and whether it was the current.
  anchor() {
    // Where a row lies in the layout shown now, and how high it is.
    const [across, high] = this.active ? [this.columns(), this.cell.height] : [1, RowHeight];
    const top = this.scroller.scrollTop;
    const current = this.list.current;
    const currentTop = Math.floor(current / across) * high;
    if (current >= 0 && currentTop < top + this.scroller.clientHeight && currentTop + high > top)
      return { row: current, current: true };
    return { row: Math.min(Math.floor(top / high) * across, Math.max(this.list.count - 1, 0)), current: false };
  }

  // Puts an anchor back on screen: the current row in view, else the top
  // row at the top.
  restore({ row, current }) {
    if (current)
      this.list.scrollTo(row);
    else
      this.scroller.scrollTop = this.active ? Math.floor(row / this.columns()) * this.cell.height : row * RowHeight;
  }

  // "一覧" (false) or "サムネイル" (true): the selection, the focus and the
  // member on screen stay.
  async show(on) {
    await this.ready;
    if (on === this.active)
      return;
    const keep = this.anchor();
    this.active = on;
    document.body.classList.toggle('thumbnails', on);
    this.buttons.list.setAttribute('aria-pressed', String(!on));
    this.buttons.grid.setAttribute('aria-pressed', String(on));
    if (!on)
      this.clear();
    this.list.rows.style.height = '0px';
    this.cells.style.height = '0px';
    this.list.render();
    this.restore(keep);
    this.list.render();
  }

  // The thumbnails' side: a number, or what a function makes of the side
  // now. Changes apply one after another, as they were asked for.
  setSide(side) {
    this.sizing = this.sizing.then(() => this.resize(typeof side === 'function' ? side(this.side) : side));
    return this.sizing;
  }

  async resize(side) {
    await this.ready;
    side = Math.min(Math.max(side, Number(this.slider.min)), Number(this.slider.max));
    if (side === this.side)
      return;
    const keep = this.anchor();
    await this.sized(side);
    await this.core.call('thumbnailReset', side);
    this.clear();
    this.render();
    this.restore(keep);
    this.render();
  }

  async move(key, modifiers) {
    const page = Math.max(1, Math.floor(this.scroller.clientHeight / this.cell.height));
    const row = await this.core.call('thumbnailMove', MoveKeys[key], this.list.current, this.list.count, this.columns(), page);
    if (row >= 0)
      this.list.moveTo(row, modifiers);
  }

  clear() {
    this.cells.replaceChildren();
    // How many pictures the worker drew for these cells (for the tests).
    this.cells.dataset.drawn = '0';
    this.elements.clear();
    this.asked = '';
  }

  // The cells in view, each element kept while its row stays in view.
  render() {
    if (!this.active || !this.cell)
      return;
    if (this.generation !== this.list.generation) {
      this.clear();
      this.generation = this.list.generation;
    }
    const count = this.list.count;
    const columns = this.columns();
    const { width, height, pictureX, padding } = this.cell;
    this.cells.style.height = `${Math.ceil(count / columns) * height}px`;
    const top = this.scroller.scrollTop;
    const scrollingUp = top < this.lastTop;
    this.lastTop = top;
    const first = Math.min(count, Math.floor(top / height) * columns);
    const end = Math.min(count, Math.ceil((top + this.scroller.clientHeight) / height) * columns);
    for (const [row, element] of this.elements) {
      if (row < first || row >= end || element.kelvandorRow !== this.list.cache.get(row) || element.kelvandorColumns !== columns) {
        element.remove();
        this.elements.delete(row);
      }
    }
    const missing = [];
    const unknown = [];
    if (!this.measureFont.fontSet) {
      // Names are measured in the font the cells show them in.
      this.measureFont.font = getComputedStyle(this.cells).font;
      this.measureFont.fontSet = true;
    }
    for (let row = first; row < end; ++row) {
      const line = this.list.cache.get(row);
      if (!line) {
        missing.push(row);
        continue;
      }
      let element = this.elements.get(row);
      if (!element) {
        element = document.createElement('div');
        element.className = 'cell';
        element.kelvandorRow = line;
        element.kelvandorColumns = columns;
        element.dataset.row = row;
        element.dataset.member = line[0];
        element.classList.toggle('unclean', line[1] === '0');
        Object.assign(element.style, { left: `${(row % columns) * width}px`, top: `${Math.floor(row / columns) * height}px`,
                                       width: `${width}px`, height: `${height}px` });
        const square = document.createElement('div');
        square.className = 'square';
        Object.assign(square.style, { left: `${pictureX}px`, top: `${padding}px`, width: `${this.side}px`, height: `${this.side}px` });
        const name = document.createElement('div');
        name.className = 'name';
        name.style.top = `${padding + this.side + padding / 2}px`;
        name.textContent = elided(line[2], width - 2 * padding, this.measure);
        element.append(square, name);
        this.cells.append(element);
        this.elements.set(row, element);
        unknown.push(row);
      }
      element.classList.toggle('selected', isSelected(this.list.selection, row));
      element.classList.toggle('current', row === this.list.current);
    }
    if (missing.length > 0 && !this.list.pending)
      this.list.fetch(missing[0], missing[missing.length - 1] - missing[0] + 1);
    // The core is told what is on screen and a screen ahead of the scroll.
    const screen = end - first;
    const [aheadFirst, aheadEnd] = scrollingUp ? [first - screen, first] : [end, end + screen];
    const asked = `${this.generation} ${first} ${end} ${aheadFirst}`;
    if (unknown.length > 0 || asked !== this.asked) {
      this.asked = asked;
      this.ask(unknown, first, end, aheadFirst, aheadEnd);
    }
  }

  async ask(rows, first, end, aheadFirst, aheadEnd) {
    const generation = this.generation;
    const side = this.side;
    const cells = await this.core.call('thumbnailCells', rows, first, end, aheadFirst, aheadEnd);
    if (generation !== this.generation || side !== this.side)
      return;
    cells.forEach((cell) => this.fill(cell));
    this.pump();
  }

  // Draws what the core still wants drawn, a few pictures a call, until it
  // wants nothing more. The next call is made before the pictures of the
  // last are painted, so the worker draws while the page paints.
  async pump() {
    if (this.pumping)
      return;
    this.pumping = true;
    document.body.dataset.drawing = '';
    const drawing = () => ({ side: this.side, cells: this.core.call('thumbnailNext', DrawBudgetMs) });
    try {
      for (let call = drawing(); ;) {
        const side = call.side;
        const cells = await call.cells;
        if (cells.length === 0)
          break;
        call = drawing();
        if (side === this.side) {
          this.cells.dataset.drawn = String(Number(this.cells.dataset.drawn ?? 0) + cells.length);
          cells.forEach((cell) => this.fill(cell));
        }
      }
    } finally {
      this.pumping = false;
      delete document.body.dataset.drawing;
    }
  }

  // Shows a cell's answer from the core in its element, if still in view.
  fill(cell) {
    const element = this.elements.get(cell.row);
    if (!element || Number(element.dataset.member) !== cell.member)
      return;
    const square = element.firstChild;
    element.dataset.kind = cell.kind;
    square.className = `square ${cell.kind}`;
    square.replaceChildren();
    if (cell.kind === 'picture') {
      const canvas = document.createElement('canvas');
      canvas.width = cell.width;
      canvas.height = cell.height;
      Object.assign(canvas.style, { left: `${cell.x}px`, top: `${cell.y}px` });
      canvas.getContext('2d').putImageData(new ImageData(cell.rgba, cell.width, cell.height), 0, 0);
      square.append(canvas);
    }
  }
}
