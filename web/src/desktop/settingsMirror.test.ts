import { afterEach, describe, expect, it } from "vitest";
import { installSettingsMirror } from "./settingsMirror";
import { installFakeShell, settle, type FakeShell } from "./testBridge";

class FakeStorage {
  data = new Map<string, string>();
  setItem(key: string, value: string) {
    if (value === "throw") throw new Error("quota");
    this.data.set(key, String(value));
  }
  removeItem(key: string) {
    this.data.delete(key);
  }
}

let shell: FakeShell | null = null;
afterEach(() => shell?.remove());

function setup() {
  class S extends FakeStorage {}
  const local = new S();
  const session = new S();
  installSettingsMirror(S.prototype, () => local);
  installSettingsMirror(S.prototype, () => local); // a second install changes nothing
  return { local, session };
}

describe("settings mirror", () => {
  it.each<[string, (s: FakeStorage) => void, { key: string; value: string | null }[]]>([
    ["writing a setting sends exactly one persist_setting", (s) => s.setItem("zorvi.theme", "dark"), [{ key: "zorvi.theme", value: "dark" }]],
    ["removing a setting sends null", (s) => s.removeItem("zorvi.theme"), [{ key: "zorvi.theme", value: null }]],
    ["the launch key sends nothing", (s) => s.setItem("zorvi.desktop.launch", "n"), []],
    ["removing the launch key sends nothing", (s) => s.removeItem("zorvi.desktop.launch"), []],
    ["a key without the prefix sends nothing", (s) => s.setItem("zorvitheme", "x"), []],
    ["the bare prefix is a setting", (s) => s.setItem("zorvi.", "x"), [{ key: "zorvi.", value: "x" }]],
    ["a failed write sends nothing", (s) => expect(() => s.setItem("zorvi.theme", "throw")).toThrow("quota"), []],
  ])("%s", async (_n, act, want) => {
    shell = installFakeShell();
    const { local } = setup();
    act(local);
    await settle();
    expect(shell.calls).toEqual(want.map((args) => ({ command: "persist_setting", args })));
  });

  it("does not wait for the shell and loses nothing when it refuses", async () => {
    shell = installFakeShell();
    shell.fail = true;
    const { local } = setup();
    local.setItem("zorvi.theme", "dark");
    expect(local.data.get("zorvi.theme")).toBe("dark");
    await settle();
    expect(shell.calls).toHaveLength(1);
  });

  it("mirrors only the window's storage and only inside the shell, looked up at each write", async () => {
    const { local, session } = setup();
    local.setItem("zorvi.theme", "a"); // plain browser: nothing to call
    shell = installFakeShell({}, false);
    local.setItem("zorvi.theme", "b"); // global without bridge
    shell.remove();
    shell = installFakeShell();
    session.setItem("zorvi.theme", "c");
    local.setItem("zorvi.sound", "on");
    await settle();
    expect(shell.calls).toEqual([{ command: "persist_setting", args: { key: "zorvi.sound", value: "on" } }]);
    expect(local.data.get("zorvi.theme")).toBe("b");
  });
});
