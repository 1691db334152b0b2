// The page inside the desktop shell, in Chromium, with the shell's globals faked
// by an init script: settings mirrored, the menu bar described, menu choices run.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BASE, noteChanges, openBrowser, resetStandIn, seedStorage, web, type Browser } from "./harness";

let b: Browser;
beforeEach(async () => {
  await resetStandIn();
  b = await openBrowser();
  await b.context.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>;
    const calls: { command: string; args: unknown }[] = [];
    w.__shellCalls = calls;
    w.__ZORVI_DESKTOP__ = { version: "0.4.23", os: "linux", arch: "x86_64", glass: true };
    w.__ZORVI__ = {
      core: {
        invoke: (command: string, args: unknown) => {
          calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
          return Promise.resolve(null);
        },
      },
    };
  });
});
afterEach(async () => {
  await b.close();
});

type Call = { command: string; args: Record<string, unknown> };
const calls = () => b.page.evaluate(() => (window as unknown as { __shellCalls: Call[] }).__shellCalls) as Promise<Call[]>;
const menuCalls = async () => (await calls()).filter((c) => c.command === "set_app_menu");
const menuAction = (detail: string) => b.page.evaluate((d) => window.dispatchEvent(new CustomEvent("zorvi:menu-action", { detail: d })), detail);
const selected = (id: string) => b.page.locator(`[data-tab-id="${id}"] [aria-selected="true"]`).count();

describe("in the desktop shell", () => {
  it("mirrors settings, describes the menu bar and runs menu choices", async () => {
    await web({ hosts: { h2: { version: "0.5.0" } } });
    const tabs = [{ id: "|", host: "", mux: "" }, { id: "h2|", host: "h2", mux: "" }];
    await seedStorage(b.page, { "zorvi.hostTabs": JSON.stringify({ tabs, activeId: "|" }) });
    await b.page.goto(BASE + "/session/main?view=term");
    await expect.poll(async () => (await menuCalls()).length).toBeGreaterThan(0);

    const spec = (await menuCalls()).at(-1)!.args.spec as { sections: { id: string; items: ({ id: string } | null)[] }[] };
    expect(spec.sections.map((s) => s.id)).toEqual(["view", "go", "tabs"]);
    expect(spec.sections[2].items.filter((i) => i && /^tab\d$/.test(i.id)).map((i) => i!.id)).toEqual(["tab1", "tab2"]);

    // the page's own writes reach the shell; the launch key and foreign keys never do
    await b.page.evaluate(() => {
      localStorage.setItem("zorvi.e2e.probe", "light");
      localStorage.removeItem("zorvi.e2e.probe");
      localStorage.setItem("zorvi.desktop.launch", "nonce");
      localStorage.setItem("other", "x");
    });
    const persisted = (await calls()).filter((c) => c.command === "persist_setting").map((c) => c.args);
    // the page writes settings of its own meanwhile: look at the probe key alone
    expect(persisted.filter((a) => a.key === "zorvi.e2e.probe")).toEqual([
      { key: "zorvi.e2e.probe", value: "light" },
      { key: "zorvi.e2e.probe", value: null },
    ]);
    expect(persisted.some((a) => a.key === "zorvi.desktop.launch" || a.key === "other")).toBe(false);

    const rail = () => b.page.locator(".session").getAttribute("data-rail");
    const before = await rail();
    await menuAction("toggleRail");
    await expect.poll(rail).not.toBe(before);

    // a third tab while two exist, or an unknown id, does nothing; nothing changed is not sent again
    expect(await selected("|")).toBe(1);
    const tabChanges = await noteChanges(b.page, '[data-tab-id]:has([aria-selected="true"])', "data-tab-id");
    const sent = (await menuCalls()).length;
    await menuAction("tab3");
    await menuAction("nothing");
    // a choice that does something: once it shows, the two before it were handled
    await menuAction("tab2");
    await expect.poll(() => selected("h2|")).toBe(1);
    expect(await tabChanges()).toEqual(["h2|"]);
    const specs = (await menuCalls()).map((c) => JSON.stringify(c.args.spec));
    expect(specs.filter((spec, i) => i > 0 && spec === specs[i - 1])).toEqual([]);
    const tabItems = (spec: string) => (JSON.parse(spec) as { sections: { id: string; items: ({ id: string } | null)[] }[] }).sections.find((s) => s.id === "tabs")?.items.filter((i) => i && /^tab\d$/.test(i.id)).map((i) => i!.id);
    expect(specs.slice(sent).map(tabItems).filter((ids) => ids?.join() !== "tab1,tab2")).toEqual([]);
  });

  it("describes the menu bar on the connect page too, without host tabs", async () => {
    await seedStorage(b.page, {});
    await b.page.goto(BASE + "/");
    await expect.poll(async () => (await menuCalls()).length).toBeGreaterThan(0);
    const spec = (await menuCalls()).at(-1)!.args.spec as { sections: { id: string; items: ({ id: string } | null)[] }[] };
    expect(spec.sections.map((s) => s.id)).toEqual(["view", "go"]);
    expect(spec.sections[1].items.map((i) => i?.id ?? null)).toEqual(["jump", "focusInput"]);
  });
});
