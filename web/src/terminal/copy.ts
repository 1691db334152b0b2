// Copying terminal text as plain text. The emulator's selection is not a
// page selection, and a copy handler's text reaches WebKitGTK's clipboard
// only as WebKit's private data type, so every copy goes through a real
// selection in a hidden text field, which the webview writes as plain text
// (and, on Linux, which also sets the X primary selection).

export interface CopySource {
  readonly element: HTMLElement;
  selection(): string;
  focus(): void;
}

/** A hidden text field holding `text`, focused and selected; `done` removes it. */
function selectHidden(text: string): { done(): void } {
  const field = document.createElement("textarea");
  field.value = text;
  field.readOnly = true;
  field.setAttribute("aria-hidden", "true");
  field.tabIndex = -1;
  Object.assign(field.style, { position: "fixed", left: "-10000px", top: "0", width: "1px", height: "1px", opacity: "0" });
  document.body.appendChild(field);
  field.focus({ preventScroll: true });
  field.select();
  return { done: () => field.remove() };
}

/** Copies text as plain text; true when the clipboard took it. */
export function copyPlainText(text: string, refocus: () => void): boolean {
  if (text === "") return false;
  const hidden = selectHidden(text);
  let ok: boolean;
  try {
    ok = document.execCommand("copy");
  } catch {
    ok = false;
  }
  hidden.done();
  refocus();
  if (!ok && navigator.clipboard) {
    void navigator.clipboard.writeText(text).catch(() => undefined);
    return true;
  }
  return ok;
}

/**
 * The webview's own copy (Edit › Copy, the menu's Ctrl+C): when the
 * terminal holds a selection, the copy is turned onto a hidden field with
 * that text before the webview reads the page's selection, and the
 * emulator's own handler never runs.
 */
export function installCopyRedirect(src: CopySource): () => void {
  const onCopy = (e: Event) => {
    const text = src.selection();
    if (text === "") return;
    e.stopImmediatePropagation();
    const hidden = selectHidden(text);
    setTimeout(() => {
      hidden.done();
      src.focus();
    }, 0);
  };
  // a finished mouse selection also becomes the X primary selection, as in Linux terminals
  const onMouseUp = (e: MouseEvent) => {
    if (e.button !== 0) return;
    setTimeout(() => {
      const text = src.selection();
      if (text === "" || !src.element.contains(document.activeElement)) return;
      const hidden = selectHidden(text);
      hidden.done();
      src.focus();
    }, 0);
  };
  src.element.addEventListener("copy", onCopy, true);
  src.element.addEventListener("mouseup", onMouseUp);
  return () => {
    src.element.removeEventListener("copy", onCopy, true);
    src.element.removeEventListener("mouseup", onMouseUp);
  };
}
