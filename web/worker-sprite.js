// The sprite viewer's calls: a sprite opened from a member or from a file
// of its own, its lists, its pictures and its exports' pixels. The core
// answers { error } where it failed, which goes on to the page as it is.
'use strict';

let sprite = null; // the core's Sprite, made with the first call

function spriteOf(core) {
  sprite = sprite || new core.Sprite();
  return sprite;
}

Object.assign(calls, {
  // Member index of the open archive: { count } of the sprite's
  // definitions and the member's name; the name comes with a failure too.
  spriteOpenMember({ core, archive }, index) {
    return { ...spriteOf(core).openMember(archive, index), name: archive.name(index) };
  },

  // A .ypf file chosen or dropped on the page, read through the File while
  // it loads; the archive's own file stays registered beside it.
  spriteOpenFile({ core }, file) {
    const key = `ypf:${file.name}`;
    core.kelvandorFiles.set(key, sourceOf(file));
    try {
      return { ...spriteOf(core).openFile(key, file.name), name: file.name };
    } finally {
      core.kelvandorFiles.delete(key);
    }
  },

  spriteDefinition({ core }, d) {
    return spriteOf(core).definition(d);
  },

  spriteStep({ core }, d, number, current) {
    return spriteOf(core).step(d, number, current);
  },

  spriteStepBack({ core }, next, count) {
    return core.Sprite.stepBack(next, count);
  },

  spriteDefaultBase({ core }, width, height) {
    return core.Sprite.defaultBase(width, height);
  },

  spriteZoom({ core }, zoom, steps) {
    return core.Sprite.zoomBy(zoom, steps);
  },

  // pointer: null, or { x, y, rgb565 } of the pixel under the pointer.
  // compared: { frames, changed } of two versions side by side, or absent.
  spriteStatus({ core }, zoom, damaged, baseX, baseY, pointer, compared) {
    const line = core.Sprite.statusText(zoom, damaged, baseX, baseY, pointer);
    return compared ? core.SpritePair.statusText(line, compared.frames, compared.changed) : line;
  },

  spriteCompose({ core }, d, i, width, height, baseX, baseY) {
    return spriteOf(core).compose(d, i, width, height, baseX, baseY);
  },

  spriteImage({ core }, d, i) {
    return spriteOf(core).image(d, i);
  },

  spriteAnimation({ core }, d, number, maxTime) {
    return spriteOf(core).animation(d, number, maxTime);
  },
});

Object.assign(atOnce, {
  // What a file chosen or dropped on the page is, by its name, as members
  // are told apart: "sprite", "portals" or "other". At once: a file chosen
  // while an archive loads is told apart without waiting for it.
  fileKind({ core }, name) {
    return core.Archive.fileKind(name);
  },
});
