// The highlighter's language for a file, judged by its name.

const BY_NAME: Record<string, string> = { dockerfile: "dockerfile", makefile: "makefile", "gnumakefile": "makefile", "cmakelists.txt": "cmake" };
const BY_EXT: Record<string, string> = {
  h: "c", hh: "cpp", hpp: "cpp", hxx: "cpp", cc: "cpp", cxx: "cpp", ipp: "cpp",
  mk: "makefile", m: "objective-c", mm: "objective-cpp", mts: "ts", cts: "ts", cjs: "js", pyi: "py",
};
// names the highlighter would misread as a language
const PLAIN = new Set(["txt", "text", "log", "lock", "sum"]);

export function languageOfPath(path: string): string {
  const name = (path.split("/").pop() ?? "").toLowerCase();
  if (BY_NAME[name]) return BY_NAME[name]!;
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return "";
  const ext = name.slice(dot + 1);
  if (PLAIN.has(ext)) return "";
  return BY_EXT[ext] ?? ext;
}
