// The previews, by the member's kind as the core names it ("sprite",
// "portals"): each view registers its own opener. Any other member opens
// nothing, as on the desktop.
const previews = new Map();

export function registerPreview(kind, open) {
  previews.set(kind, open);
}

// A member activated in the list (double-click, Enter): its preview.
export async function activate(core, index) {
  const open = previews.get(await core.call('memberKind', index));
  if (open)
    await open(index);
}
