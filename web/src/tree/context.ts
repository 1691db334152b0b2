// The event stream's `context` member: copy mode of the focused pane per multiplexer.

export interface CopyMode {
  on: boolean;
  position: number;
}

export function copyModeOf(context: unknown, mux: "tmux" | "herdr"): CopyMode | undefined {
  if (typeof context !== "object" || context === null) return undefined;
  const c = (context as Record<string, unknown>)[mux];
  if (typeof c !== "object" || c === null) return undefined;
  const { copyMode, scrollPosition } = c as { copyMode?: unknown; scrollPosition?: unknown };
  return { on: copyMode === true, position: typeof scrollPosition === "number" && scrollPosition > 0 ? scrollPosition : 0 };
}
