// The text window (a portal table's lines, under the member's name as its
// caption) and the hex view of any member. Both are windows inside the
// page, reused for every member shown, as the desktop reuses its windows;
// every line they show is the core's.
import { registerPreview } from './previews.js';

// A window inside the page: a caption bar with a close button over a body.
// Shown again (not made anew) for every member; closing only hides it.
class PageWindow {
  constructor(id, className) {
    this.element = document.createElement('section');
    this.element.id = id;
    this.element.className = `window ${className}`;
    this.element.hidden = true;
    this.element.setAttribute('role', 'dialog');
    const bar = document.createElement('header');
    this.caption = document.createElement('h2');
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'close';
    close.textContent = '×';
    close.title = '閉じる';
    close.addEventListener('click', () => this.hide());
    bar.append(this.caption, close);
    this.body = document.createElement('div');
    this.body.className = 'body';
    this.element.append(bar, this.body);
    this.element.addEventListener('keydown', (event) => {
      if (event.key === 'Escape')
        this.hide();
    });
    document.body.append(this.element);
  }

  show(caption) {
    this.caption.textContent = caption;
    this.element.hidden = false;
    // The latest window shown comes to the front.
    document.querySelectorAll('.window').forEach((w) => w.classList.remove('front'));
    this.element.classList.add('front');
  }

  hide() {
    this.element.hidden = true;
  }
}

// The text window: a portal table as lines, in an editable box whose text
// nothing reads back.
export class TextWindow {
  constructor() {
    this.window = new PageWindow('text-window', 'text');
    this.box = document.createElement('textarea');
    this.box.id = 'txtPreview';
    this.box.spellcheck = false;
    this.window.body.append(this.box);
  }

  // caption: the file-name part of the member's name; text: CR LF lines.
  showText(caption, text) {
    this.box.value = text.replaceAll('\r\n', '\n');
    this.box.scrollTop = 0;
    this.window.show(caption);
  }
}

// The browser's tallest element is some tens of millions of pixels; a
// member with more rows than fit scrolls in proportion instead.
const HexRowHeight = 16;
const HexMaxHeight = 8000000;

// The hex view: only the rows in view are asked of the core, so a member
// of any size opens at once.
export class HexWindow {
  constructor(core, status) {
    this.core = core;
    this.status = status;
    this.window = new PageWindow('hex-window', 'hex');
    // The scroller holds only the spacer that gives the scroll bar its
    // range; the rows lie over it, so they never lengthen it.
    const area = document.createElement('div');
    area.className = 'hex-area';
    this.scroller = document.createElement('div');
    this.scroller.className = 'hex-scroll';
    this.scroller.tabIndex = 0;
    this.spacer = document.createElement('div');
    this.scroller.append(this.spacer);
    this.rows = document.createElement('pre');
    this.rows.className = 'hex-rows';
    area.append(this.scroller, this.rows);
    this.window.body.append(area);
    this.index = -1;
    this.rowCount = 0;
    this.asked = 0; // answers to older questions are dropped
    this.scroller.addEventListener('scroll', () => this.render());
    window.addEventListener('resize', () => this.render());
  }

  async showMember(index) {
    const first = await this.core.call('hexRows', index, 0, 1);
    this.index = index;
    this.rowCount = first.rows;
    this.spacer.style.height = `${Math.min(this.rowCount * HexRowHeight, HexMaxHeight)}px`;
    this.rows.textContent = '';
    this.window.show(`16進数表示 - [${first.name}]`);
    this.scroller.scrollTop = 0;
    await this.render();
  }

  // Another archive opened: the member shown is gone with the last one.
  forget() {
    this.index = -1;
    this.rowCount = 0;
    ++this.asked;
    this.rows.textContent = '';
    this.window.hide();
  }

  // The first row in view and how far it is scrolled up: by pixels, or in
  // proportion for a member taller than the browser allows, where the end
  // of the scroll bar shows the last row whole.
  firstRow() {
    const top = this.scroller.scrollTop;
    if (this.rowCount * HexRowHeight <= HexMaxHeight)
      return { first: Math.floor(top / HexRowHeight), shift: top % HexRowHeight };
    const whole = Math.floor(this.scroller.clientHeight / HexRowHeight);
    const range = Math.max(1, this.scroller.scrollHeight - this.scroller.clientHeight);
    return { first: Math.round(Math.min(1, top / range) * Math.max(0, this.rowCount - whole)), shift: 0 };
  }

  async render() {
    if (this.index < 0 || this.window.element.hidden)
      return;
    const visible = Math.ceil(this.scroller.clientHeight / HexRowHeight) + 1;
    const { first, shift } = this.firstRow();
    const asked = ++this.asked;
    try {
      const answer = await this.core.call('hexRows', this.index, first, visible);
      if (asked !== this.asked)
        return;
      this.rows.style.top = `${-shift}px`;
      this.rows.textContent = answer.text;
      this.rows.dataset.first = String(first);
    } catch (error) {
      this.status(error.message, true);
    }
  }
}

// Opens the text window for the portal table from the list's dispatch.
export function setUpTextViews(core, status) {
  const text = new TextWindow();
  const hex = new HexWindow(core, status);
  registerPreview('portals', async (index) => {
    try {
      const shown = await core.call('portalText', index);
      text.showText(shown.caption, shown.text);
    } catch (error) {
      // The window stays as it was, as on the desktop.
      status(error.message, true);
    }
  });
  return {
    text,
    hex,
    // A portal table file of its own: its lines, under its name.
    async showFile(file) {
      const shown = await core.call('portalFileText', file);
      text.showText(shown.caption, shown.text);
    },
    async showHex(index) {
      try {
        await hex.showMember(index);
      } catch (error) {
        status(error.message, true);
      }
    },
  };
}
