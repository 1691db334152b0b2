import { beforeEach, describe, expect, it, vi } from "vitest";
import { KEYS, writeJSON } from "../storage/storage";
import { DEFAULT_OPENAI_BASE, engineUsable, getSpeechKey, keyMayGoTo, readSpeechSettings, setSpeechKey, speechFailure, speechRequest, SpeechError } from "./speech";
import { MemoryStore } from "../storage/memoryStore";

let mem: MemoryStore;
beforeEach(() => vi.stubGlobal("localStorage", (mem = new MemoryStore())));

describe("read-aloud settings", () => {
  it.each([
    ["defaults", undefined, { engine: "system", openaiBaseUrl: DEFAULT_OPENAI_BASE, openaiModel: "gpt-4o-mini-tts", openaiVoice: "coral", autoSpeak: false, scope: "last", speed: 1 }],
    ["trailing slash reads as default", { openaiBaseUrl: "http://127.0.0.1:8000/v1/" }, { openaiBaseUrl: DEFAULT_OPENAI_BASE }],
    ["other schemes read as default", { openaiBaseUrl: "ftp://x" }, { openaiBaseUrl: DEFAULT_OPENAI_BASE }],
    ["a local endpoint", { engine: "openai", openaiBaseUrl: "http://127.0.0.1:8000/v1", openaiVoice: "nova" }, { engine: "openai", openaiBaseUrl: "http://127.0.0.1:8000/v1", openaiVoice: "nova" }],
    ["unknown voice and speed out of range", { openaiVoice: "robot", speed: 9, scope: "all" }, { openaiVoice: "coral", speed: 2, scope: "all" }],
  ])("%s", (_, raw, want) => {
    writeJSON(KEYS.speech, raw);
    expect(readSpeechSettings()).toMatchObject(want);
  });

  it("the key is kept outside every mirrored zorvi. key", () => {
    setSpeechKey("sk-secret");
    expect(getSpeechKey()).toBe("sk-secret");
    for (const [k, v] of mem.data) if (k.startsWith("zorvi.")) expect(v).not.toContain("sk-secret");
    setSpeechKey("");
    expect(mem.data.size).toBe(0);
  });

  it.each([
    ["system with synthesis", { engine: "system" }, "", true, true],
    ["system without synthesis", { engine: "system" }, "", false, false],
    ["openai default without key", { engine: "openai" }, "", true, false],
    ["openai default with key", { engine: "openai" }, "k", false, true],
    ["openai own endpoint without key", { engine: "openai", openaiBaseUrl: "http://localhost:8880/v1" }, "", false, true],
  ])("usable: %s", (_, raw, key, synth, want) => {
    expect(engineUsable(readSpeechSettings(raw), key, synth)).toBe(want);
  });
});

describe("speech endpoint requests", () => {
  it("posts the chunk with the bearer key", () => {
    const { url, init } = speechRequest(readSpeechSettings({ engine: "openai" }), "sk-1", "Hello.");
    expect(url).toBe(`${DEFAULT_OPENAI_BASE}/audio/speech`);
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer sk-1");
    expect(JSON.parse(init.body as string)).toEqual({ model: "gpt-4o-mini-tts", input: "Hello.", voice: "coral", response_format: "mp3" });
  });
  it.each([
    ["https://tts.example/v1", true],
    ["http://127.0.0.1:8000/v1", true],
    ["http://localhost:8000", true],
    ["http://[::1]:8000", true],
    ["http://tts.example/v1", false],
    ["http://127.0.0.1.evil.example/v1", false],
  ])("the key may go to %s: %s", (base, ok) => {
    expect(keyMayGoTo(base)).toBe(ok);
    const s = readSpeechSettings({ engine: "openai", openaiBaseUrl: base });
    if (ok) expect(() => speechRequest(s, "k", "x")).not.toThrow();
    else expect(() => speechRequest(s, "k", "x")).toThrow(SpeechError);
    expect(() => speechRequest(s, "", "x")).not.toThrow();
  });
  it.each([
    [{ error: { message: "Invalid key" } }, 401, "Invalid key"],
    [{ error: "quota" }, 429, "quota"],
    ["not json", 500, "HTTP 500"],
  ])("failure %o", async (body, status, want) => {
    const res = new Response(typeof body === "string" ? body : JSON.stringify(body), { status });
    expect(await speechFailure(res)).toBe(want);
  });
});
