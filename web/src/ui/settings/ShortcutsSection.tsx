// Settings: the shortcut of each page action, recorded from a key press.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ACTIONS, chordFromKey, chordLabel, DEFAULT_CHORDS, recordChord, type Action, type RecordResult } from "../../desktop/chords";
import { overridesStore, setOverrides } from "../../desktop/shortcutStore";
import { isMacPlatform } from "../../desktop/tabKeys";

import "../../styles/desktop.css";
import { useStore } from "../../storage/store";

type Note = Exclude<RecordResult, { kind: "set" } | { kind: "cancel" }>;

export function ShortcutsSection() {
  const { t } = useTranslation();
  const overrides = useStore(overridesStore);
  const [recording, setRecording] = useState<Action | null>(null);
  const [note, setNote] = useState<{ action: Action; note: Note } | null>(null);
  const mac = isMacPlatform();
  const chords = { ...DEFAULT_CHORDS, ...overrides };

  // ahead of the dialog's own Escape and of the page's shortcuts
  useEffect(() => {
    if (!recording) return;
    const onKey = (e: KeyboardEvent) => {
      const chord = chordFromKey(e, mac);
      if (!chord) return;
      e.preventDefault();
      e.stopPropagation();
      const r = recordChord(recording, chord, overridesStore.get());
      if (r.kind === "set") setOverrides(r.overrides);
      if (r.kind === "set" || r.kind === "cancel") {
        setRecording(null);
        setNote(null);
      } else setNote({ action: recording, note: r });
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [recording, mac]);

  const ownerName = (owner: string) => ((ACTIONS as readonly string[]).includes(owner) ? t(`menu.items.${owner}`) : t(`desktop.owner_${owner}`));
  const noteText = (n: Note) => (n.kind === "needsMod" ? t("desktop.needsMod", { mod: mac ? "⌘" : "Ctrl" }) : t("desktop.taken", { owner: ownerName(n.owner) }));

  return (
    <>
      <div className="shortcuts-head">
        <p className="settings-hint">{t("desktop.shortcutsHint")}</p>
        <button type="button" className="btn btn-sm" disabled={Object.keys(overrides).length === 0} onClick={() => (setOverrides({}), setRecording(null), setNote(null))}>
          {t("desktop.resetAll")}
        </button>
      </div>
      <ul className="shortcut-list" data-testid="shortcut-list">
        {ACTIONS.map((a) => {
          const on = recording === a;
          const changed = a in overrides;
          return (
            <li key={a} className={`shortcut-row${on ? " recording" : ""}`} data-action={a}>
              <span className="shortcut-name">{t(`menu.items.${a}`)}</span>
              <button
                type="button"
                className="shortcut-keys"
                data-shortcut-recorder=""
                aria-pressed={on}
                aria-label={t("desktop.change", { action: t(`menu.items.${a}`) })}
                onClick={() => (setRecording(on ? null : a), setNote(null))}
                onBlur={() => on && setRecording(null)}
              >
                {on ? t("desktop.recording") : <kbd className="kbd">{chordLabel(chords[a], mac)}</kbd>}
              </button>
              <button type="button" className="btn btn-ghost btn-sm shortcut-reset" disabled={!changed} aria-hidden={!changed} tabIndex={changed ? undefined : -1} onClick={() => setOverrides(Object.fromEntries(Object.entries(overrides).filter(([k]) => k !== a)))}>
                {t("settings.reset")}
              </button>
              {note?.action === a && (
                <p className="shortcut-note" role="alert">
                  {noteText(note.note)}
                </p>
              )}
            </li>
          );
        })}
      </ul>
      {!mac && <p className="settings-hint" data-testid="terminal-keys-hint">{t("desktop.terminalKeys")}</p>}
    </>
  );
}
