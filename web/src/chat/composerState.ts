// Everything the composer holds between renders, changed only through
// `composerReducer`: the typed text, pasted blocks, images and uploads
// waiting to go, the command suggestions and what went wrong last.
import { slashQuery, MAX_IMAGES, type PastedImage, type Suggestion, withAttachment } from "./composerExtras";
import { mergeExtras, type DraftExtras } from "./draftAttachments";
import type { Quote } from "./quotes";

// Pasted blocks in the composer.
export const PASTE_BLOCK_CHARS = 1_000;
export const PASTE_BLOCK_LINES = 10;
export const MAX_PASTED_BLOCKS = 16;

export function isPastedBlock(text: string): boolean {
  return text.length >= PASTE_BLOCK_CHARS || text.split("\n").length >= PASTE_BLOCK_LINES;
}

/** An upload still running, or one that failed and waits to be dismissed. */
export interface Attachment {
  id: string;
  name: string;
  state: "uploading" | "failed";
  error?: string;
  /** The page went away while it was uploading. */
  interrupted?: boolean;
}

/** What one send took from the composer; anything added while it was on its way stays. */
export interface SentPart {
  text: string;
  pasted: string[];
  imageIds: string[];
  quoteIds: string[];
}

export function sentPart(s: ComposerState): SentPart {
  return { text: s.text, pasted: s.pasted, imageIds: s.images.map((i) => i.id), quoteIds: s.quotes.map((q) => q.id) };
}

/** The text left once `sent` went out: what was typed after it, or everything when the sent text was edited meanwhile. */
export function textAfterSend(now: string, sent: string): string {
  if (!now.startsWith(sent)) return now;
  const rest = now.slice(sent.length);
  return sent === "" ? rest : rest.replace(/^\s+/, "");
}

function withoutOnce(list: string[], gone: string[]): string[] {
  const left = [...gone];
  return list.filter((x) => {
    const i = left.indexOf(x);
    if (i < 0) return true;
    left.splice(i, 1);
    return false;
  });
}

/** A message for the user: a translation key with its values, or a text from the daemon. */
export type Problem = { key: string; values?: Record<string, string | number> } | { text: string };

export interface ComposerState {
  text: string;
  caret: number;
  quotes: Quote[];
  pasted: string[];
  images: PastedImage[];
  attachments: Attachment[];
  sending: boolean;
  problem: Problem | null;
  searching: boolean;
  suggestions: Suggestion[];
  slashActive: number;
  /** The command query the user closed the suggestions for, until it changes. */
  slashClosed: string | null;
}

export type ComposerAction =
  | { type: "edit"; text: string; caret: number }
  | { type: "caret"; caret: number }
  | { type: "replace"; text: string }
  | { type: "pick"; text: string }
  | { type: "suggestions"; items: Suggestion[]; fresh?: boolean }
  | { type: "slashMove"; by: 1 | -1 }
  | { type: "slashHover"; index: number }
  | { type: "slashClose" }
  | { type: "search"; open: boolean }
  | { type: "quotes"; quotes: Quote[] }
  | { type: "paste"; block: string }
  | { type: "removeBlock"; index: number }
  | { type: "addImage"; image: PastedImage }
  | { type: "removeImage"; id: string }
  | { type: "uploadStarted"; id: string; name: string }
  | { type: "uploaded"; id: string; path: string }
  | { type: "uploadFailed"; id: string; error: string }
  | { type: "removeAttachment"; id: string }
  | { type: "sending" }
  | { type: "sent"; clear: false }
  | { type: "sent"; clear: true; sent: SentPart }
  | { type: "problem"; problem: Problem | null }
  | { type: "restoreExtras"; extras: DraftExtras };

export function initialComposer(text: string, quotes: Quote[], extras?: DraftExtras): ComposerState {
  return {
    text, caret: text.length, quotes, pasted: extras?.pasted ?? [], images: extras?.images ?? [], attachments: extras?.attachments ?? [], sending: false, problem: null,
    searching: false, suggestions: [], slashActive: 0, slashClosed: null,
  };
}

/** The command being typed, unless the user closed its suggestions. */
export function openSlashQuery(s: ComposerState): string | null {
  const q = slashQuery(s.text, s.caret);
  return q === s.slashClosed ? null : q;
}

export function composerReducer(s: ComposerState, a: ComposerAction): ComposerState {
  switch (a.type) {
    case "edit": {
      // typing past the closed query opens the suggestions again
      const reopened = s.slashClosed !== null && slashQuery(a.text, a.caret) !== s.slashClosed;
      return { ...s, text: a.text, caret: a.caret, slashClosed: reopened ? null : s.slashClosed };
    }
    case "caret":
      return a.caret === s.caret ? s : { ...s, caret: a.caret };
    case "replace":
      return { ...s, text: a.text, caret: a.text.length };
    case "pick":
      return { ...s, text: a.text, caret: a.text.length, suggestions: [], slashClosed: slashQuery(a.text, a.text.length) };
    case "suggestions":
      return { ...s, suggestions: a.items, slashActive: a.fresh ? 0 : Math.min(s.slashActive, Math.max(0, a.items.length - 1)) };
    case "slashMove": {
      const n = s.suggestions.length;
      return n === 0 ? s : { ...s, slashActive: (s.slashActive + a.by + n) % n };
    }
    case "slashHover":
      return { ...s, slashActive: a.index };
    case "slashClose":
      return { ...s, slashClosed: slashQuery(s.text, s.caret), suggestions: [] };
    case "search":
      return { ...s, searching: a.open };
    case "quotes":
      return { ...s, quotes: a.quotes };
    case "paste":
      if (s.pasted.length >= MAX_PASTED_BLOCKS) return { ...s, problem: { key: "chat.tooManyBlocks", values: { max: MAX_PASTED_BLOCKS } } };
      return { ...s, pasted: [...s.pasted, a.block] };
    case "removeBlock":
      return { ...s, pasted: s.pasted.filter((_, i) => i !== a.index) };
    case "addImage":
      if (s.images.length >= MAX_IMAGES) return { ...s, problem: { key: "chat.tooManyImages", values: { max: MAX_IMAGES } } };
      return { ...s, images: [...s.images, a.image] };
    case "removeImage":
      return { ...s, images: s.images.filter((i) => i.id !== a.id) };
    case "uploadStarted":
      return { ...s, attachments: [...s.attachments, { id: a.id, name: a.name, state: "uploading" }] };
    case "uploaded": {
      const text = withAttachment(s.text, a.path);
      return { ...s, text, caret: text.length, attachments: s.attachments.filter((x) => x.id !== a.id) };
    }
    case "uploadFailed":
      return { ...s, attachments: s.attachments.map((x) => (x.id === a.id ? { ...x, state: "failed", error: a.error } : x)) };
    case "removeAttachment":
      return { ...s, attachments: s.attachments.filter((x) => x.id !== a.id) };
    case "sending":
      return { ...s, sending: true, problem: null };
    case "sent":
      if (!a.clear) return { ...s, sending: false };
    {
      const text = textAfterSend(s.text, a.sent.text);
      return {
        ...s,
        sending: false,
        text,
        caret: text === s.text ? s.caret : text.length,
        pasted: withoutOnce(s.pasted, a.sent.pasted),
        images: s.images.filter((i) => !a.sent.imageIds.includes(i.id)),
        quotes: s.quotes.filter((q) => !a.sent.quoteIds.includes(q.id)),
      };
    }
    case "problem":
      return { ...s, sending: false, problem: a.problem };
    case "restoreExtras":
      return { ...s, ...mergeExtras(a.extras, s) };
  }
}
