import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, baseFor } from "./client";
import { classifyAnswer, failureDetail, forgetVersions, versionAtLeast, versionLabel } from "./version";
import { diagnoseSsh } from "./sshDiagnosis";
import { EchoBook, normalizeEchoText } from "./echo";
import { filesRoot, worktreePath, branchSlug } from "./paths";
import { MAX_JSON_UPLOAD, uploadFile, uploadTimeoutMs, uploadUrl, UploadTooLarge } from "./upload";
import { forwardPorts, previewAddress } from "./forwards";
import { changeIntegrations, createWorktree, gitOp, prepareWorktree, workspaceAction } from "./routes";

interface Sent {
  url: string;
  method: string;
  body: unknown;
  contentType: string | undefined;
}

let sent: Sent[];
let answers: ((s: Sent) => [number, unknown])[];

beforeEach(() => {
  sent = [];
  answers = [];
  forgetVersions();
  vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
    const headers = (init?.headers ?? {}) as Record<string, string>;
    const s: Sent = {
      url,
      method: init?.method ?? "GET",
      body: typeof init?.body === "string" ? JSON.parse(init.body) : init?.body,
      contentType: headers["Content-Type"],
    };
    sent.push(s);
    const next = answers.shift();
    if (!next) throw new TypeError("network down");
    const [status, body] = next(s);
    return new Response(body === undefined ? "" : JSON.stringify(body), { status });
  });
});
afterEach(() => vi.unstubAllGlobals());

describe("base paths", () => {
  it.each([
    ["", "/gateway"],
    ["devbox", "/gateway/hosts/devbox"],
    ["me@devbox:2222#24600", "/gateway/hosts/me%40devbox%3A2222%2324600"],
    ["odd host", "/gateway/hosts/odd%20host"],
  ])("%j → %s", (host, want) => {
    expect(baseFor(host)).toBe(want);
  });
});

describe("version classification", () => {
  it.each([
    ["404 is outdated with no version", 404, { error: "not found" }, { state: "outdated" }],
    ["502 takes ssh's line from the parentheses", 502, { error: "ssh bridge to h failed: dial: ssh exited (Permission denied (publickey).)" }, { state: "unreachable", detail: "Permission denied (publickey)." }],
    ["an error not ending in ) is the detail", 502, { error: "gateway unavailable: connection refused" }, { state: "unreachable", detail: "gateway unavailable: connection refused" }],
    ["no JSON error names the status", 500, "boom", { state: "unreachable", detail: "HTTP 500" }],
    ["OK without a version is outdated", 200, { hostname: "h" }, { state: "outdated", hostname: "h" }],
    ["OK with an empty version is outdated", 200, { version: "" }, { state: "outdated" }],
    ["dev is ok", 200, { version: "dev" }, { state: "ok", version: "dev" }],
    ["0.3.1 is ok", 200, { version: "0.3.1" }, { state: "ok", version: "0.3.1" }],
    ["0.3.0 is outdated", 200, { version: "0.3.0" }, { state: "outdated", version: "0.3.0" }],
    ["a missing part counts 0", 200, { version: "1" }, { state: "ok", version: "1" }],
    ["a part that is not a number", 200, { version: "0.x.9" }, { state: "outdated", version: "0.x.9" }],
    ["a leading v is not a number", 200, { version: "v0.4.0" }, { state: "outdated", version: "v0.4.0" }],
    ["a pre-release suffix is not a number", 200, { version: "0.4.0-rc.1" }, { state: "outdated", version: "0.4.0-rc.1" }],
    ["two parts are enough", 200, { version: "0.5" }, { state: "ok", version: "0.5" }],
    ["build metadata is not a number", 200, { version: "0.5.0+build" }, { state: "outdated", version: "0.5.0+build" }],
    ["letters only", 200, { version: "x.y.z" }, { state: "outdated", version: "x.y.z" }],
    ["a fourth part is not looked at", 200, { version: "0.5.0.beta" }, { state: "ok", version: "0.5.0.beta" }],
  ])("%s", (_, status, body, want) => {
    expect(classifyAnswer(status as number, status === 200, body)).toEqual(want);
  });

  it.each([
    ["0.4.21", "0.4.21", true],
    ["0.4.20", "0.4.21", false],
    ["0.10.0", "0.4.21", true],
    ["v0.4.7", "0.4.7", false],
    ["0.4.7-rc.1", "0.4.7", false],
    ["0.4", "0.4.7", false],
    ["dev", "9.9.9", true],
  ])("%s ≥ %s is %s", (v, min, want) => {
    expect(versionAtLeast(v, min)).toBe(want);
  });

  it.each([
    ["0.4.0", "v0.4.0"],
    ["v0.4.0", "v0.4.0"],
    ["V1.0", "V1.0"],
    ["dev", "dev"],
    ["x.y.z", "x.y.z"],
  ])("%s is shown as %s", (v, want) => {
    expect(versionLabel(v)).toBe(want);
  });

  it("failure detail with nested parentheses", () => {
    expect(failureDetail("a (b (c))")).toBe("b (c)");
    expect(failureDetail("no parens)")).toBe("no parens)");
  });
});

