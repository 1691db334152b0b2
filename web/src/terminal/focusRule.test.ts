import { afterEach, describe, expect, it } from "vitest";
import { terminalMayTakeFocus } from "./focusRule";

afterEach(() => {
  document.body.innerHTML = "";
});

describe("a terminal that has just opened takes the focus", () => {
  it.each([
    ["nothing is focused", `<main></main>`, null, true],
    ["a tree row is focused (opening a row moves on to its terminal)", `<button id="f">task 3</button>`, "f", true],
    ["a checkbox is focused", `<input id="f" type="checkbox">`, "f", true],
    ["the terminal's own input is focused", `<div class="xterm"><textarea id="f"></textarea></div>`, "f", true],
    ["the reader types in the filter", `<input id="f" aria-label="Filter workspaces">`, "f", false],
    ["the reader types in a search field", `<input id="f" type="search">`, "f", false],
    ["the reader writes in the composer", `<textarea id="f"></textarea>`, "f", false],
    ["the reader picks from a select", `<select id="f"><option>a</option></select>`, "f", false],
    ["the reader edits rich text", `<div id="f" contenteditable="true" tabindex="0"></div>`, "f", false],
    ["a dialog is open", `<div role="dialog"><button id="f">OK</button></div>`, "f", false],
    ["a modal is open though nothing in it is focused", `<div aria-modal="true"></div>`, null, false],
  ])("%s", (_, html, focusId, expected) => {
    document.body.innerHTML = html;
    if (focusId) (document.getElementById(focusId) as HTMLElement).focus();
    if (focusId) expect(document.activeElement?.id).toBe(focusId);
    expect(terminalMayTakeFocus()).toBe(expected);
  });
});
