// A remark step that keeps raw HTML from agent output as visible text:
// nothing of it becomes markup, and nothing the agent wrote disappears.
interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

function walk(n: MdNode): void {
  if (n.type === "html") n.type = "text";
  n.children?.forEach(walk);
}

export function remarkHtmlAsText() {
  return (tree: MdNode) => walk(tree);
}
