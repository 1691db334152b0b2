// When a terminal that has just opened may take the keyboard focus.

/**
 * No overlay or dialog holds the focus, and the reader is not typing into a
 * field elsewhere on the page: a stream that opens late (a slow host, a busy
 * machine) must not carry on the reader's keys into a shell.
 */
export function terminalMayTakeFocus(doc: Document = document): boolean {
  if (doc.querySelector('[role="dialog"], [role="alertdialog"], [aria-modal="true"]')) return false;
  const active = doc.activeElement;
  if (!active || active === doc.body || active.closest(".xterm")) return true;
  return !isTextEntry(active);
}

function isTextEntry(el: Element): boolean {
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  if (el instanceof HTMLInputElement) return !["button", "checkbox", "radio", "submit", "reset", "range", "color", "file", "image"].includes(el.type);
  return (el as HTMLElement).isContentEditable === true;
}
