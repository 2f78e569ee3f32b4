// The sprite viewer's calls: a sprite opened from a member or from a file
// of its own, its lists, its pictures and its exports' pixels. The core
// answers { error } where it failed; the call then fails with its message.
'use strict';

let sprite = null; // the core's Sprite, made with the first call

function spriteOf(core) {
  sprite = sprite || new core.Sprite();
  return sprite;
}

function answer(result) {
  if (result && typeof result === 'object' && 'error' in result)
    throw new Error(result.error);
  return result;
}

Object.assign(calls, {
  // Member index of the open archive: { count } of the sprite's
  // definitions and the member's name.
  spriteOpenMember({ core, archive }, index) {
    const s = spriteOf(core);
    const error = s.openMember(archive, index);
    if (error)
      throw new Error(error);
    return { count: s.count(), name: archive.name(index) };
  },

  // What a file chosen or dropped on the page is, by its name, as members
  // are told apart: "sprite", "portals" or "other".
  fileKind({ core }, name) {
    return core.Archive.fileKind(name);
  },

  // A .ypf file chosen or dropped on the page, read through the File while
  // it loads; the archive's own file stays registered beside it.
  spriteOpenFile({ core }, file) {
    const s = spriteOf(core);
    const key = `ypf:${file.name}`;
    core.kelvandorFiles.set(key, sourceOf(file));
    let error;
    try {
      error = s.openFile(key, file.name);
    } finally {
      core.kelvandorFiles.delete(key);
    }
    if (error)
      throw new Error(error);
    return { count: s.count(), name: file.name };
  },

  spriteDefinition({ core }, d) {
    return answer(spriteOf(core).definition(d));
  },

  spriteStep({ core }, d, number, current) {
    return answer(spriteOf(core).step(d, number, current));
  },

  spriteStepBack({ core }, next, count) {
    return core.Sprite.stepBack(next, count);
  },

  spriteDefaultBase({ core }, width, height) {
    return core.Sprite.defaultBase(width, height);
  },

  spriteCompose({ core }, d, i, width, height, baseX, baseY) {
    return answer(spriteOf(core).compose(d, i, width, height, baseX, baseY));
  },

  spriteImage({ core }, d, i) {
    return answer(spriteOf(core).image(d, i));
  },

  spriteAnimation({ core }, d, number, maxTime) {
    return answer(spriteOf(core).animation(d, number, maxTime));
  },
});
