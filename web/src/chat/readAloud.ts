// One queue of read-aloud requests, spoken chunk by chunk by the chosen engine.
import { engineUsable, getSpeechKey, readSpeechSettings, speechFailure, speechRequest, type SpeechSettings } from "./speech";
import { scriptLanguage, speakableText, speechChunks } from "./speechText";

export interface SpeechEngine {
  /** Speaks one chunk; resolves when it has been heard, rejects with a message. */
  speak(chunk: string, whole: string, signal: AbortSignal): Promise<void>;
}

export interface QueueState {
  playing: string | null;
  queued: string[];
  error: string | null;
}

export class ReadAloudQueue {
  private items: { id: string; text: string }[] = [];
  private current: { id: string; abort: AbortController } | null = null;
  private listeners = new Set<(s: QueueState) => void>();
  error: string | null = null;

  constructor(
    private readonly engine: () => SpeechEngine,
    private readonly codeOmitted: () => string,
  ) {}

  state(): QueueState {
    return { playing: this.current?.id ?? null, queued: this.items.map((i) => i.id), error: this.error };
  }

  subscribe(fn: (s: QueueState) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private changed(): void {
    const s = this.state();
    for (const fn of [...this.listeners]) fn(s);
  }

  /** Playing the reply that plays stops it; one already waiting is not added twice. */
  request(id: string, markdown: string): void {
    if (this.current?.id === id) {
      this.current.abort.abort();
      return;
    }
    if (this.items.some((i) => i.id === id)) return;
    this.items.push({ id, text: markdown });
    this.changed();
    if (!this.current) void this.next();
  }

  stop(): void {
    this.items = [];
    this.current?.abort.abort();
    this.changed();
  }

  private async next(): Promise<void> {
    const item = this.items.shift();
    if (!item) {
      this.changed();
      return;
    }
    const abort = new AbortController();
    this.current = { id: item.id, abort };
    this.error = null;
    this.changed();
    const text = speakableText(item.text, this.codeOmitted());
    try {
      const engine = this.engine();
      for (const chunk of speechChunks(text)) {
        if (abort.signal.aborted) break;
        await engine.speak(chunk, text, abort.signal);
      }
    } catch (e) {
      if (!abort.signal.aborted) this.error = e instanceof Error ? e.message : String(e);
    }
    this.current = null;
    await this.next();
  }
}

const LANG_PREFIX: Record<string, string> = { ja: "ja", ko: "ko", zh: "zh", ru: "ru" };

export function systemEngine(s: SpeechSettings): SpeechEngine {
  return {
    speak: (chunk, whole, signal) =>
      new Promise((resolve, reject) => {
        const synth = globalThis.speechSynthesis;
        if (!synth) return reject(new Error("Speech synthesis is not available."));
        const u = new SpeechSynthesisUtterance(chunk);
        const lang = scriptLanguage(whole);
        const voices = synth.getVoices();
        const voice = (lang && voices.find((v) => v.lang.toLowerCase().startsWith(LANG_PREFIX[lang]!))) || voices.find((v) => v.name === s.systemVoice);
        if (voice) u.voice = voice;
        u.rate = s.speed;
        u.onend = () => resolve();
        u.onerror = (ev) => (ev.error === "canceled" || ev.error === "interrupted" ? resolve() : reject(new Error(ev.error)));
        signal.addEventListener("abort", () => synth.cancel(), { once: true });
        synth.speak(u);
      }),
  };
}

export function endpointEngine(s: SpeechSettings, key: string): SpeechEngine {
  return {
    async speak(chunk, _whole, signal) {
      const { url, init } = speechRequest(s, key, chunk);
      const res = await fetch(url, { ...init, signal });
      if (!res.ok) throw new Error(await speechFailure(res));
      const src = URL.createObjectURL(await res.blob());
      try {
        const audio = new Audio(src);
        audio.playbackRate = s.speed;
        await new Promise<void>((resolve, reject) => {
          audio.onended = () => resolve();
          audio.onerror = () => reject(new Error("The audio could not be played."));
          signal.addEventListener("abort", () => (audio.pause(), resolve()), { once: true });
          void audio.play().catch(reject);
        });
      } finally {
        URL.revokeObjectURL(src);
      }
    },
  };
}

export function readAloudUsable(): boolean {
  return engineUsable(readSpeechSettings(), getSpeechKey(), typeof globalThis.speechSynthesis !== "undefined");
}

export function currentEngine(): SpeechEngine {
  const s = readSpeechSettings();
  return s.engine === "openai" ? endpointEngine(s, getSpeechKey()) : systemEngine(s);
}
