// The bar above every preview: what it shows, its own actions, then the
// placement switch and close.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { IconX } from "../icons";
import { IconCover, IconSplit } from "./previewIcons";

export interface ToolbarProps {
  split: boolean;
  /** Split is offered only where there is room for both. */
  canSplit: boolean;
  onSplit: (on: boolean) => void;
  onClose: () => void;
}

export function PreviewToolbar(props: ToolbarProps & { title: string; address?: string; children?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <header className="preview-bar">
      <div className="preview-bar-title">
        <span className="preview-bar-name">{props.title}</span>
        {props.address && props.address !== props.title && <span className="preview-bar-address">{props.address}</span>}
      </div>
      <div className="preview-bar-actions">
        {props.children}
        {props.canSplit && (
          <button
            type="button"
            className="btn btn-ghost btn-icon"
            title={props.split ? t("preview.over") : t("preview.split")}
            aria-label={props.split ? t("preview.over") : t("preview.split")}
            onClick={() => props.onSplit(!props.split)}
          >
            {props.split ? <IconCover /> : <IconSplit />}
          </button>
        )}
        <button type="button" className="btn btn-ghost btn-icon" title={t("preview.close")} aria-label={t("preview.close")} onClick={props.onClose}>
          <IconX />
        </button>
      </div>
    </header>
  );
}
