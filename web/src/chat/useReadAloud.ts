// The page's read-aloud queue, for views.
import { useSyncExternalStore } from "react";
import { i18next } from "../i18n";
import { currentEngine, ReadAloudQueue, readAloudUsable, type QueueState } from "./readAloud";

export const pageReadAloud = new ReadAloudQueue(currentEngine, () => i18next.t("chatView.codeOmitted"));

let snapshot: QueueState = pageReadAloud.state();
pageReadAloud.subscribe((s) => (snapshot = s));

export function useReadAloud(): QueueState & { usable: boolean } {
  const s = useSyncExternalStore(
    (fn) => pageReadAloud.subscribe(fn),
    () => snapshot,
  );
  return { ...s, usable: readAloudUsable() };
}
