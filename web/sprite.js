// The sprite viewer: definitions, images and animations of one sprite, the
// picture the core composes (checkerboard, image at the base point) shown
// pixel for pixel, the base point dragged, the zoom with the pixel under the
// pointer, animations played with each frame's own time, and the shown
// image or animation saved as PNG or animated PNG. Every picture and every
// frame comes from the core, and so do the zoom's steps and the status
// line; the view only shows them.
//
// While an archive is compared with its old version, a sprite that changed
// opens here with its two versions side by side (openComparison): the old
// one in a second picture on the left, the same definition, image and
// animation chosen in both, the two animations played in step, and the
// changed pixels marked on request, all as the core answers them.
import { download } from './download.js';
import { WindowFrame } from './window-frame.js';

const Caption = 'YPFビューア';
// The caption of a sprite's two versions side by side, as on the desktop.
const CompareCaption = 'YPFビューア - 比較';
// An animated PNG's frame delay is a 16-bit count of milliseconds.
const MaxApngDelay = 65535;

export class SpriteView {
  // core: the worker (rpc.js); report(message) shows a failure on the page.
  constructor(core, report) {
    this.core = core;
    this.report = report;
    this.dialog = document.getElementById('sprite');
    this.caption = document.getElementById('sprite-caption');
    this.definitions = document.getElementById('sprite-definitions');
    this.images = document.getElementById('sprite-images');
    this.animations = document.getElementById('sprite-animations');
    this.panel = document.getElementById('sprite-panel');
    this.canvas = document.getElementById('sprite-canvas');
    this.status = document.getElementById('sprite-status');
    this.crosshair = this.panel.querySelector('.crosshair');

    this.defaultBase = true;
    this.base = { x: 0, y: 0 };
    this.zoom = 1;
    this.animation = 0; // the number of the animation chosen
    this.nextFrame = 0; // the frame the next step draws
    this.timer = 0;
    this.running = false; // an animation plays: a frame is drawn or its timer armed
    this.drag = null;
    this.shown = null; // the picture on screen: { width, height, rgba, rgb565, damaged }
    this.generation = 0; // pictures asked before the last change are dropped
    this.frameCount = 0; // frames of the animation playing
    this.drawing = false; // a still image is being drawn while dragging
    this.zooming = Promise.resolve(); // zoom changes, made one after another
    this.statusAsked = 0; // status lines asked for: only the last one shows
    this.failure = ''; // the message of the sprite that failed to load
    // Two versions side by side: the old one's picture, the moment of the
    // animations on screen (ms), and whether changed pixels are marked.
    this.pair = false;
    this.pairFrames = null; // the frame each version shows while they play
    this.pairChanged = -1; // changed pixels on the pictures shown
    this.oldPanel = document.getElementById('sprite-old-panel');
    this.oldCanvas = document.getElementById('sprite-old-canvas');
    this.shownOld = null;
    this.time = 0;
    this.marks = false;
    this.pairOnly = [this.oldPanel, ...this.dialog.querySelectorAll('.side, [data-action="mark-changes"]')];
    this.saveButtons = [...this.dialog.querySelectorAll('[data-action^="save-"]')];

    this.definitions.addEventListener('change', () => this.definitionChosen());
    this.images.addEventListener('change', () => this.imageChosen());
    this.animations.addEventListener('change', () => this.animationChosen());
    for (const canvas of [this.canvas, this.oldCanvas]) {
      canvas.addEventListener('pointerdown', (event) => this.pointerDown(event));
      canvas.addEventListener('pointermove', (event) => this.pointerMove(event));
      canvas.addEventListener('pointerup', (event) => this.pointerUp(event));
      canvas.addEventListener('pointerleave', () => this.guard(() => this.showStatus(null)));
    }
    this.panel.addEventListener('wheel', (event) => {
      event.preventDefault();
      this.guard(() => this.zoomBy(event.deltaY < 0 ? 1 : -1));
    }, { passive: false });
    this.dialog.addEventListener('close', () => this.stop());
    this.frame = new WindowFrame(this.dialog, this.dialog.querySelector('.caption'), document.querySelector('main'),
                                 { width: 727, height: 500, minWidth: 420, minHeight: 300 });
    const actions = {
      'zoom-in': () => this.zoomBy(1),
      'zoom-out': () => this.zoomBy(-1),
      'zoom-1': () => this.zoomBy(0, 1),
      'play-pause': () => this.playPause(),
      'next-frame': () => this.stepFrame(1),
      'previous-frame': () => this.stepFrame(-1),
      'crosshair': () => this.toggleCrosshair(),
      'save-image': () => this.saveImage(),
      'save-animation': () => this.saveAnimation(),
      'mark-changes': () => this.toggleMarks(),
      'close': () => this.dialog.close(),
    };
    for (const [name, run] of Object.entries(actions))
      this.dialog.querySelector(`[data-action="${name}"]`).addEventListener('click', () => this.guard(run));
    // The desktop's shortcuts, with Ctrl as there.
    this.dialog.addEventListener('keydown', (event) => {
      // Esc closes it, as it closes the text and hex windows.
      if (event.key === 'Escape') {
        event.preventDefault();
        this.dialog.close();
        return;
      }
      const keys = { '+': 'zoom-in', '=': 'zoom-in', '-': 'zoom-out', '0': 'zoom-1', p: 'play-pause',
                     ArrowRight: 'next-frame', ArrowLeft: 'previous-frame', k: 'crosshair', s: 'save-image',
                     ...(this.pair ? { m: 'mark-changes' } : {}) };
      const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
      if (!event.ctrlKey || !(key in keys))
        return;
      event.preventDefault();
      this.guard(actions[event.shiftKey && key === 's' ? 'save-animation' : keys[key]]);
    });
    new ResizeObserver(() => this.guard(() => this.resized())).observe(this.panel, { box: 'border-box' });
  }

