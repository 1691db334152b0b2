// One entry of the Files tab: its name (always as text), an actions menu and
// the inline rename field.
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { isPlainName, visibleName, type FileEntry } from "../../api/files";
import { useFocusTrap } from "../common";
import { IconFolder, IconMore } from "../icons";

export type RowAction = "open" | "download" | "zip" | "rename" | "copy" | "reveal" | "delete";

const FILE_DRAG = "application/x-zorvi-file";

function IconFile({ size = 14 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
      <path d="M14 3v5h5" />
    </svg>
  );
}

export function formatSize(n: number | null): string {
  if (n === null) return "";
  if (n < 1024) return `${n} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let v = n / 1024;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  return `${v < 10 ? v.toFixed(1) : Math.round(v)} ${units[i]}`;
}

function ActionsMenu(props: { entry: FileEntry; canReveal: boolean; onPick: (a: RowAction) => void; onClose: () => void; opener: () => HTMLElement | null }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref, props.onClose, props.opener);
  const dir = props.entry.kind === "dir";
  const items: [RowAction, string][] = [
    ["open", dir ? t("files.openFolder") : t("files.preview")],
    ...(dir ? [] : ([["download", t("files.download")]] as [RowAction, string][])),
    ["zip", t("files.downloadZip")],
    ["rename", t("files.rename")],
    ["copy", t("files.copyPath")],
    ...(props.canReveal ? ([["reveal", t("files.reveal")]] as [RowAction, string][]) : []),
    ["delete", t("files.delete")],
  ];
  return (
    <>
      <div className="files-menu-scrim" onMouseDown={props.onClose} />
      <div className="files-menu" role="menu" ref={ref} aria-label={t("files.actions", { name: visibleName(props.entry.name) })}>
        {items.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="menuitem"
            className={id === "delete" ? "danger" : ""}
            onClick={() => {
              props.onClose();
              props.onPick(id);
            }}
          >
            {label}
          </button>
        ))}
      </div>
    </>
  );
}

function RenameField(props: { name: string; onDone: (name: string | null) => void }) {
  const { t } = useTranslation();
  const [value, setValue] = useState(props.name);
  const [bad, setBad] = useState(false);
  // Enter, Escape and the blur that follows must end it once
  const finished = useRef(false);
  const done = (name: string | null) => {
    if (finished.current) return;
    finished.current = true;
    props.onDone(name);
  };
  const submit = () => {
    const v = value.trim();
    if (v === props.name) return done(null);
    if (!isPlainName(v)) return setBad(true);
    done(v);
  };
  return (
    <form
      className="files-rename"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <input
        autoFocus
        aria-label={t("files.newName", { name: visibleName(props.name) })}
        aria-invalid={bad}
        value={value}
        onChange={(e) => {
          setValue(e.target.value);
          setBad(false);
        }}
        onFocus={(e) => {
          // select the stem, as file managers do
          const dot = props.name.lastIndexOf(".");
          e.target.setSelectionRange(0, dot > 0 ? dot : props.name.length);
        }}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            done(null);
          }
        }}
        onBlur={() => done(null)}
      />
      {bad && <span className="files-row-note" role="alert">{t("files.badName")}</span>}
    </form>
  );
}

export function FileRow(props: {
  entry: FileEntry;
  /** Absolute path on the host. */
  path: string;
  renaming: boolean;
  note: string | null;
  canReveal: boolean;
  onAction: (a: RowAction) => void;
  onRenamed: (name: string | null) => void;
}) {
  const { t } = useTranslation();
  const [menu, setMenu] = useState(false);
  const opener = useRef<HTMLButtonElement>(null);
  const { entry } = props;
  const shown = visibleName(entry.name);
  const dir = entry.kind === "dir";
  return (
    <li
      className="files-row"
      data-kind={entry.kind}
      data-plain={entry.plain}
      draggable={entry.plain && !props.renaming}
      onDragStart={(e) => {
        e.dataTransfer.setData(FILE_DRAG, props.path);
        e.dataTransfer.setData("text/plain", props.path);
      }}
    >
      <span className="files-row-icon">{dir ? <IconFolder size={14} /> : <IconFile />}</span>
      {props.renaming ? (
        <RenameField name={entry.name} onDone={props.onRenamed} />
      ) : entry.plain ? (
        <button type="button" className="files-name" title={shown} onClick={() => props.onAction("open")} data-testid="file-name">
          {shown}
        </button>
      ) : (
        <span className="files-name files-name-odd" title={t("files.oddName")} data-testid="file-name">
          {shown}
        </span>
      )}
      {!dir && !props.renaming && <span className="files-size">{formatSize(entry.size)}</span>}
      {entry.plain && !props.renaming && (
        <button
          type="button"
          ref={opener}
          className="btn btn-ghost btn-icon btn-sm files-more"
          aria-haspopup="menu"
          aria-expanded={menu}
          aria-label={t("files.actions", { name: shown })}
          onClick={() => setMenu((m) => !m)}
        >
          <IconMore size={14} />
        </button>
      )}
      {menu && <ActionsMenu entry={entry} canReveal={props.canReveal} onPick={props.onAction} onClose={() => setMenu(false)} opener={() => opener.current} />}
      {props.note && <span className="files-row-note" role="status">{props.note}</span>}
    </li>
  );
}
