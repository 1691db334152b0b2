// A whole file's text with line numbers, highlighted like the diff rows once
// the highlighter has loaded (plain text until then, or for unknown languages).
import { useEffect, useMemo, useState, type CSSProperties } from "react";
import { highlightLines, type Token } from "../../chat/highlight";
import { languageOfPath } from "../../diff/codeLanguage";
import { codeLines, lineNumbers } from "../../diff/codeLines";
import "../../styles/diff.css";

function useTokens(code: string, lang: string): Token[][] | null {
  const [tokens, setTokens] = useState<{ code: string; lines: Token[][] } | null>(null);
  useEffect(() => {
    let live = true;
    if (lang) void highlightLines(code, lang).then((lines) => live && lines && setTokens({ code, lines }));
    return () => {
      live = false;
    };
  }, [code, lang]);
  return tokens && tokens.code === code ? tokens.lines : null;
}

export function CodeView({ text, path, label }: { text: string; path: string; label: string }) {
  const lines = useMemo(() => codeLines(text), [text]);
  const code = useMemo(() => lines.join("\n"), [lines]);
  const tokens = useTokens(code, languageOfPath(path));
  return (
    <div className="code-view" role="region" aria-label={label} data-highlighted={tokens ? "true" : "false"}>
      <pre className="code-gutter" aria-hidden="true">
        {lineNumbers(lines.length)}
      </pre>
      <pre className="code-lines">
        <code>
          {tokens
            ? tokens.map((line, i) => (
                <span key={i} className="code-row">
                  {line.map((t, j) => (
                    <span key={j} style={{ "--tok-light": t.light, "--tok-dark": t.dark } as CSSProperties}>
                      {t.content}
                    </span>
                  ))}
                  {i < tokens.length - 1 ? "\n" : null}
                </span>
              ))
            : code}
        </code>
      </pre>
    </div>
  );
}