  // Runs an action; a failure is the core's message, shown, and the view
  // carries on.
  async guard(action) {
    try {
      await action();
    } catch (error) {
      this.stop();
      this.report(error.message);
    }
  }

  // A member of the open archive (index) or a file of its own. One that
  // fails to load shows in the viewer as it is: under its name, with no
  // lists and an empty picture, and the core's message in the viewer's
  // status line.
  async openMember(index) {
    this.setPair(false);
    await this.show(() => this.core.call('spriteOpenMember', index));
  }

  async openFile(file) {
    this.setPair(false);
    await this.show(() => this.core.call('spriteOpenFile', file));
  }

  // Row of the comparison: its sprite's two versions side by side.
  async openComparison(row) {
    this.setPair(true);
    await this.show(() => this.core.call('compareSpriteOpen', row));
  }

  // The comparison ended: two versions shown close.
  endComparison() {
    if (!this.pair)
      return;
    this.dialog.close();
    this.setPair(false);
  }

  // One picture, or the two versions side by side. Saving saves one sprite
  // of its own, so it waits while two show.
  setPair(on) {
    if (on === this.pair)
      return;
    this.stop();
    this.pair = on;
    this.dialog.classList.toggle('comparing', on);
    this.pairOnly.forEach((element) => { element.hidden = !on; });
    this.saveButtons.forEach((button) => { button.disabled = on; });
    this.marks = false;
    this.pairFrames = null;
    this.dialog.querySelector('[data-action="mark-changes"]').setAttribute('aria-pressed', 'false');
    delete this.dialog.dataset.changed;
    this.clearPicture();
  }

  async show(load) {
    this.stop();
    let loaded;
    try {
      loaded = await load();
      this.failure = '';
    } catch (error) {
      loaded = { count: 0, name: error.details.name };
      this.failure = error.message;
    }
    const { count, name } = loaded;
    this.definitions.replaceChildren(...[...Array(count).keys()].map((d) => new Option(String(d), String(d))));
    this.images.replaceChildren();
    this.animations.replaceChildren();
    delete this.dialog.dataset.definition;
    const caption = this.pair ? CompareCaption : Caption;
    this.caption.textContent = name === undefined ? caption : `${caption} - [${name}]`;
    if (!this.dialog.open) {
      this.dialog.show();
      this.frame.place();
    }
    if (this.failure !== '') {
      this.clearPicture();
      this.statusAsked++;
      this.status.textContent = this.failure;
      this.status.classList.add('error');
      return;
    }
    this.status.classList.remove('error');
    if (this.defaultBase)
      await this.placeDefaultBase();
    await this.showStatus(null);
  }

  // No picture: the panel shows empty.
  clearPicture() {
    this.shown = null;
    this.shownOld = null;
    delete this.dialog.dataset.shown;
    for (const canvas of [this.canvas, this.oldCanvas]) {
      canvas.width = 1;
      canvas.height = 1;
      canvas.getContext('2d').clearRect(0, 0, 1, 1);
    }
    this.applyZoom();
  }

