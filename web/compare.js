// Comparing the open archive with its old version: "比較..." in the header
// chooses the old file, which the worker reads beside the open one
// (worker-compare.js); the list then shows the comparison's rows, with the
// 変更 column, the removed members greyed, and "変更のみ表示" showing
// changes only; a changed sprite opens with its two versions side by side.
// "比較を終了" puts the page back as it was. Which rows show, what each
// says, and what a row opens are the core's answers; the page lays them out.
import { activate } from './previews.js';

export class CompareView {
  // core: the worker (rpc.js); list: the member list; grid: the thumbnails;
  // sprite: the sprite viewer; status(text, error) shows the status line.
  constructor(core, list, grid, sprite, status) {
    this.core = core;
    this.list = list;
    this.grid = grid;
    this.sprite = sprite;
    this.status = status;
    this.chooser = document.getElementById('compare');
    this.button = document.getElementById('miCompare');
    this.endButton = document.getElementById('miEndCompare');
    this.changesOnly = document.getElementById('changesOnly');
    this.changeHeader = document.querySelector('.columns .change');
    this.before = null; // the list as it was before the comparison

    // Emptied once read, so choosing the same file again compares again.
    this.chooser.addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      this.open(file).catch((error) => this.status(error.message, true));
    });
    this.endButton.addEventListener('click', () => this.end().catch((error) => this.status(error.message, true)));
    this.changesOnly.addEventListener('change', () =>
      this.list.changeRows('compareChangesOnly', this.changesOnly.checked).catch((error) => this.status(error.message, true)));
    // An old version is chosen for the archive open.
    const rows = document.getElementById('list');
    rows.addEventListener('selectionchange', () => this.enable());
    this.enable();
  }

  enable() {
    const off = !this.list.opened;
    this.chooser.disabled = off;
    this.button.setAttribute('aria-disabled', String(off));
  }

  // The old version chosen: compared with the open archive, the list shows
  // the comparison. One that cannot be read leaves the page as it was, and
  // the status line says why.
  async open(file) {
    if (!file || !this.list.opened)
      return;
    document.body.dataset.comparing = '';
    let answer;
    try {
      answer = await this.core.call('compareOpen', file);
    } catch (error) {
      if (error.details.ended)
        await this.end();
      if (!this.list.comparing)
        delete document.body.dataset.comparing;
      this.status(error.message, true);
      return;
    }
    if (!this.list.comparing) {
      this.before = { view: this.list.view(), sort: this.list.sort, thumbnails: this.grid.active };
      await this.grid.show(false);
    }
    this.sprite.endComparison();
    this.show(true, answer.shown);
    this.list.showSort({ column: -1, ascending: true });
    await this.list.showStatus();
  }

  // The list's rows, the comparison's or the open archive's, shown anew.
  show(comparing, shown) {
    this.list.comparing = comparing;
    document.body.classList.toggle('comparing', comparing);
    if (comparing)
      document.body.dataset.comparing = '';
    else
      delete document.body.dataset.comparing;
    this.changeHeader.hidden = !comparing;
    this.endButton.hidden = !comparing;
    this.changesOnly.checked = false;
    this.changesOnly.parentElement.hidden = !comparing;
    this.grid.buttons.grid.disabled = comparing;
    // Both versions are read in the code page chosen before comparing.
    this.list.encoding.disabled = comparing;
    this.list.reset();
    this.list.count = shown;
    this.list.list.scrollTop = 0;
    this.list.render();
  }

  // "比較を終了": the open archive's list as it was before the comparison,
  // its selection, sort and view with it (the filter as it is now).
  async end() {
    if (!this.list.comparing)
      return;
    const { shown } = await this.core.call('compareEnd');
    this.sprite.endComparison();
    const { view, sort, thumbnails } = this.before;
    this.show(false, shown);
    this.list.showSort(sort);
    // A filter changed while comparing shows other rows: nothing stays selected.
    const same = shown === view.count;
    this.list.restore({ ...view, count: shown, ...(same ? {} : { selection: [], current: -1, anchor: -1 }) });
    this.before = null;
    await this.list.showStatus();
    if (thumbnails)
      await this.grid.show(true);
  }

  // Another archive opened ends the comparison (the worker has ended it).
  archiveChanged() {
    if (!this.list.comparing)
      return;
    this.sprite.endComparison();
    this.show(false, this.list.count);
    // The new archive's list keeps the archive list's sort.
    this.list.showSort(this.before.sort);
    this.before = null;
  }

  // A row activated while comparing: a sprite that changed or went shows
  // its two versions side by side; any other member of the open archive
  // its preview, as without a comparison.
  async activate(row) {
    const opens = await this.core.call('compareActivate', row);
    if (opens.sprites)
      await this.sprite.openComparison(row);
    else if (opens.member >= 0)
      await activate(this.core, opens.member);
  }
}
