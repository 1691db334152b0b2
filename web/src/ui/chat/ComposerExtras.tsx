// Parts of the composer around the text: slash-command suggestions, the
// model picker, waiting images and attachments, and the sent-message search.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { sessionOptions } from "../../api/routes";
import { modelChoices, searchSent, type ModelChoice, type PastedImage, type Suggestion } from "../../chat/composerExtras";
import type { Attachment } from "../../chat/composerState";
import { Spinner, useFocusTrap } from "../common";
import { IconChevron, IconClip, IconSearch, IconX } from "../icons";

export function SlashMenu(props: { items: readonly Suggestion[]; active: number; onPick: (s: Suggestion) => void; onHover: (i: number) => void }) {
  const { t } = useTranslation();
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    list.current?.children[props.active]?.scrollIntoView({ block: "nearest" });
  }, [props.active]);
  if (props.items.length === 0) return null;
  return (
    <ul className="slash-menu" role="listbox" aria-label={t("chat.commands")} id="slash-menu" data-testid="slash-menu" ref={list}>
      {props.items.map((s, i) => (
        <li
          key={s.label}
          id={`slash-${i}`}
          role="option"
          aria-selected={i === props.active}
          className={i === props.active ? "on" : ""}
          onMouseDown={(e) => {
            e.preventDefault();
            props.onPick(s);
          }}
          onMouseEnter={() => props.onHover(i)}
        >
          <span className="slash-label">{s.label}</span>
          {s.detail && <span className="slash-detail">{s.detail}</span>}
        </li>
      ))}
    </ul>
  );
}

export function ModelPicker(props: { host: string; source: string; session: string; current?: string; disabled?: boolean; onPick: (m: ModelChoice) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [models, setModels] = useState<ModelChoice[] | null>(null);
  const [failed, setFailed] = useState("");
  const ref = useRef<HTMLDivElement>(null);
  const { host, source, session, current } = props;

  useEffect(() => {
    if (!open) return;
    let live = true;
    setModels(null);
    setFailed("");
    sessionOptions(host, source, session)
      .then((o) => live && setModels(modelChoices(o, current)))
      .catch((e: Error) => live && (setModels([]), setFailed(e.message)));
    return () => {
      live = false;
    };
  }, [open, host, source, session, current]);

  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => ref.current && !ref.current.contains(e.target as Node) && setOpen(false);
    document.addEventListener("mousedown", away, true);
    return () => document.removeEventListener("mousedown", away, true);
  }, [open]);

  return (
    <div className="model-picker" ref={ref}>
      <button
        type="button"
        className="btn btn-ghost btn-sm model-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={props.disabled}
        onClick={() => setOpen((o) => !o)}
        title={t("chat.model")}
        data-testid="model-picker"
      >
        <span className="model-name">{props.current || t("chat.model")}</span>
        <IconChevron size={11} className="model-caret" />
      </button>
      {open && (
        <div className="model-list" role="listbox" aria-label={t("chat.model")} data-testid="model-list"
          onKeyDown={(e) => e.key === "Escape" && (e.stopPropagation(), setOpen(false))}>
          {models === null ? (
            <div className="model-empty">
              <Spinner size={12} />
            </div>
          ) : models.length === 0 ? (
            <div className="model-empty">{failed || t("chat.noModels")}</div>
          ) : (
            models.map((m) => (
              <button
                key={m.id}
                type="button"
                role="option"
                aria-selected={m.current}
                className={`model-option${m.current ? " on" : ""}`}
                onClick={() => {
                  setOpen(false);
                  props.onPick(m);
                }}
              >
                <span>{m.label}</span>
                {m.label !== m.id && <span className="model-id">{m.id}</span>}
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}

export function WaitingFiles(props: { images: readonly PastedImage[]; attachments: readonly Attachment[]; onRemoveImage: (id: string) => void; onRemoveAttachment: (id: string) => void }) {
  const { t } = useTranslation();
  const urls = useMemo(() => new Map(props.images.map((i) => [i.id, `data:${i.mimeType};base64,${i.data}`])), [props.images]);
  if (props.images.length === 0 && props.attachments.length === 0) return null;
  return (
    <div className="pasted" data-testid="pasted-images">
      {props.images.map((img) => (
        <span key={img.id} className="pasted-chip image-chip" data-testid="pasted-image">
          <img src={urls.get(img.id)} alt="" />
          <span className="image-chip-name">{img.name}</span>
          <button type="button" aria-label={t("chat.removeImage")} onClick={() => props.onRemoveImage(img.id)}>
            <IconX size={11} />
          </button>
        </span>
      ))}
      {props.attachments.map((a) => (
        <span key={a.id} className={`pasted-chip${a.state === "failed" ? " failed" : ""}`} data-testid="attachment" title={a.error}>
          {a.state === "uploading" ? <Spinner size={11} /> : <IconClip size={12} />}
          <span className="image-chip-name">{a.interrupted ? t("chat.uploadInterrupted", { name: a.name }) : a.state === "failed" ? t("chat.uploadFailed", { name: a.name, error: a.error ?? "" }) : a.name}</span>
          <button type="button" aria-label={t("chat.removeAttachment")} onClick={() => props.onRemoveAttachment(a.id)}>
            <IconX size={11} />
          </button>
        </span>
      ))}
    </div>
  );
}

export function SentSearch(props: { sent: readonly string[]; onPick: (text: string) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const [q, setQ] = useState("");
  const [active, setActive] = useState(0);
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref, props.onClose);
  const found = useMemo(() => searchSent(props.sent, q), [props.sent, q]);
  return (
    <div className="sent-search" ref={ref} role="dialog" aria-label={t("chat.searchSent")} data-testid="sent-search">
      <label className="search">
        <IconSearch size={14} />
        <input
          data-autofocus
          value={q}
          placeholder={t("chat.searchSent")}
          aria-label={t("chat.searchSent")}
          onChange={(e) => (setQ(e.target.value), setActive(0))}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown" || e.key === "ArrowUp") {
              e.preventDefault();
              const n = Math.max(1, found.length);
              setActive((i) => (i + (e.key === "ArrowDown" ? 1 : n - 1)) % n);
            } else if (e.key === "Enter" && found[active] !== undefined) {
              e.preventDefault();
              props.onPick(found[active]!);
            }
          }}
        />
      </label>
      <ul className="sent-list">
        {found.length === 0 && <li className="muted">{props.sent.length ? t("sidebar.noMatch") : t("chat.noneSent")}</li>}
        {found.map((s, i) => (
          <li key={s}>
            <button type="button" className={i === active ? "on" : ""} onClick={() => props.onPick(s)}>
              {s}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
