// Read-aloud settings, the endpoint key kept apart from them, and the
// requests to an OpenAI-compatible speech endpoint.
import { clampNumber, isRecord, KEYS, readJSON, readText, writeText } from "../storage/storage";

export const DEFAULT_OPENAI_BASE = "https://api.openai.com/v1";
export const OPENAI_VOICES = ["alloy", "ash", "ballad", "coral", "echo", "fable", "nova", "onyx", "sage", "shimmer", "verse"] as const;

/**
 * Never under a "zorvi." key: those are mirrored into the shell's
 * settings.json, and the key must stay on this device only.
 */
export const SPEECH_KEY_STORAGE = "zorvi-speech-endpoint-key";

export interface SpeechSettings {
  engine: "system" | "openai";
  systemVoice: string;
  openaiBaseUrl: string;
  openaiModel: string;
  openaiVoice: string;
  autoSpeak: boolean;
  scope: "last" | "all";
  speed: number;
}

function baseUrl(v: unknown): string {
  if (typeof v !== "string" || !/^https?:\/\/[^/]/i.test(v) || v.endsWith("/")) return DEFAULT_OPENAI_BASE;
  try {
    new URL(v);
    return v;
  } catch {
    return DEFAULT_OPENAI_BASE;
  }
}

export function readSpeechSettings(v: unknown = readJSON(KEYS.speech)): SpeechSettings {
  const r = isRecord(v) ? v : {};
  return {
    engine: r.engine === "openai" ? "openai" : "system",
    systemVoice: typeof r.systemVoice === "string" ? r.systemVoice : "",
    openaiBaseUrl: baseUrl(r.openaiBaseUrl),
    openaiModel: typeof r.openaiModel === "string" && r.openaiModel ? r.openaiModel : "gpt-4o-mini-tts",
    openaiVoice: typeof r.openaiVoice === "string" && (OPENAI_VOICES as readonly string[]).includes(r.openaiVoice) ? r.openaiVoice : "coral",
    autoSpeak: r.autoSpeak === true,
    scope: r.scope === "all" ? "all" : "last",
    speed: clampNumber(r.speed, 0.5, 2, 1),
  };
}

export const getSpeechKey = () => readText(SPEECH_KEY_STORAGE) ?? "";
export const setSpeechKey = (key: string) => writeText(SPEECH_KEY_STORAGE, key ? key : null);

export function engineUsable(s: SpeechSettings, key: string, hasSynthesis: boolean): boolean {
  if (s.engine === "system") return hasSynthesis;
  return key !== "" || s.openaiBaseUrl !== DEFAULT_OPENAI_BASE;
}

/** The key travels only over https, or to this machine. */
export function keyMayGoTo(base: string): boolean {
  try {
    const u = new URL(base);
    if (u.protocol === "https:") return true;
    return u.protocol === "http:" && (u.hostname === "localhost" || u.hostname === "[::1]" || /^127(\.\d{1,3}){3}$/.test(u.hostname));
  } catch {
    return false;
  }
}

export class SpeechError extends Error {}

export function speechRequest(s: SpeechSettings, key: string, input: string): { url: string; init: RequestInit } {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (key) {
    if (!keyMayGoTo(s.openaiBaseUrl)) throw new SpeechError("The speech key is sent only over https or to this machine.");
    headers.Authorization = `Bearer ${key}`;
  }
  return {
    url: `${s.openaiBaseUrl}/audio/speech`,
    init: { method: "POST", headers, body: JSON.stringify({ model: s.openaiModel, input, voice: s.openaiVoice, response_format: "mp3" }) },
  };
}

/** The endpoint's error text, else "HTTP" and the status. */
export async function speechFailure(res: Response): Promise<string> {
  try {
    const v = (await res.json()) as unknown;
    if (isRecord(v)) {
      const e = v.error;
      if (typeof e === "string" && e) return e;
      if (isRecord(e) && typeof e.message === "string" && e.message) return e.message;
      if (typeof v.message === "string" && v.message) return v.message;
    }
  } catch {
    // not JSON
  }
  return `HTTP ${res.status}`;
}
