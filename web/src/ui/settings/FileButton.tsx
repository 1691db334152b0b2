// A button that opens the file chooser and hands over the one file picked.
import { useRef, type ReactNode } from "react";
import { IconPlus } from "../icons";

export function FileButton(props: { accept: string; testId: string; disabled?: boolean; onFile: (f: File) => void; children: ReactNode }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" className="btn btn-sm" disabled={props.disabled} onClick={() => input.current?.click()}>
        <IconPlus size={12} /> {props.children}
      </button>
      <input
        ref={input}
        type="file"
        accept={props.accept}
        hidden
        data-testid={props.testId}
        onChange={(e) => {
          const f = e.target.files?.[0];
          // the same file can be picked again after a failure
          e.target.value = "";
          if (f) props.onFile(f);
        }}
      />
    </>
  );
}
