// Accessibility rules (axe-core) run in the page: the violations, named so a
// failure says which rule and which elements.
import { createRequire } from "node:module";
import type { Page } from "playwright-core";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

interface AxeResult {
  violations: Array<{ id: string; impact: string | null; nodes: Array<{ target: unknown[] }> }>;
}

export async function axeViolations(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: axePath });
  const result = await page.evaluate(() => (window as unknown as { axe: { run: (ctx: Document, opts: object) => Promise<AxeResult> } }).axe.run(document, { resultTypes: ["violations"] }));
  return result.violations.map((v) => `${v.impact ?? ""} ${v.id}: ${v.nodes.map((n) => JSON.stringify(n.target)).join(", ")}`);
}