describe("ssh diagnosis", () => {
  it.each([
    ["channel 0: open failed: administratively prohibited: open failed", "forwardingBlocked"],
    ["channel 2: open failed: connect failed: Connection refused", "noListener"],
    ["Host key verification failed.", "hostKey"],
    ["WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!", "hostKey"],
    ["Permission denied (publickey).", "auth"],
    ["Received disconnect: Too many authentication failures", "auth"],
    ["ssh: Could not resolve hostname nope: Name or service not known", "unknownHost"],
    ["ssh: connect to host 10.1.1.1 port 22: Connection timed out", "timeout"],
    ["ssh: connect to host h port 22: Connection refused", "sshRefused"],
    ["Connection closed by 10.0.0.2 port 22", "sshRefused"],
    ["something odd", "unknown"],
    ["", "unknown"],
  ])("%j → %s", (detail, want) => {
    expect(diagnoseSsh(detail)).toBe(want);
  });
});

describe("local echo", () => {
  it.each([
    ["<pasted_content>block</pasted_content>\n\nhi", "block hi"],
    ["look [Image #2] here [image #10]", "look here"],
    ["\u201cquoted\u201d \u2018single\u2019", '"quoted" \'single\''],
    ["a \u2013 b \u2014 c\u2026", "a - b - c..."],
    ["  many \n\t spaces  ", "many spaces"],
  ])("normalises %j", (raw, want) => {
    expect(normalizeEchoText(raw)).toBe(want);
  });

  it("an echo is removed when the transcript shows the message, older ones after 15 s", () => {
    const book = new EchoBook();
    book.sent("first", 0);
    book.sent("Second \u2014 one", 10_000);
    book.sent("second - one", 11_000);
    book.arrived("second - one", 20_000);
    expect(book.list().map((e) => e.at)).toEqual([10_000]);
    book.arrived("unrelated", 30_000);
    expect(book.list()).toEqual([]);
  });

  it("no echo when the transcript already showed the text within 15 s", () => {
    const book = new EchoBook();
    book.arrived("done already", 1_000);
    expect(book.sent("done  already", 10_000)).toBeNull();
    expect(book.sent("done already", 20_000)).not.toBeNull();
  });
});

describe("worktree paths", () => {
  it.each([
    ["/home/u/wt/", "app", "feat/New Thing!", "/home/u/wt/app/feat-new-thing"],
    ["~/wt", "app", "--", "~/wt/app/worktree"],
    ["C:\\wt\\", "app", "Fix_Bug", "C:\\wt\\app\\fix-bug"],
    ["/mixed\\name", "app", "x", "/mixed\\name/app/x"],
  ])("%j %j %j", (root, repo, branch, want) => {
    expect(worktreePath(root, repo, branch)).toBe(want);
  });
  it("slug", () => expect(branchSlug("ÄÖ")).toBe("worktree"));
});

describe("Files tab root", () => {
  it.each([
    ["no root", "/home/u/app/src/", null, "/home/u/app/src"],
    ["folder is the root", "/home/u/app", "/home/u/app", "/home/u/app"],
    ["folder below the root", "/home/u/app/src", "/home/u/app", "/home/u/app"],
    ["root spelled through a symlink", "/Users/u/code/app/src", "/private/var/u/code/app", "/Users/u/code/app"],
    ["longest match wins", "/a/app/x/app/src", "/r/x/app", "/a/app/x/app"],
    ["tie takes the earlier position", "/a/app/b/app/c", "/r/app", "/a/app"],
    ["no match uses the folder", "/home/u/other", "/srv/app", "/home/u/other"],
  ])("%s", (_, cwd, root, want) => {
    expect(filesRoot(cwd, root)).toBe(want);
  });
});

