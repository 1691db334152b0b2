import { describe, expect, it } from "vitest";
import { pickLanguage } from "./language";

describe("page language", () => {
  it.each([
    ["", ["de-AT", "en"], "de"],
    ["fr", ["de-AT"], "fr"],
    ["xx", ["pt-BR", "sv-SE"], "sv"],
    ["", ["zh-TW"], "zh-Hant"],
    ["", ["zh-HK"], "zh-Hant"],
    ["", ["zh-Hant-CN"], "zh-Hant"],
    ["", ["zh-CN"], "zh-Hans"],
    ["", ["zh"], "zh-Hans"],
    ["", ["pt-BR"], "en"],
    ["", [], "en"],
  ])("choice %j, browser %j → %s", (choice, browser, want) => {
    expect(pickLanguage(choice, browser)).toBe(want);
  });
});