  // The picture area's size, at 1x: the panel inside its 1-pixel border,
  // whether or not a zoomed picture gives it scroll bars.
  pictureSize() {
    return { width: Math.max(1, this.panel.offsetWidth - 2), height: Math.max(1, this.panel.offsetHeight - 2) };
  }

  async placeDefaultBase() {
    const { width, height } = this.pictureSize();
    const { x, y } = await this.core.call('spriteDefaultBase', width, height);
    this.base = { x, y };
    this.placeCrosshair();
  }

  selected(list) {
    return list.selectedIndex < 0 ? -1 : Number(list.value);
  }

  async definitionChosen() {
    const d = this.selected(this.definitions);
    if (d < 0)
      return;
    await this.guard(async () => {
      const { images, animations } = await this.core.call(this.pair ? 'compareSpriteDefinition' : 'spriteDefinition', d);
      this.images.replaceChildren(...[...Array(images).keys()].map((i) => new Option(String(i), String(i))));
      this.animations.replaceChildren(...animations.map((a) => new Option(String(a), String(a))));
      this.dialog.dataset.definition = String(d);
      this.stop();
    });
  }

  async imageChosen() {
    this.animations.selectedIndex = -1;
    this.stop();
    await this.guard(() => this.drawStill());
  }

  async drawStill() {
    const d = this.selected(this.definitions), i = this.selected(this.images);
    if (d >= 0 && i >= 0)
      await this.compose(d, i);
  }

  async animationChosen() {
    if (this.animations.selectedIndex < 0)
      return;
    this.images.selectedIndex = -1;
    this.animation = Number(this.animations.value);
    this.nextFrame = 0;
    this.time = 0;
    if (this.pair) {
      const d = this.selected(this.definitions);
      await this.guard(async () => {
        this.stop();
        await this.core.call('compareSpriteAnimate', d, this.animation);
        await this.drawAnimationFrame();
      });
      return;
    }
    await this.guard(() => this.drawAnimationFrame());
  }

