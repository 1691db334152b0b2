// The shown tree with the pane lists the daemon left out, as far as they
// were asked for (PaneFill.want).
import { useMemo, useReducer } from "react";
import { fetchPanes } from "../../api/routes";
import { PaneFill } from "../../hosts/paneFill";
import type { WorkspaceTree } from "../../tree/tree";

export function usePaneFill(host: string, mux: string, tree: WorkspaceTree | null): [WorkspaceTree | null, PaneFill] {
  const [, answered] = useReducer((n: number) => n + 1, 0);
  const fill = useMemo(() => new PaneFill((g, c) => fetchPanes(host, mux, g, c), answered), [host, mux]);
  // setting the same tree again changes nothing, and the view stays one object until it changes
  fill.setTree(tree);
  return [fill.view(), fill];
}
