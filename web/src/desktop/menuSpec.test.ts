import { afterEach, describe, expect, it } from "vitest";
import { buildMenuSpec, createMenuSender, LABEL_KEYS, menuTabTitle, type MenuSpec } from "./menuSpec";
import { DEFAULT_CHORDS } from "./chords";
import { shellBridge } from "../platform/bridge";
import { installFakeShell, settle, type FakeShell } from "./testBridge";

const tr = (lang: string) => (key: string) => `${lang}:${key}`;
const ids = (spec: MenuSpec, section: string) => spec.sections.find((s) => s.id === section)?.items.map((i) => i?.id ?? null);

describe("menu description", () => {
  it("holds the labels, the settings entry and the view and go sections in order", () => {
    const spec = buildMenuSpec({ t: tr("en"), chords: DEFAULT_CHORDS, tabTitles: null });
    expect(Object.keys(spec.labels)).toEqual([...LABEL_KEYS]);
    expect(spec.labels.fullScreen).toBe("en:menu.labels.fullScreen");
    expect(spec.settings).toEqual({ id: "settings", label: "en:menu.items.settings", accelerator: "CmdOrCtrl+," });
    expect(spec.sections.map((s) => [s.id, s.title])).toEqual([
      ["view", "en:menu.sections.view"],
      ["go", "en:menu.sections.go"],
    ]);
    expect(ids(spec, "view")).toEqual([
      "toggleSidebar", "toggleSidebarMode", "collapseTree", "expandTree", null,
      "toggleRail", "railWeb", "railFiles", "railDiff", "railTerm", null,
      "toggleView", "togglePreview", "maximize", null,
      "fontBigger", "fontSmaller", "fontReset",
    ]);
    expect(spec.sections[0].items[0]).toEqual({ id: "toggleSidebar", label: "en:menu.items.toggleSidebar", accelerator: "CmdOrCtrl+Alt+b" });
    expect(spec.sections[0].items.slice(-3).map((i) => i?.accelerator)).toEqual(["CmdOrCtrl+=", "CmdOrCtrl+-", "CmdOrCtrl+0"]);
    expect(ids(spec, "go")).toEqual(["jump", "focusInput"]);
  });

  it("where a terminal keeps Control+letter, shows the Control+Shift form that works", () => {
    const spec = buildMenuSpec({ t: tr("en"), chords: DEFAULT_CHORDS, tabTitles: [], shifted: true });
    const acc = (id: string) => spec.sections.flatMap((s) => s.items).find((i) => i?.id === id)?.accelerator;
    expect([acc("jump"), acc("toggleRail"), acc("focusInput"), acc("toggleSidebarMode"), acc("toggleView")]).toEqual([
      "CmdOrCtrl+Shift+k", "CmdOrCtrl+Shift+b", "CmdOrCtrl+Shift+i", "CmdOrCtrl+Shift+e", "CmdOrCtrl+Shift+j",
    ]);
    // chords that are no control character stay as they are
    expect([acc("toggleSidebar"), acc("togglePreview"), acc("maximize"), spec.settings.accelerator]).toEqual([
      "CmdOrCtrl+Alt+b", "CmdOrCtrl+Shift+p", "CmdOrCtrl+Shift+Enter", "CmdOrCtrl+,",
    ]);
    expect([acc("newTab"), acc("closeTab")]).toEqual(["CmdOrCtrl+Shift+t", "CmdOrCtrl+Shift+w"]);
  });

  it("follows overrides; a chord without the modifier has no accelerator", () => {
    const chords = { ...DEFAULT_CHORDS, jump: { mod: false, alt: true, shift: false, key: "g" } };
    const jump = buildMenuSpec({ t: tr("en"), chords, tabTitles: null }).sections[1].items[0];
    expect(jump).toEqual({ id: "jump", label: "en:menu.items.jump" });
    expect(JSON.stringify(jump)).not.toContain("accelerator");
  });

  it("lists host tabs: back and forward, new and close, at most nine tabs", () => {
    const titles = Array.from({ length: 10 }, (_, i) => `host${i + 1} · tmux`);
    const spec = buildMenuSpec({ t: tr("en"), chords: DEFAULT_CHORDS, tabTitles: titles });
    expect(ids(spec, "go")).toEqual(["jump", "focusInput", null, "back", "forward"]);
    const tabs = spec.sections[2];
    expect(tabs.id).toBe("tabs");
    expect(tabs.items.map((i) => i?.id ?? null)).toEqual(["newTab", "closeTab", null, "tab1", "tab2", "tab3", "tab4", "tab5", "tab6", "tab7", "tab8", "tab9"]);
    expect(tabs.items[11]).toEqual({ id: "tab9", label: "host9 · tmux", accelerator: "CmdOrCtrl+9" });
    expect(tabs.items[0]?.accelerator).toBe("CmdOrCtrl+t");
    const empty = buildMenuSpec({ t: tr("en"), chords: DEFAULT_CHORDS, tabTitles: [] });
    expect(ids(empty, "tabs")).toEqual(["newTab", "closeTab"]);
  });

  it.each<[string, string]>([
    ["a".repeat(60), "a".repeat(60)],
    ["a".repeat(61), "a".repeat(59) + "…"],
    ["界".repeat(61), "界".repeat(59) + "…"],
    ["😀".repeat(60), "😀".repeat(60)],
  ])("tab title %s", (title, want) => {
    expect(menuTabTitle(title)).toBe(want);
  });
});

describe("menu sender", () => {
  let shell: FakeShell | null = null;
  afterEach(() => shell?.remove());
  const spec = (lang: string) => buildMenuSpec({ t: tr(lang), chords: DEFAULT_CHORDS, tabTitles: null });

  it("sends a language change once and an unchanged description never", async () => {
    shell = installFakeShell();
    const sender = createMenuSender(shellBridge);
    sender.send(spec("en"));
    sender.send(spec("en"));
    await settle();
    sender.send(spec("de"));
    sender.send(spec("de"));
    await settle();
    expect(shell.calls.map((c) => [c.command, (c.args.spec as MenuSpec).labels.quit])).toEqual([
      ["set_app_menu", "en:menu.labels.quit"],
      ["set_app_menu", "de:menu.labels.quit"],
    ]);
  });

  it("sends again after a refused description", async () => {
    shell = installFakeShell();
    shell.fail = true;
    const sender = createMenuSender(shellBridge);
    sender.send(spec("en"));
    await settle();
    shell.fail = false;
    sender.send(spec("en"));
    await settle();
    sender.send(spec("en"));
    await settle();
    expect(shell.calls).toHaveLength(2);
  });

  it("sends nothing without the shell and sends once it appears", async () => {
    const sender = createMenuSender(shellBridge);
    sender.send(spec("en"));
    shell = installFakeShell({}, false);
    sender.send(spec("en"));
    shell.remove();
    shell = installFakeShell();
    sender.send(spec("en"));
    await settle();
    expect(shell.calls).toHaveLength(1);
  });
});
