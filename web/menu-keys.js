// The underlined letters of the page's captions, as on the desktop: Alt and
// the letter presses the control in the window that has the focus (the
// sprite viewer, the pop-up menu, or the page's header when no window has
// it). Each window's letters differ, so a letter names one control. Ctrl+F
// goes to the filter box.

// The windows, from the innermost: the first that holds the focus and is
// shown takes the letter.
const Scopes = ['#popFileList', 'dialog#sprite', '.window', 'body > header'];

// The letter a control is underlined with, in capitals ("" for none).
export function underlinedLetter(control) {
  return control.querySelector('u')?.textContent.toUpperCase() ?? '';
}

// The controls of a window that carry a letter.
export function lettered(scope) {
  return [...scope.querySelectorAll('button, label')].filter((control) => underlinedLetter(control) !== '');
}

function scopeOf(element) {
  for (const selector of Scopes) {
    const scope = element?.closest(selector);
    if (scope && !scope.hidden)
      return scope;
  }
  return document.querySelector('body > header');
}

// A lettered control pressed: a button is clicked; a label moves the focus
// to what it labels, or opens the file chooser for a file input.
function press(control) {
  if (control.tagName === 'BUTTON') {
    if (!control.disabled)
      control.click();
    return;
  }
  const input = control.querySelector('input, select');
  if (input?.type === 'file')
    input.click();
  else
    input?.focus();
}

export function setUpMenuKeys(filter) {
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'f') {
      event.preventDefault();
      filter.focus();
      filter.select();
      return;
    }
    if (!event.altKey || event.ctrlKey || event.metaKey || event.key.length !== 1)
      return;
    // The letter as printed on the key, whatever Alt makes of it.
    const letter = event.code.startsWith('Key') ? event.code.slice(3)
      : event.code.startsWith('Digit') ? event.code.slice(5) : event.key.toUpperCase();
    const control = lettered(scopeOf(document.activeElement)).find((c) => underlinedLetter(c) === letter);
    if (!control)
      return;
    event.preventDefault();
    press(control);
  });
}