  // Both versions' frames at the moment this.time, in step, and the timer
  // armed until either changes; two that stand still stop there.
  async drawPairFrame() {
    this.stop();
    this.running = true;
    const generation = this.generation;
    const { width, height } = this.pictureSize();
    const frame = await this.core.call('compareSpriteFrame', this.time, width, height, this.base.x, this.base.y, this.marks);
    if (generation !== this.generation)
      return;
    if (frame === null) {
      this.running = false;
      return;
    }
    this.pairFrames = frame.frames;
    this.drawPair(frame, this.selected(this.definitions), width, height);
    this.dialog.dataset.frame = `${frame.frames.old},${frame.frames.new}`;
    if (frame.stays <= 0) {
      this.running = false;
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = 0;
      this.time = frame.next;
      this.guard(() => this.drawPairFrame());
    }, frame.stays);
  }

  // Draws the frame nextFrame of the chosen animation and arms the timer
  // for its time; a frame of time 0 stops the animation on it. A pause
  // while the frame is drawn drops it: the frame on screen stays.
  async drawAnimationFrame() {
    if (this.pair)
      return this.drawPairFrame();
    this.stop();
    const d = this.selected(this.definitions);
    if (d < 0)
      return;
    this.running = true;
    const generation = this.generation;
    const step = await this.core.call('spriteStep', d, this.animation, this.nextFrame);
    if (generation !== this.generation)
      return;
    if (step.none) {
      this.running = false;
      return;
    }
    await this.compose(d, step.image, generation);
    if (generation !== this.generation)
      return;
    this.frameCount = step.count;
    this.nextFrame = step.next;
    this.dialog.dataset.frame = String(step.frame);
    if (step.stops) {
      this.running = false;
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = 0;
      this.guard(() => this.drawAnimationFrame());
    }, step.time);
  }

  playing() {
    return this.running;
  }

  // Stops the animation, and drops pictures already asked for.
  stop() {
    if (this.timer)
      clearTimeout(this.timer);
    this.timer = 0;
    this.running = false;
    ++this.generation;
  }

  async playPause() {
    if (this.playing()) {
      this.stop();
      return;
    }
    if (this.animations.selectedIndex >= 0)
      await this.drawAnimationFrame();
  }

  // One frame forward or back, the animation paused.
  async stepFrame(delta) {
    if (this.animations.selectedIndex < 0 || this.selected(this.definitions) < 0)
      return;
    this.stop();
    if (this.pair)
      this.time = await this.core.call('compareSpriteStepped', this.time, delta);
    else if (delta < 0 && this.frameCount > 0)
      this.nextFrame = await this.core.call('spriteStepBack', this.nextFrame, this.frameCount);
    await this.drawAnimationFrame();
    this.stop();
  }

  async compose(d, i, generation = this.generation) {
    const { width, height } = this.pictureSize();
    if (this.pair) {
      const pictures = await this.core.call('compareSpriteCompose', d, i, width, height, this.base.x, this.base.y, this.marks);
      if (generation === this.generation) {
        this.pairFrames = null;
        this.drawPair(pictures, d, width, height);
      }
      return;
    }
    const picture = await this.core.call('spriteCompose', d, i, width, height, this.base.x, this.base.y);
    if (generation !== this.generation)
      return;
    this.draw(this.canvas, picture);
    this.shown = { ...picture, image: i, definition: d };
    this.dialog.dataset.shown = `${d},${i},${this.base.x},${this.base.y},${width}x${height}`;
    this.applyZoom();
    this.guard(() => this.showStatus(null));
  }

  draw(canvas, picture) {
    canvas.width = picture.width;
    canvas.height = picture.height;
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(picture.rgba.buffer), picture.width, picture.height), 0, 0);
  }

  // The two versions' pictures ({ old, new, changed }), each with the
  // image it shows (-1: that version lacks it).
  drawPair(pictures, d, width, height) {
    this.draw(this.oldCanvas, pictures.old);
    this.draw(this.canvas, pictures.new);
    this.shownOld = { ...pictures.old, definition: d };
    this.shown = { ...pictures.new, definition: d };
    this.dialog.dataset.shown = `${d},${pictures.old.image}/${pictures.new.image},${this.base.x},${this.base.y},${width}x${height}`;
    this.pairChanged = pictures.changed;
    if (pictures.changed >= 0)
      this.dialog.dataset.changed = String(pictures.changed);
    else
      delete this.dialog.dataset.changed;
    this.applyZoom();
    this.guard(() => this.showStatus(null));
  }

  // Changed pixels marked, or not, on the pictures on screen.
  async toggleMarks() {
    this.marks = !this.marks;
    this.dialog.querySelector('[data-action="mark-changes"]').setAttribute('aria-pressed', String(this.marks));
    if (this.images.selectedIndex >= 0)
      await this.drawStill();
    else if (this.animations.selectedIndex >= 0 && !this.running)
      await this.drawPairFrame().then(() => this.stop());
  }

  // The zoom `steps` steps (negative: out) from the one shown, or from
  // `from` (1 for actual size), as the core steps and bounds it. Changes
  // are made one after another, each from the zoom the last one left.
  zoomBy(steps, from = null) {
    const change = this.zooming.then(async () => {
      this.zoom = await this.core.call('spriteZoom', from ?? this.zoom, steps);
      this.dialog.dataset.zoom = String(this.zoom);
      this.applyZoom();
      await this.showStatus(null);
    });
    this.zooming = change.catch(() => {});
    return change;
  }

  // The canvas keeps the picture's pixels; zoom only scales how it shows.
  applyZoom() {
    for (const [canvas, panel] of [[this.canvas, this.panel], [this.oldCanvas, this.oldPanel]]) {
      canvas.style.width = `${canvas.width * this.zoom}px`;
      canvas.style.height = `${canvas.height * this.zoom}px`;
      // The base point stays in view, where it was at 1x if it can.
      panel.scrollLeft = this.base.x * (this.zoom - 1);
      panel.scrollTop = this.base.y * (this.zoom - 1);
    }
    this.placeCrosshair();
  }

  // A magenta cross through the base point, over the picture.
  toggleCrosshair() {
    this.crosshair.hidden = !this.crosshair.hidden;
    this.dialog.querySelector('[data-action="crosshair"]').setAttribute('aria-pressed', String(!this.crosshair.hidden));
    this.placeCrosshair();
  }

  placeCrosshair() {
    const [h, v] = this.crosshair.children;
    const width = this.canvas.width * this.zoom, height = this.canvas.height * this.zoom;
    h.style.top = `${this.base.y * this.zoom}px`;
    h.style.width = `${width}px`;
    v.style.left = `${this.base.x * this.zoom}px`;
    v.style.height = `${height}px`;
  }

  // The picture pixel under the pointer.
  pixelAt(event) {
    const rect = event.currentTarget.getBoundingClientRect();
    return {
      x: Math.floor((event.clientX - rect.left) / this.zoom),
      y: Math.floor((event.clientY - rect.top) / this.zoom),
    };
  }

  // The status line as the core words it, with the pixel under the pointer
  // (point, in picture pixels) when it is over the picture. Lines come back
  // in the order asked; only the last one asked for shows.
  async showStatus(point, shown = this.shown) {
    // A sprite that failed keeps its message.
    if (this.failure !== '')
      return;
    const asked = ++this.statusAsked;
    const p = shown && point;
    const pointer = p && p.x >= 0 && p.y >= 0 && p.x < shown.width && p.y < shown.height
      ? { x: p.x, y: p.y, rgb565: shown.rgb565[p.y * shown.width + p.x] }
      : null;
    // Two versions: the frame each shows while they play, and the changed
    // pixels' count while they are marked.
    const compared = this.pair
      ? { frames: this.pairFrames, changed: this.marks ? this.pairChanged : null }
      : undefined;
    const text = await this.core.call('spriteStatus', this.zoom, Boolean(shown && shown.damaged),
                                      this.base.x, this.base.y, pointer, compared);
    if (asked === this.statusAsked)
      this.status.textContent = text;
  }

  // Dragging with the left button moves the base point by the pointer's
  // movement, in picture pixels; the still image follows at once, a
  // running animation from its next frame.
  pointerDown(event) {
    if (event.button !== 0)
      return;
    event.currentTarget.setPointerCapture(event.pointerId);
    this.drag = { x: event.clientX, y: event.clientY, base: { ...this.base } };
  }

  pointerMove(event) {
    const point = this.pixelAt(event);
    const shown = event.currentTarget === this.oldCanvas ? this.shownOld : this.shown;
    this.guard(() => this.showStatus(point, shown));
    if (!this.drag)
      return;
    this.defaultBase = false;
    this.base = {
      x: this.drag.base.x + Math.round((event.clientX - this.drag.x) / this.zoom),
      y: this.drag.base.y + Math.round((event.clientY - this.drag.y) / this.zoom),
    };
    this.placeCrosshair();
    if (this.images.selectedIndex >= 0 && !this.drawing) {
      this.drawing = true;
      this.guard(() => this.drawStill()).finally(() => { this.drawing = false; });
    }
  }

  pointerUp(event) {
    if (event.button !== 0 || !this.drag)
      return;
    this.drag = null;
    // The last position, in case a movement came while a picture was drawn.
    if (this.images.selectedIndex >= 0)
      this.guard(() => this.drawStill());
  }

  // While the base point follows the picture area, it moves with it and
  // the still image is drawn again.
  async resized() {
    if (!this.defaultBase || !this.dialog.open)
      return;
    await this.placeDefaultBase();
    if (this.images.selectedIndex >= 0)
      await this.drawStill();
  }

  // The image on screen (still or animation frame) as the export's PNG.
  async saveImage() {
    if (!this.shown || this.pair)
      return;
    const picture = await this.core.call('spriteImage', this.shown.definition, this.shown.image);
    if (picture.width <= 0 || picture.height <= 0)
      return;
    const png = UPNG.encode([picture.rgba.buffer], picture.width, picture.height, 0);
    download(new Blob([png], { type: 'image/png' }), picture.name);
  }

  // The chosen animation as animated PNG, the export's frames and times.
  async saveAnimation() {
    const d = this.selected(this.definitions);
    if (d < 0 || this.animations.selectedIndex < 0 || this.pair)
      return;
    const animation = await this.core.call('spriteAnimation', d, this.animation, MaxApngDelay);
    const png = encodeApng(animation);
    download(new Blob([png], { type: 'image/apng' }), animation.name);
  }
}

// The frames as one animated PNG, lossless; it loops forever, or plays once
// and holds its last frame when a frame of time 0 stops the animation.
export function encodeApng(animation) {
  const frames = animation.frames.map((rgba) => rgba.slice().buffer);
  const png = new Uint8Array(UPNG.encode(frames, animation.width, animation.height, 0, animation.times));
  if (!animation.loops)
    setPlays(png, 1);
  return png.buffer;
}

// Writes num_plays into the file's acTL chunk and its checksum again.
function setPlays(png, plays) {
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  for (let at = 8; at + 12 <= png.length;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    if (type === 'acTL') {
      view.setUint32(at + 12, plays);
      view.setUint32(at + 8 + length, UPNG.crc.crc(png, at + 4, length + 4) >>> 0);
      return;
    }
    at += 12 + length;
  }
}

