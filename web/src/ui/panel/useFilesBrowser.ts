// The Files tab's state: where it opened, the diff service that lists the
// folders, the folder shown and its entries, reloaded when the service says
// the working tree changed.
import { useCallback, useEffect, useRef, useState } from "react";
import { listFolder, openingFolder, type FileEntry } from "../../api/files";
import { startDiff } from "../../api/routes";
import { DiffEvents, quietAfter } from "../../diff/diffEvents";
import { diffRoutes } from "../../api/diffRoutes";

export interface FilesBrowser {
  /** The folder the tab opened at (absolute, on the host); null while it is looked up. */
  root: string | null;
  /** The shown folder, relative to root ("" is root). */
  rel: string;
  entries: FileEntry[] | null;
  loading: boolean;
  error: unknown;
  go(rel: string): void;
  reload(): void;
}

export function useFilesBrowser(host: string, cwd: string | undefined): FilesBrowser {
  const [root, setRoot] = useState<string | null>(null);
  const [service, setService] = useState<string | null>(null);
  const [rel, setRel] = useState("");
  const [entries, setEntries] = useState<FileEntry[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [tick, setTick] = useState(0);
  const [attempt, setAttempt] = useState(0);
  const reload = useCallback(() => setTick((n) => n + 1), []);

  useEffect(() => {
    setRoot(null);
    setService(null);
    setRel("");
    setEntries(null);
    setError(null);
    if (!cwd) return;
    let live = true;
    setLoading(true);
    void (async () => {
      try {
        const folder = await openingFolder(host, cwd);
        if (!live) return;
        setRoot(folder);
        const started = await startDiff(host, folder);
        if (live) setService(started.url);
      } catch (e) {
        if (!live) return;
        setError(e);
        setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [host, cwd, attempt]);

  // a listing that arrives after the user moved on is dropped
  const shown = useRef({ service, rel });
  shown.current = { service, rel };
  useEffect(() => {
    if (!service) return;
    let live = true;
    setLoading(true);
    listFolder(service, rel).then(
      (list) => {
        if (!live) return;
        setEntries(list);
        setError(null);
        setLoading(false);
      },
      (e) => {
        if (!live) return;
        setError(e);
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [service, rel, tick]);

  useEffect(() => {
    if (!service) return;
    const events = new DiffEvents(diffRoutes(service).events(), quietAfter(reload));
    events.start();
    return () => events.stop();
  }, [service, reload]);

  const go = useCallback((next: string) => {
    setEntries((e) => (shown.current.rel === next ? e : null));
    setRel(next);
  }, []);

  return {
    root,
    rel,
    entries,
    loading,
    error,
    go,
    // before the service is known a reload starts over
    reload: useCallback(() => (service ? reload() : setAttempt((n) => n + 1)), [service, reload]),
  };
}
