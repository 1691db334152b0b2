// One rendered chat item. Text from the agent is never markup.
import { lazy, memo, Suspense } from "react";
import { transcriptBlobUrl } from "../../api/routes";
import { formatDuration, type ChatItem, type ImageRef } from "../../chat/transcriptItems";
import { pageReadAloud, useReadAloud } from "../../chat/useReadAloud";
import { CopyButton } from "../common";
import { useChatT } from "./chatT";

// Markdown, math and their styles load with the first chat, not with the page.
export type MarkdownModule = typeof import("./Markdown");
let markdownModule: MarkdownModule | null = null;
export const loadMarkdown = () => import("./Markdown").then((m) => (markdownModule = m));
/** The renderer if it has loaded: a chat opened after the first has it from its first render. */
export const loadedMarkdown = () => markdownModule;
export const Markdown = lazy(() => loadMarkdown().then((m) => ({ default: m.Markdown })));

/** Agent text as Markdown once the renderer has loaded, as plain text until then. */
export function LazyMarkdown({ text }: { text: string }) {
  return (
    <Suspense fallback={<div className="md md-plain">{text}</div>}>
      <Markdown text={text} />
    </Suspense>
  );
}

export interface ItemContext {
  host: string;
  source: string;
  session: string;
  /** Set while a subagent's own thread is shown. */
  agent?: string;
  openSubagent?: (agentId: string, label: string) => void;
}

/** Names a transcript entry across hosts, agents and conversations. */
export function entryName(ctx: ItemContext, key: string): string {
  return `${ctx.host}|${ctx.source}|${ctx.session}|${ctx.agent ?? ""}|${key}`;
}

function ReadAloudButton({ id, text }: { id: string; text: string }) {
  const t = useChatT();
  const ra = useReadAloud();
  const playing = ra.playing === id;
  const waiting = ra.queued.includes(id);
  return (
    <button
      type="button"
      className={`msg-action${playing ? " on" : ""}`}
      disabled={!ra.usable}
      title={ra.usable ? undefined : t("chatView.speechUnavailable")}
      aria-pressed={playing}
      onClick={() => pageReadAloud.request(id, text)}
      data-testid="read-aloud"
    >
      {playing ? t("chatView.stopReading") : waiting ? t("chatView.readQueued") : t("chatView.readAloud")}
    </button>
  );
}

function Image({ ctx, image }: { ctx: ItemContext; image: ImageRef }) {
  const src = transcriptBlobUrl(ctx.host, { session: ctx.session, line: image.line, block: image.block, source: ctx.source, ...(ctx.agent ? { agent: ctx.agent } : {}) });
  return <img className="chat-image" src={src} alt="" loading="lazy" data-testid="chat-image" />;
}

/** Rendered again only when its item or context changes, not on every scroll of the list around it. */
export const TranscriptItem = memo(function TranscriptItem({ item, ctx }: { item: ChatItem; ctx: ItemContext }) {
  const t = useChatT();
  switch (item.kind) {
    case "user":
      return (
        <div className="msg msg-user" data-kind="user">
          {item.text && <div className="msg-bubble">{item.text}</div>}
          {item.images.map((im) => (
            <Image key={`${im.line}:${im.block}`} ctx={ctx} image={im} />
          ))}
        </div>
      );
    case "agent":
      return (
        <div className="msg msg-agent" data-kind="agent">
          <Suspense fallback={<div className="md md-plain">{item.text}</div>}>
            <Markdown text={item.text} host={ctx.host} entry={entryName(ctx, item.key)} />
          </Suspense>
          <div className="msg-actions">
            <ReadAloudButton id={`${ctx.host}|${ctx.session}|${item.key}`} text={item.text} />
          </div>
        </div>
      );
    case "thinking":
      return (
        <details className="chat-thinking" data-kind="thinking">
          <summary>{t("chatView.thinking")}</summary>
          <div className="chat-thinking-body">{item.text}</div>
        </details>
      );
    case "tool":
      return (
        <details className={`chat-tool${item.result?.error ? " failed" : ""}`} data-kind="tool">
          <summary>
            <span className="chat-tool-name">{item.name}</span>
            <span className="chat-tool-summary">{item.summary}</span>
            {!item.result && <span className="chat-tool-state">{t("chatView.running")}</span>}
            {item.result?.error && <span className="chat-tool-state">{t("chatView.failed")}</span>}
          </summary>
          {item.result && (
            <div className="chat-tool-output">
              {item.result.text && (
                <div className="chat-tool-copy">
                  <CopyButton text={item.result.text} label={t("common.copy")} copiedLabel={t("common.copied")} />
                </div>
              )}
              <pre className="chat-tool-result">{item.result.text || t("chatView.noOutput")}</pre>
            </div>
          )}
        </details>
      );
    case "subagent": {
      const label = item.agentType || t("chatView.subagent");
      const body = (
        <>
          <span className="chat-subagent-type">{label}</span>
          <span className="chat-subagent-desc">{item.description}</span>
          <span className="chat-subagent-status">{t(`chatView.subagentStatus.${item.status}`)}</span>
        </>
      );
      const { agentId } = item;
      // a thread can be opened only once the daemon has named the subagent
      return agentId && ctx.openSubagent ? (
        <button
          type="button"
          className="chat-subagent chat-subagent-open"
          data-kind="subagent"
          data-status={item.status}
          title={t("chatView.subagentOpen")}
          onClick={() => ctx.openSubagent?.(agentId, [label, item.description].filter(Boolean).join(": "))}
        >
          {body}
        </button>
      ) : (
        <div className="chat-subagent" data-kind="subagent" data-status={item.status}>
          {body}
        </div>
      );
    }
    case "image":
      return (
        <div className="msg msg-agent" data-kind="image">
          <Image ctx={ctx} image={item.image} />
        </div>
      );
    case "mark":
      return (
        <div className="chat-mark" data-kind={item.mark} role="separator">
          <span>{item.mark === "compaction" ? t("chatView.compacted") : t("chatView.interrupted")}</span>
        </div>
      );
    case "duration":
      return (
        <div className="chat-duration" data-kind="duration">
          {t("chatView.worked", { time: formatDuration(item.ms) })}
        </div>
      );
  }
});
