// The terminal's right-click menu: Copy and Paste.

export interface MenuItemSpec {
  label: string;
  disabled?: boolean;
  run(): void;
}

/** Shows the menu at the pointer; it goes on a choice, a click elsewhere or Escape. */
export function showContextMenu(x: number, y: number, items: MenuItemSpec[]): () => void {
  const menu = document.createElement("div");
  menu.className = "terminal-menu";
  menu.setAttribute("role", "menu");
  menu.dataset.testid = "terminal-menu";
  const close = () => {
    menu.remove();
    document.removeEventListener("mousedown", outside, true);
    document.removeEventListener("keydown", onKey, true);
  };
  const outside = (e: Event) => {
    if (!menu.contains(e.target as Node)) close();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    close();
  };
  for (const it of items) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "terminal-menu-item";
    b.setAttribute("role", "menuitem");
    b.textContent = it.label;
    b.disabled = !!it.disabled;
    // the choice runs on mousedown, before the click could move the focus
    b.addEventListener("mousedown", (e) => e.preventDefault());
    b.addEventListener("click", () => {
      close();
      it.run();
    });
    menu.appendChild(b);
  }
  Object.assign(menu.style, { left: `${x}px`, top: `${y}px` });
  document.body.appendChild(menu);
  const r = menu.getBoundingClientRect();
  if (r.right > innerWidth) menu.style.left = `${Math.max(0, innerWidth - r.width - 4)}px`;
  if (r.bottom > innerHeight) menu.style.top = `${Math.max(0, innerHeight - r.height - 4)}px`;
  document.addEventListener("mousedown", outside, true);
  document.addEventListener("keydown", onKey, true);
  return close;
}
