// Agent text as Markdown: raw HTML shown as text, math without KaTeX's trusted
// commands, links only to http and https, images shown as links. Files named
// by an absolute path are read through the daemon: images are shown, other
// files are offered as downloads (never opened as pages of this origin).
import { memo, useEffect, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import ReactMarkdown, { type Components } from "react-markdown";
import rehypeKatex from "rehype-katex";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import "katex/dist/katex.min.css";
import { highlightCode } from "../../chat/highlight";
import { remarkHtmlAsText } from "../../chat/htmlAsText";
import { localFilePath, safeHref } from "../../chat/links";
import { transcriptFileUrl } from "../../api/routes";
import { CopyButton } from "../common";

const KATEX = { trust: false, strict: "ignore" as const, throwOnError: false, maxExpand: 200, maxSize: 20 };

function CodeBlock({ code, lang }: { code: string; lang: string }) {
  const { t } = useTranslation();
  const [html, setHtml] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setHtml(null);
    void highlightCode(code, lang).then((h) => live && setHtml(h));
    return () => {
      live = false;
    };
  }, [code, lang]);
  return (
    <div className="md-code" data-lang={lang || undefined}>
      <div className="md-code-head">
        {lang && <span className="md-code-lang">{lang}</span>}
        <CopyButton text={code} label={t("common.copy")} copiedLabel={t("common.copied")} />
      </div>
      {html !== null ? (
        // shiki's output: the code is escaped by the highlighter, only its spans are markup
        <div className="md-shiki" data-testid="highlighted" dangerouslySetInnerHTML={{ __html: html }} />
      ) : (
        <pre>
          <code>{code}</code>
        </pre>
      )}
    </div>
  );
}

/** A task list's box: read-only, named by its state. */
function TaskBox({ checked }: { checked: boolean }) {
  const { t } = useTranslation();
  return <input type="checkbox" checked={checked} disabled readOnly aria-label={checked ? t("chatView.taskDone") : t("chatView.taskOpen")} />;
}

function makeComponents(fileUrl: ((path: string) => string) | null): Components {
  const fileOf = (href: unknown) => (fileUrl && typeof href === "string" ? localFilePath(href) : null);
  return {
    input: ({ type, checked }) => (type === "checkbox" ? <TaskBox checked={!!checked} /> : null),
    a: ({ href, children }) => {
      const safe = safeHref(href);
      const file = fileOf(href);
      if (file !== null)
        return (
          <a href={fileUrl!(file)} download={file.split("/").pop() || undefined} className="md-file-link" title={file}>
            {children}
          </a>
        );
      if (!safe) return <span className="md-link-off">{children}</span>;
      return (
        <a href={safe} target="_blank" rel="noopener noreferrer nofollow">
          {children}
        </a>
      );
    },
    img: ({ src, alt }) => {
      const file = fileOf(src);
      if (file !== null) return <img className="md-file-image" src={fileUrl!(file)} alt={alt ?? ""} title={file} loading="lazy" data-testid="chat-file-image" />;
      const safe = safeHref(typeof src === "string" ? src : undefined);
      const label = alt || src || "image";
      return safe ? (
        <a href={safe} target="_blank" rel="noopener noreferrer nofollow" className="md-img-link">
          {label}
        </a>
      ) : (
        <span className="md-link-off">{label}</span>
      );
    },
    pre: ({ children }) => <>{children}</>,
    code: ({ className, children }) => {
      const lang = /language-([\w+#.-]+)/.exec(className ?? "")?.[1];
      const text = String(children ?? "");
      if (lang === undefined && !text.includes("\n")) return <code className="md-inline">{children as ReactNode}</code>;
      return <CodeBlock code={text.replace(/\n$/, "")} lang={lang ?? ""} />;
    },
  };
}

const plainComponents = makeComponents(null);

/** `host`: the machine whose daemon reads the files the text names; without it such paths stay plain text. */
export const Markdown = memo(function Markdown({ text, host }: { text: string; host?: string }) {
  const components = useMemo(() => (host === undefined ? plainComponents : makeComponents((path) => transcriptFileUrl(host, path))), [host]);
  const files = host !== undefined;
  return (
    <div className="md">
      <ReactMarkdown
        remarkPlugins={[remarkGfm, remarkMath, remarkHtmlAsText]}
        rehypePlugins={[[rehypeKatex, KATEX]]}
        skipHtml
        urlTransform={(url) => safeHref(url) ?? (files && localFilePath(url) !== null ? url : "")}
        components={components}
      >
        {text}
      </ReactMarkdown>
    </div>
  );
});
