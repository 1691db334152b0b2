import { describe, expect, it } from "vitest";
import { headerTitle } from "./headerTitle";

const node = { title: "vim main.go", label: "editor" };

describe("session header title", () => {
  it.each<[string, string | undefined, string | undefined, { title: string; label: string } | undefined, string]>([
    ["the user's name wins over everything", "release work", "Fixing the relay", node, "release work"],
    ["without a user name the agent's own title", undefined, "Fixing the relay", node, "Fixing the relay"],
    ["an empty user name does not hide the agent's title", "", "Fixing the relay", node, "Fixing the relay"],
    ["without either, the node's title", undefined, undefined, node, "vim main.go"],
    ["a blank agent title falls through to the node", undefined, "  ", node, "vim main.go"],
    ["a node without a title shows its label", undefined, undefined, { title: "", label: "editor" }, "editor"],
    ["nothing known gives nothing, for the caller's placeholder", undefined, undefined, undefined, ""],
  ])("%s", (_, user, agent, n, want) => {
    expect(headerTitle(user, agent, n)).toBe(want);
  });
});
