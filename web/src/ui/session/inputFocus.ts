// Moves the focus between the terminal and the chat input, whichever of the
// two is on screen; from anywhere else it goes to the terminal first.
export function moveInputFocus(doc: Document = document): void {
  const term = doc.querySelector<HTMLElement>(".terminal-box .xterm-helper-textarea");
  const composer = doc.querySelector<HTMLElement>('[data-testid="composer"]');
  const inTerm = !!doc.activeElement?.closest(".xterm");
  const next = inTerm ? composer ?? term : term ?? composer;
  next?.focus();
}
