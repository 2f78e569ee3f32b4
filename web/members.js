// What the page does with members beyond listing them: the hex view and
// saving, from the header's buttons and from the rows' context menu, with
// the desktop's captions. They apply to the list's selected rows.
import { saveAs, saveMembers } from './save.js';
import { setUpTextViews } from './text.js';

export function setUpMembers(core, list, status) {
  const views = setUpTextViews(core, status);
  const rows = document.getElementById('list');

  const selectedMembers = () => list.selectedMembers();
  // As on the desktop, the actions on a member wait for one to be chosen.
  const memberButtons = ['miSaveAs', 'miHexView', 'miSaveSelected'].map((id) => document.getElementById(id));
  // Saving all waits for an archive with members, as the desktop's does
  // nothing without one.
  const saveAll = document.getElementById('miSaveAll');
  const chosen = () => {
    memberButtons.forEach((button) => { button.disabled = list.selection.length === 0; });
    saveAll.disabled = list.members === 0;
  };
  rows.addEventListener('selectionchange', chosen);
  chosen();
  // Another archive: no member of the last one stays chosen, and the hex
  // view, which reads its member from the archive, closes, as on the
  // desktop; the text window keeps its text.
  const forget = () => views.hex.forget();

  // The page's message box: the refused names after a save, the version.
  const warning = document.getElementById('warning');
  const showWarning = (text) => {
    document.getElementById('warning-text').textContent = text;
    warning.showModal();
  };

  // Runs a save; a failure ends it and shows the core's message.
  const running = async (work) => {
    try {
      await work();
    } catch (error) {
      status(error.message, true);
    }
  };

  const actions = {
    saveAs: () => running(async () => {
      const [index] = await selectedMembers();
      if (index !== undefined)
        status(await saveAs(core, index), false);
    }),
    // The name as it is, as the desktop copies it.
    copyFileName: () => running(async () => {
      const [index] = await selectedMembers();
      if (index !== undefined)
        await navigator.clipboard.writeText(await core.call('fileName', index));
    }),
    hexView: () => running(async () => {
      const [index] = await selectedMembers();
      if (index !== undefined)
        await views.showHex(index);
    }),
    saveSelected: () => running(async () => saveInto(await selectedMembers(), '選択したファイルを保存')),
    saveAll: () => running(async () => {
      const members = await core.call('memberCount');
      await saveInto(Array.from({ length: members }, (_, i) => i), 'すべて保存');
    }),
  };

  // The progress of a save, as the desktop's: shown once it has taken half
  // a second, with a button that cancels it.
  const saving = document.getElementById('saving');
  const savingBar = document.getElementById('saving-progress');
  let cancelled = false;
  document.getElementById('saving-cancel').addEventListener('click', () => { cancelled = true; });
  saving.addEventListener('cancel', () => { cancelled = true; });

  async function saveInto(members, title) {
    if (members.length === 0)
      return;
    cancelled = false;
    document.getElementById('saving-title').textContent = title;
    savingBar.max = members.length;
    savingBar.value = 0;
    const shown = setTimeout(() => saving.showModal(), 500);
    // Marked while it runs, for whoever waits for it to end.
    document.body.dataset.saving = title;
    let refused, saved;
    try {
      ({ refused, saved } = await saveMembers(core, members, {
        progress(done) { savingBar.value = done; },
        cancelled: () => cancelled,
      }));
    } finally {
      clearTimeout(shown);
      if (saving.open)
        saving.close();
      delete document.body.dataset.saving;
      document.body.dataset.savesEnded = String(Number(document.body.dataset.savesEnded ?? 0) + 1);
    }
    if (refused)
      showWarning(refused);
    else if (saved !== null)
      status(saved, false);
  }

  for (const button of document.querySelectorAll('body > header [data-action]'))
    button.addEventListener('click', () => actions[button.dataset.action]());

  // The rows' context menu, as the desktop's list has it.
  const menu = document.getElementById('popFileList');
  const closeMenu = () => { menu.hidden = true; };
  rows.addEventListener('contextmenu', (event) => {
    if (!list.selectForMenu(event))
      return;
    event.preventDefault();
    menu.style.left = `${event.clientX}px`;
    menu.style.top = `${event.clientY}px`;
    menu.hidden = false;
    menu.querySelector('button').focus();
  });
  menu.addEventListener('click', (event) => {
    const item = event.target.closest('[data-menu]');
    if (!item)
      return;
    closeMenu();
    actions[item.dataset.menu]();
  });
  menu.addEventListener('keydown', (event) => {
    const item = menu.querySelector(`[data-key="${event.key.toUpperCase()}"]`);
    if (event.key === 'Escape') {
      closeMenu();
    } else if (item) {
      event.preventDefault();
      item.click();
    }
  });
  document.addEventListener('mousedown', (event) => {
    if (!menu.contains(event.target))
      closeMenu();
  });

  // archiveOpened(): another archive is opening; showPortalFile(file): a
  // portal table file in the text window; showMessage(text): the message
  // box.
  return { selectedMembers, actions, archiveOpened: forget, showPortalFile: (file) => views.showFile(file),
           showMessage: showWarning };
}
