// Cards for what the agent waits on, answered through the host daemon.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { ApiError } from "../../api/client";
import { answerApproval, answerPlan, answerQuestions } from "../../api/routes";
import { LazyMarkdown } from "./TranscriptItems";
import { questionReplies, type Pending, type PendingQuestion } from "../../chat/pending";

interface Who {
  host: string;
  source: string;
  session: string;
}

function useAnswer() {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const run = async (fn: () => Promise<unknown>) => {
    setBusy(true);
    setError("");
    try {
      await fn();
    } catch (e) {
      const err = e as ApiError;
      setError(err.status === 409 ? t("chatView.changed") : err.detail || err.message || t("errors.unreachable"));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, run };
}

function QuestionCard({ who, p }: { who: Who; p: Extract<Pending, { kind: "question" }> }) {
  const { t } = useTranslation();
  const { busy, error, run } = useAnswer();
  const [picked, setPicked] = useState<number[][]>(() => p.questions.map(() => []));
  const [texts, setTexts] = useState<string[]>(() => p.questions.map(() => ""));
  // agents that ask without blocking also take an answer in the user's own words
  const freeText = who.source === "codex";
  const toggle = (qi: number, q: PendingQuestion, oi: number) =>
    setPicked((all) => all.map((sel, i) => (i !== qi ? sel : q.multiSelect ? (sel.includes(oi) ? sel.filter((x) => x !== oi) : [...sel, oi]) : [oi])));
  const replies = questionReplies(p.questions, picked, texts, freeText);
  const submit = () =>
    run(() =>
      answerQuestions(
        who.host,
        { source: who.source, sessionId: who.session, toolUseId: p.toolUseId, questions: p.questions, answers: replies.answers },
        freeText,
        replies.prompt,
      ),
    );
  return (
    <div className="chat-card" data-testid="question-card">
      {p.questions.map((q, qi) => (
        <fieldset key={qi} className="chat-card-q">
          <legend>
            {q.header && <span className="chat-card-header">{q.header}</span>}
            {q.question}
          </legend>
          <div className="chat-card-options">
            {q.options.map((o, oi) => (
              <button key={oi} type="button" className={`chat-option${picked[qi]!.includes(oi) ? " on" : ""}`} aria-pressed={picked[qi]!.includes(oi)} onClick={() => toggle(qi, q, oi)}>
                {o}
              </button>
            ))}
          </div>
          {freeText && (
            <input
              type="text"
              className="input input-sm chat-card-text"
              value={texts[qi]}
              placeholder={t("chatView.ownAnswer")}
              aria-label={t("chatView.ownAnswer")}
              onChange={(e) => {
                const v = e.target.value;
                setTexts((all) => all.map((x, i) => (i === qi ? v : x)));
              }}
              onKeyDown={(e) => {
                if (e.key === "Enter" && replies.complete && !busy) void submit();
              }}
            />
          )}
        </fieldset>
      ))}
      <div className="chat-card-actions">
        <button type="button" className="btn btn-primary btn-sm" disabled={!replies.complete || busy} onClick={() => void submit()}>
          {t("chatView.answer")}
        </button>
      </div>
      {error && <p className="field-error" role="alert">{error}</p>}
    </div>
  );
}

function PlanCard({ who, p }: { who: Who; p: Extract<Pending, { kind: "plan" }> }) {
  const { t } = useTranslation();
  const { busy, error, run } = useAnswer();
  return (
    <div className="chat-card" data-testid="plan-card">
      <div className="chat-card-title">{p.title || t("chatView.plan")}</div>
      <div className="chat-card-plan">
        <LazyMarkdown text={p.plan} />
      </div>
      <div className="chat-card-options">
        {p.options.map((o, i) => (
          <button
            key={i}
            type="button"
            className={i === 0 ? "btn btn-primary btn-sm" : "btn btn-ghost btn-sm"}
            disabled={busy}
            onClick={() =>
              void run(() => answerPlan(who.host, { source: who.source, sessionId: who.session, toolUseId: p.toolUseId, prompt: { title: p.title, plan: p.plan, options: p.options, optionIndex: i } }))
            }
          >
            {o}
          </button>
        ))}
      </div>
      {error && <p className="field-error" role="alert">{error}</p>}
    </div>
  );
}

function ApprovalCard({ who, p }: { who: Who; p: Extract<Pending, { kind: "approval" }> }) {
  const { t } = useTranslation();
  const { busy, error, run } = useAnswer();
  const decide = (decision: "allow" | "deny") => void run(() => answerApproval(who.host, { source: who.source, sessionId: who.session, actionId: p.actionId, decision }));
  return (
    <div className="chat-card" data-testid="approval-card">
      <div className="chat-card-title">{t("chatView.approve", { tool: p.title || t("chatView.tool") })}</div>
      {p.detail && <pre className="chat-card-plan">{p.detail}</pre>}
      <div className="chat-card-options">
        <button type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => decide("allow")}>
          {t("chatView.allow")}
        </button>
        <button type="button" className="btn btn-ghost btn-sm" disabled={busy} onClick={() => decide("deny")}>
          {t("chatView.deny")}
        </button>
      </div>
      {error && <p className="field-error" role="alert">{error}</p>}
    </div>
  );
}

export function PendingCards({ who, pending }: { who: Who; pending: Pending[] }) {
  return (
    <>
      {pending.map((p) =>
        p.kind === "question" ? (
          <QuestionCard key={`q${p.toolUseId}`} who={who} p={p} />
        ) : p.kind === "plan" ? (
          <PlanCard key={`p${p.toolUseId}`} who={who} p={p} />
        ) : (
          <ApprovalCard key={`a${p.actionId}`} who={who} p={p} />
        ),
      )}
    </>
  );
}
