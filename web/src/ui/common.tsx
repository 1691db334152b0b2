// Small shared view pieces.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode, type RefObject } from "react";
import { initialFocus, restoreFocus, trapTab } from "./focusTrap";

export function Spinner({ size = 14 }: { size?: number }) {
  return <span className="spinner" style={{ width: size, height: size }} aria-hidden="true" />;
}

export function Kbd({ children }: { children: ReactNode }) {
  return <kbd className="kbd">{children}</kbd>;
}

/**
 * Keeps Tab inside a dialog or menu while it is open, closes it on Escape,
 * and gives focus back to what had it before (or to `returnTo` when that is
 * gone). Focus that the user already moved elsewhere by clicking stays there.
 */
export function useFocusTrap(ref: RefObject<HTMLElement | null>, onEscape: () => void, returnTo?: () => HTMLElement | null): void {
  const latest = useRef({ onEscape, returnTo });
  // the opener, taken while rendering: an autofocused field inside takes the focus before any effect runs
  const opener = useRef<Element | null | undefined>(undefined);
  if (opener.current === undefined) opener.current = typeof document === "undefined" ? null : document.activeElement;
  useLayoutEffect(() => {
    latest.current = { onEscape, returnTo };
  });
  useEffect(() => {
    const root = ref.current;
    if (!root) return;
    const previous = opener.current ?? null;
    if (!root.contains(document.activeElement)) initialFocus(root)?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        e.preventDefault();
        latest.current.onEscape();
      } else if (e.key === "Tab") trapTab(root, e);
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      const now = document.activeElement;
      if (!now || now === document.body || root.contains(now)) restoreFocus(previous, latest.current.returnTo);
    };
  }, [ref]);
}

/** A modal dialog: focus stays inside until it closes, then goes back. */
export function Dialog(props: { title: string; onClose: () => void; children: ReactNode; footer?: ReactNode; wide?: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref, props.onClose);
  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div className={`dialog${props.wide ? " dialog-wide" : ""}`} role="dialog" aria-modal="true" aria-label={props.title} ref={ref}>
        <h2 className="dialog-title">{props.title}</h2>
        <div className="dialog-body">{props.children}</div>
        {props.footer && <div className="dialog-footer">{props.footer}</div>}
      </div>
    </div>
  );
}

/** Copies text and shows a short confirmation. */
export function CopyButton({ text, label, copiedLabel }: { text: string; label: string; copiedLabel: string }) {
  const [done, setDone] = useState(false);
  return (
    <button
      type="button"
      className="btn btn-ghost btn-sm"
      onClick={() => {
        void navigator.clipboard?.writeText(text).then(
          () => {
            setDone(true);
            setTimeout(() => setDone(false), 1500);
          },
          () => undefined,
        );
      }}
    >
      {done ? copiedLabel : label}
    </button>
  );
}

export interface MenuItem {
  label: string;
  /** Names the item for tests and styles (data-action). */
  id?: string;
  onSelect: () => void;
  danger?: boolean;
}

/** A small popup menu positioned at a point; arrow keys move, Escape closes. */
export function PopupMenu(props: {
  x: number;
  y: number;
  items: MenuItem[];
  onClose: () => void;
  label: string;
  /** Where focus goes when the element that opened the menu is gone. */
  returnTo?: () => HTMLElement | null;
  className?: string;
  testId?: string;
}) {
  const { x, y, items, onClose, label } = props;
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref, onClose, props.returnTo);
  useEffect(() => {
    const el = ref.current;
    const away = (e: MouseEvent) => {
      if (el && !el.contains(e.target as Node)) onClose();
    };
    document.addEventListener("mousedown", away, true);
    return () => document.removeEventListener("mousedown", away, true);
  }, [onClose]);
  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const btns = [...(ref.current?.querySelectorAll<HTMLElement>("button") ?? [])];
    const i = btns.indexOf(document.activeElement as HTMLElement);
    const n = btns.length;
    btns[(i + (e.key === "ArrowDown" ? 1 : n - 1)) % n]?.focus();
  };
  const left = Math.min(x, window.innerWidth - 220);
  // a long menu scrolls rather than leaving the window
  const height = Math.min(items.length * 34 + 16, window.innerHeight - 16);
  const top = Math.max(8, Math.min(y, window.innerHeight - height - 8));
  return (
    <div className={`menu${props.className ? ` ${props.className}` : ""}`} role="menu" aria-label={label} ref={ref} style={{ left, top, maxHeight: height }} onKeyDown={onKeyDown} data-testid={props.testId}>
      {items.map((it) => (
        <button
          key={it.id ?? it.label}
          data-action={it.id}
          role="menuitem"
          type="button"
          className={`menu-item${it.danger ? " danger" : ""}`}
          onClick={() => {
            onClose();
            it.onSelect();
          }}
        >
          {it.label}
        </button>
      ))}
    </div>
  );
}
