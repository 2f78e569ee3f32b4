// A window of the page that the user moves by its title bar and resizes by
// its corner, as a desktop window. It opens beside the list where the page
// has room for both: the list then gives up the window's width, so no
// column of it is hidden; where the page is too narrow it lies over the
// list at the left, and the list's Offset and Size stay in view.

// The narrowest list that still shows its columns beside the window.
const ListRoom = 360;
const Gap = 6;

export class WindowFrame {
  // dialog: the window (a non-modal <dialog>); handle: its title bar; list:
  // the element that makes room for it; width, height: its size where the
  // page has room; minWidth, minHeight: the least it is given.
  constructor(dialog, handle, list, { width, height, minWidth, minHeight }) {
    this.dialog = dialog;
    this.list = list;
    this.size = { width, height, minWidth, minHeight };
    this.beside = false; // the list makes room for the window
    this.drag = null;

    handle.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 || event.target.closest('button'))
        return;
      event.preventDefault();
      const box = this.dialog.getBoundingClientRect();
      this.drag = { id: event.pointerId, dx: event.clientX - box.left, dy: event.clientY - box.top };
      handle.setPointerCapture(event.pointerId);
    });
    handle.addEventListener('pointermove', (event) => {
      if (this.drag === null || event.pointerId !== this.drag.id)
        return;
      // Moved by the user, the window is where they put it: the list takes
      // the page's whole width again.
      this.setBeside(false);
      this.moveTo(event.clientX - this.drag.dx, event.clientY - this.drag.dy);
    });
    const drop = () => { this.drag = null; };
    handle.addEventListener('pointerup', drop);
    handle.addEventListener('pointercancel', drop);

    // Resized by its corner while beside the list, the list follows.
    new ResizeObserver(() => {
      if (this.beside)
        this.list.style.marginLeft = `${this.dialog.offsetWidth + Gap}px`;
    }).observe(this.dialog);
    window.addEventListener('resize', () => {
      if (this.dialog.open)
        this.keepInView();
    });
    this.dialog.addEventListener('close', () => this.setBeside(false));
  }

  // Places the window as it opens: at the page's left, under the header,
  // beside the list where both fit.
  place() {
    const top = this.list.getBoundingClientRect().top + Gap;
    const room = window.innerWidth - ListRoom - 2 * Gap;
    const width = Math.max(this.size.minWidth, Math.min(this.size.width, room));
    const height = Math.max(this.size.minHeight, Math.min(this.size.height, window.innerHeight - top - 30));
    this.dialog.style.width = `${width}px`;
    this.dialog.style.height = `${height}px`;
    this.moveTo(Gap, top);
    this.setBeside(width <= room);
  }

  setBeside(beside) {
    if (this.beside === beside)
      return;
    this.beside = beside;
    this.list.style.marginLeft = beside ? `${this.dialog.offsetWidth + Gap}px` : '';
  }

  // Moves the window's top left corner to (x, y), its title bar kept on
  // the page so it can always be taken again.
  moveTo(x, y) {
    const width = this.dialog.offsetWidth;
    const left = Math.min(Math.max(x, 40 - width), window.innerWidth - 40);
    const top = Math.min(Math.max(y, 0), window.innerHeight - 24);
    this.dialog.style.left = `${left}px`;
    this.dialog.style.top = `${top}px`;
  }

  keepInView() {
    const box = this.dialog.getBoundingClientRect();
    this.moveTo(box.left, box.top);
  }
}
