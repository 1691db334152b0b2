import { expect, it } from "vitest";
import { languageOfPath } from "./codeLanguage";

it.each([
  ["src/relay.ts", "ts"],
  ["include/zorvi/relay.h", "c"],
  ["bridge/pty.cc", "cpp"],
  ["Dockerfile", "dockerfile"],
  ["sub/CMakeLists.txt", "cmake"],
  ["notes.txt", ""],
  [".bashrc", ""],
  ["README", ""],
  ["a.dir/file", ""],
])("%s is %s", (path, lang) => expect(languageOfPath(path)).toBe(lang));
