import { describe, expect, it } from "vitest";
import { desktopUpdate, isOlder, notesAfterUpdate, parseManifest, releaseNotes, type Manifest } from "./desktopUpdate";

const feed = (latest: string, versions: string[]): Manifest => ({ latest, releases: versions.map((version) => ({ version, notes: `n${version}` })) });
const macIntel = { os: "macos", arch: "x86_64" };

describe("version comparison", () => {
  it.each<[string, string, boolean]>([
    ["0.4.23", "0.4.24", true],
    ["0.4.24", "0.4.23", false],
    ["0.4.23", "0.4.23", false],
    ["v0.4.9", "0.4.10", true],
    ["0.4", "0.4.1", true],
    ["1", "1.0.0", false],
    ["0.4.23.9", "0.4.24", true],
    ["dev", "9.9.9", false],
    ["0.4.23", "dev", false],
    ["0.x.1", "0.5.0", false],
    ["0.4.1-beta", "0.5.0", false],
  ])("%s older than %s: %s", (a, b, want) => {
    expect(isOlder(a, b)).toBe(want);
  });
});

describe("desktop update", () => {
  it.each<[string, string, Manifest | null, object, { latest: string; kind: string }]>([
    ["x86-64 Mac stays below the successor, taking its newest release", "0.4.23", feed("0.5.2", ["0.5.2", "0.5.0", "0.4.24", "0.4.23"]), macIntel, { latest: "0.4.24", kind: "restart" }],
    ["the newest below the successor whatever the feed's order", "0.4.20", feed("0.5.2", ["0.4.21", "0.5.2", "0.4.24", "0.4.22"]), macIntel, { latest: "0.4.24", kind: "restart" }],
    ["x86-64 Mac with nothing below the successor", "0.4.23", feed("0.5.2", ["0.5.2", "0.5.0"]), macIntel, { latest: "0.4.23", kind: "none" }],
    ["Linux moves to the successor by download", "0.4.23", feed("0.5.2", ["0.5.2", "0.4.24"]), { os: "linux", arch: "x86_64" }, { latest: "0.5.2", kind: "download" }],
    ["Windows likewise", "0.4.23", feed("0.5.0", []), { os: "windows", arch: "aarch64" }, { latest: "0.5.0", kind: "download" }],
    ["Apple silicon restarts into the successor", "0.4.23", feed("0.5.2", []), { os: "macos", arch: "aarch64" }, { latest: "0.5.2", kind: "restart" }],
    ["Linux below the successor restarts", "0.4.23", feed("0.4.24", []), { os: "linux" }, { latest: "0.4.24", kind: "restart" }],
    ["Linux already past the successor restarts", "0.5.0", feed("0.5.2", []), { os: "linux" }, { latest: "0.5.2", kind: "restart" }],
    ["up to date", "0.5.2", feed("0.5.2", []), { os: "linux" }, { latest: "0.5.2", kind: "none" }],
    ["dev build is never behind", "dev", feed("0.5.2", []), { os: "linux" }, { latest: "0.5.2", kind: "none" }],
    ["no feed", "0.4.23", null, { os: "linux" }, { latest: "0.4.23", kind: "none" }],
  ])("%s", (_n, current, manifest, platform, want) => {
    const s = desktopUpdate(current, manifest, platform);
    expect({ latest: s.latest, kind: s.updateKind }).toEqual(want);
    expect(s.updateAvailable).toBe(want.kind !== "none");
    expect(s.isDesktop).toBe(true);
  });

  it("keeps only the releases below the successor for an x86-64 Mac", () => {
    const s = desktopUpdate("0.4.23", feed("0.5.2", ["0.5.2", "0.4.24"]), macIntel);
    expect(s.releases.map((r) => r.version)).toEqual(["0.4.24"]);
  });
});

describe("release feed and notes", () => {
  it("skips incomplete releases and refuses malformed manifests", () => {
    const m = parseManifest({
      latest: "0.4.24",
      releases: [{ version: "0.4.24", notes: "a", date: "2026-01-01", localized: { de: "b", fr: 3 } }, { version: "0.4.23" }, { notes: "x" }, null],
    });
    expect(m).toEqual({ latest: "0.4.24", releases: [{ version: "0.4.24", notes: "a", date: "2026-01-01", localized: { de: "b" } }] });
    expect(parseManifest({ latest: 1, releases: [] })).toBeNull();
    expect(parseManifest({ latest: "1", releases: {} })).toBeNull();
    expect(parseManifest("x")).toBeNull();
  });

  it.each([
    ["de-AT", "Deutsch"],
    ["pt-BR", "Português"],
    ["pt", "notes"],
    ["fr", "notes"],
  ])("notes in %s", (lang, want) => {
    expect(releaseNotes({ version: "1", notes: "notes", localized: { de: "Deutsch", "pt-BR": "Português" } }, lang)).toBe(want);
  });

  it.each<[string | null, string, object]>([
    [null, "0.4.24", { store: "0.4.24", show: null }],
    ["0.4.24", "0.4.24", { store: null, show: null }],
    ["0.4.25", "0.4.24", { store: "0.4.24", show: null }],
    ["0.4.22", "dev", { store: "dev", show: null }],
    ["0.4.22", "0.4.24", { store: null, show: ["0.4.24", "0.4.23"] }],
    ["0.4.23.1", "0.4.24", { store: null, show: ["0.4.24"] }],
  ])("seen %s, running %s", (seen, current, want) => {
    const d = notesAfterUpdate(seen, current, feed("0.4.24", ["0.4.24", "0.4.23", "0.4.22"]).releases);
    expect({ store: d.store, show: d.show?.map((r) => r.version) ?? null }).toEqual(want);
  });

  it("shows every release when none is newer than the stored version", () => {
    const d = notesAfterUpdate("0.4.1", "0.4.24", feed("0.4.24", ["0.4.0"]).releases);
    expect(d.show?.map((r) => r.version)).toEqual(["0.4.0"]);
  });
});
