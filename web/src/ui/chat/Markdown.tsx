// Agent text as Markdown: raw HTML shown as text, math without KaTeX's trusted
// commands, links only to http and https, images shown as links. Files named
// by an absolute path are read through the daemon: images are shown, other
// files are offered as downloads (never opened as pages of this origin).
import { memo, useEffect, useState, type ReactElement, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import rehypeKatex from "rehype-katex";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import "katex/dist/katex.min.css";
import { EntryRenders } from "../../chat/entryRenders";
import { highlightCode, highlightedAlready } from "../../chat/highlight";
import { remarkHtmlAsText } from "../../chat/htmlAsText";
import { localFilePath, safeHref } from "../../chat/links";
import { transcriptFileUrl } from "../../api/routes";
import { CopyButton } from "../common";
import { useChatT } from "./chatT";

/** How long a code block stays mounted before it is highlighted. */
const SETTLE_MS = 200;
const KATEX = { trust: false, strict: "ignore" as const, throwOnError: false, maxExpand: 200, maxSize: 20 };

function CodeBlock({ code, lang }: { code: string; lang: string }) {
  const t = useChatT();
  const [made, setMade] = useState<{ code: string; lang: string; html: string | null } | null>(null);
  // a block seen before (scrolled back into view) is highlighted at once
  const known = highlightedAlready(code, lang);
  const html = known !== undefined ? known : made?.code === code && made.lang === lang ? made.html : null;
  useEffect(() => {
    if (highlightedAlready(code, lang) !== undefined) return;
    // asked for only once the block stays in view: one scrolled past costs nothing
    let gone: AbortController | null = null;
    const settle = setTimeout(() => {
      const g = (gone = new AbortController());
      void highlightCode(code, lang, g.signal).then((h) => !g.signal.aborted && setMade({ code, lang, html: h }));
    }, SETTLE_MS);
    return () => {
      clearTimeout(settle);
      gone?.abort();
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
  const t = useChatT();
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
const hostComponents = new Map<string, Components>();
/** One set per host, so a kept render and a fresh one use the same components. */
function componentsFor(host: string | undefined): Components {
  if (host === undefined) return plainComponents;
  let c = hostComponents.get(host);
  if (!c) {
    c = makeComponents((path) => transcriptFileUrl(host, path));
    hostComponents.set(host, c);
  }
  return c;
}

const REMARK = [remarkGfm, remarkMath, remarkHtmlAsText];
const REHYPE: NonNullable<Parameters<typeof ReactMarkdown>[0]["rehypePlugins"]> = [[rehypeKatex, KATEX]];

function render(text: string, host: string | undefined): ReactElement {
  const files = host !== undefined;
  // the renderer is a plain function of its options: its output can be kept and shown again
  return ReactMarkdown({
    remarkPlugins: REMARK,
    rehypePlugins: REHYPE,
    skipHtml: true,
    urlTransform: (url) => safeHref(url) ?? (files && localFilePath(url) !== null ? url : ""),
    components: componentsFor(host),
    children: text,
  });
}

/** Enough for several screens of a long chat in each direction, across a few agents. */
const KEPT_ENTRIES = 600;
const kept = new EntryRenders<ReactElement>(KEPT_ENTRIES);

function keptRender(text: string, host: string | undefined, entry: string): ReactElement {
  return kept.get(entry, `${host ?? ""}\0${text}`, () => render(text, host));
}

/**
 * Parses an entry before it comes into view, so mounting it reuses the kept
 * render. The render holds no text of the interface: rows translate as they
 * mount, so a language changed since still shows.
 */
export function prepareMarkdown(text: string, host: string | undefined, entry: string): void {
  keptRender(text, host, entry);
}

/**
 * `host`: the machine whose daemon reads the files the text names; without it such paths stay plain text.
 * `entry`: names the transcript entry across conversations; its render is kept while its text is the same.
 */
export const Markdown = memo(function Markdown({ text, host, entry }: { text: string; host?: string; entry?: string }) {
  const element = entry === undefined ? render(text, host) : keptRender(text, host, entry);
  return <div className="md">{element}</div>;
});
