// The name the session header shows for a node.
import type { Pane } from "../tree/tree";

/** The user's own name for the node, else what the agent calls its work, else the node's title or label. */
export function headerTitle(userName: string | undefined, agentTitle: string | undefined, node: Pick<Pane, "title" | "label"> | undefined): string {
  return [userName, agentTitle, node?.title, node?.label].map((t) => t?.trim() ?? "").find((t) => t !== "") ?? "";
}
