// How a file's text splits into the numbered lines of a code view.

/** The lines of a text; a final line break ends the last line rather than starting an empty one. */
export function codeLines(text: string): string[] {
  const lines = text.split(/\r?\n/);
  if (lines.length > 1 && lines.at(-1) === "") lines.pop();
  return lines;
}

/** The gutter's text: "1" to the number of lines, one per line. */
export function lineNumbers(count: number): string {
  return Array.from({ length: count }, (_, i) => i + 1).join("\n");
}
