import { describe, expect, it, vi } from "vitest";
import { MENU_ACTION_EVENT, onMenuChoice, parseMenuChoice } from "./menuActions";

describe("menu choices", () => {
  it.each<[unknown, object | null]>([
    ["jump", { kind: "action", action: "jump" }],
    ["settings", { kind: "action", action: "settings" }],
    ["fontBigger", { kind: "font", step: "bigger" }],
    ["fontReset", { kind: "font", step: "reset" }],
    ["newTab", { kind: "tab", op: "new" }],
    ["forward", { kind: "tab", op: "forward" }],
    ["tab1", { kind: "selectTab", index: 0 }],
    ["tab9", { kind: "selectTab", index: 8 }],
    ["tab0", null],
    ["tab10", null],
    ["toString", null],
    ["copy", null],
    ["", null],
    [7, null],
  ])("%j → %j", (detail, want) => {
    expect(parseMenuChoice(detail)).toEqual(want);
  });

  it("reaches the handler from the window event until unsubscribed", () => {
    const seen = vi.fn();
    const off = onMenuChoice(seen);
    window.dispatchEvent(new CustomEvent(MENU_ACTION_EVENT, { detail: "toggleRail" }));
    window.dispatchEvent(new CustomEvent(MENU_ACTION_EVENT, { detail: "nothing" }));
    off();
    window.dispatchEvent(new CustomEvent(MENU_ACTION_EVENT, { detail: "toggleRail" }));
    expect(seen.mock.calls).toEqual([[{ kind: "action", action: "toggleRail" }]]);
  });
});
