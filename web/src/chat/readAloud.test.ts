import { describe, expect, it } from "vitest";
import { ReadAloudQueue, type SpeechEngine } from "./readAloud";

function fakeEngine() {
  const spoken: string[] = [];
  const pending: (() => void)[] = [];
  const engine: SpeechEngine = {
    speak: (chunk, _w, signal) =>
      new Promise((resolve, reject) => {
        if (chunk.includes("FAIL")) return reject(new Error("HTTP 500"));
        spoken.push(chunk);
        pending.push(resolve);
        signal.addEventListener("abort", () => resolve());
      }),
  };
  const finish = async () => {
    pending.shift()?.();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { engine, spoken, finish };
}

describe("read-aloud queue", () => {
  it("speaks prepared text in order, one request at a time, never twice", async () => {
    const f = fakeEngine();
    const q = new ReadAloudQueue(() => f.engine, () => "Code omitted.");
    q.request("a", "Run:\n\n```sh\nmake\n```");
    q.request("b", "Second.");
    q.request("b", "Second.");
    expect(q.state()).toMatchObject({ playing: "a", queued: ["b"] });
    await f.finish();
    await f.finish();
    expect(f.spoken).toEqual(["Run:", "Code omitted.", "Second."]);
  });

  it("asking for the reply that plays stops it; the queue goes on after a failure", async () => {
    const f = fakeEngine();
    const q = new ReadAloudQueue(() => f.engine, () => "");
    q.request("a", "First one.");
    q.request("a", "First one.");
    await new Promise((r) => setTimeout(r, 0));
    expect(q.state().playing).toBeNull();
    q.request("x", "FAIL here.");
    q.request("y", "After.");
    await new Promise((r) => setTimeout(r, 0));
    expect(q.state()).toMatchObject({ playing: "y", error: null });
    expect(f.spoken.at(-1)).toBe("After.");
  });

  it("a failure shows until the next request plays", async () => {
    const f = fakeEngine();
    const q = new ReadAloudQueue(() => f.engine, () => "");
    q.request("x", "FAIL.");
    await new Promise((r) => setTimeout(r, 0));
    expect(q.state()).toEqual({ playing: null, queued: [], error: "HTTP 500" });
  });
});
