import { beforeEach, describe, expect, it } from "vitest";
import { initialFocus, nextInTrap, restoreFocus, tabbables, trapTab } from "./focusTrap";

let root: HTMLElement;
beforeEach(() => {
  document.body.innerHTML = `
    <button id="outside">outside</button>
    <div id="dialog">
      <button id="a">a</button>
      <button id="off" disabled>off</button>
      <input id="b" />
      <input type="hidden" />
      <span tabindex="-1" id="skip">skip</span>
      <div inert><button id="inert">inert</button></div>
      <a id="nolink">no href</a>
      <a id="c" href="#x">c</a>
    </div>`;
  root = document.getElementById("dialog")!;
});

const id = (el: Element | null) => el?.id ?? null;

describe("focus trap", () => {
  it("reaches only what Tab can reach", () => {
    expect(tabbables(root).map(id)).toEqual(["a", "b", "c"]);
  });

  it.each([
    ["a", false, "b"],
    ["c", false, "a"],
    ["a", true, "c"],
    ["b", true, "a"],
    ["outside", false, "a"],
    ["outside", true, "c"],
  ])("from %s (backward %s) to %s", (from, backward, to) => {
    expect(id(nextInTrap(root, document.getElementById(from), backward))).toBe(to);
  });

  it("Tab on the last element wraps to the first and is not left to the browser", () => {
    document.getElementById("c")!.focus();
    let prevented = false;
    expect(trapTab(root, { key: "Tab", shiftKey: false, preventDefault: () => (prevented = true) })).toBe(true);
    expect(prevented).toBe(true);
    expect(id(document.activeElement)).toBe("a");
    expect(trapTab(root, { key: "Enter", shiftKey: false, preventDefault: () => undefined })).toBe(false);
  });

  it("an empty container traps nothing", () => {
    const empty = document.createElement("div");
    expect(nextInTrap(empty, null, false)).toBeNull();
    expect(initialFocus(empty)).toBeNull();
  });

  it("opens on the autofocus element", () => {
    document.getElementById("b")!.setAttribute("data-autofocus", "");
    expect(id(initialFocus(root))).toBe("b");
  });

  it("gives focus back, or to the fallback when the old element is gone", () => {
    const outside = document.getElementById("outside")!;
    document.getElementById("a")!.focus();
    restoreFocus(outside);
    expect(id(document.activeElement)).toBe("outside");
    const gone = document.getElementById("c")!;
    gone.remove();
    restoreFocus(gone, () => document.getElementById("b"));
    expect(id(document.activeElement)).toBe("b");
  });
});