describe("uploads", () => {
  const file = (size: number, name = "shot 1.png") => ({ name, size, bytes: async () => new Uint8Array(Math.min(size, 4)) });

  it("at 0.4.6 a file over the JSON cap is refused before any request", async () => {
    await expect(uploadFile("devbox", file(MAX_JSON_UPLOAD + 1), "0.4.6")).rejects.toBeInstanceOf(UploadTooLarge);
    expect(sent).toEqual([]);
  });

  it("at 0.4.6 a file at the cap goes as JSON", async () => {
    answers.push(() => [200, { ok: true, path: "/tmp/a" }]);
    await expect(uploadFile("devbox", file(MAX_JSON_UPLOAD), "0.4.6")).resolves.toBe("/tmp/a");
    expect(sent[0]).toMatchObject({ url: "/gateway/hosts/devbox/v1/upload?name=shot%201.png", contentType: "application/json" });
    expect(sent[0]!.body).toMatchObject({ name: "shot 1.png", data: "AAAAAA==" });
  });

  it("at 0.4.7 the same large file goes raw", async () => {
    answers.push(() => [200, { ok: true, path: "/tmp/b" }]);
    await uploadFile("", file(MAX_JSON_UPLOAD + 1), "0.4.7");
    expect(sent[0]!.contentType).toBe("application/octet-stream");
    expect(sent[0]!.body).toBeInstanceOf(Uint8Array);
  });

  it("an unknown version is asked once and treated as old", async () => {
    answers.push(() => [404, { error: "not found" }], () => [200, { ok: true, path: "/p" }]);
    await uploadFile("h", file(10));
    expect(sent.map((s) => s.url)).toEqual(["/gateway/hosts/h/v1/version", "/gateway/hosts/h/v1/upload?name=shot%201.png"]);
    expect(sent[1]!.contentType).toBe("application/json");
  });

  it("the answer must carry ok and a path", async () => {
    answers.push(() => [200, { ok: true }]);
    await expect(uploadFile("h", file(1), "0.5.0")).rejects.toBeInstanceOf(ApiError);
  });

  it("time-out grows with size; names are URI-encoded", () => {
    expect(uploadTimeoutMs(1_000_000)).toBe(70_000);
    expect(uploadUrl("", "a&b?.txt")).toBe("/gateway/v1/upload?name=a%26b%3F.txt");
  });
});

describe("forwards", () => {
  it("this machine never forwards", async () => {
    await expect(forwardPorts("", [3000])).rejects.toThrow();
    await expect(previewAddress("", 5173)).resolves.toBe("http://localhost:5173");
    expect(sent).toEqual([]);
  });

  it("a remote preview forwards its ports first", async () => {
    answers.push(() => [200, { ok: true }]);
    await expect(previewAddress("devbox", 3000, [3001])).resolves.toBe("http://localhost:3000");
    expect(sent[0]).toMatchObject({ url: "/gateway/v1/hosts/forward", body: { host: "devbox", ports: [3000, 3001] } });
  });
});

describe("a 404 from a daemon too old for the route", () => {
  it.each([
    ["git", () => gitOp("", "/repo", "pull")],
    ["worktree prepare", () => prepareWorktree("h", "herdr", "w1")],
    ["worktree create", () => createWorktree("h", "", "w1", "feat/x", "/r/feat-x")],
    ["integrations install", () => changeIntegrations("", "install", ["claude"])],
    ["integrations uninstall", () => changeIntegrations("", "uninstall")],
  ])("%s reads as too old", async (_name, run) => {
    answers.push(() => [404, { error: "not found" }]);
    const err = await run().catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ kind: "tooOld", status: 404 });
  });

  it("a 404 on a route every daemon has stays the daemon's own answer", async () => {
    answers.push(() => [404, { error: "no such pane" }]);
    await expect(workspaceAction("", "", "close", { paneId: "p9" })).rejects.toMatchObject({ kind: "status", status: 404, detail: "no such pane" });
  });
});
