// The diff service of a folder for a view: started on first use, its working
// tree and history loaded, and loaded again whenever the service says so.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ApiError } from "../../api/client";
import { DiffEvents, quietAfter } from "../../diff/diffEvents";
import { loadHistory, loadWorkingTree, openDiffService, type Commit, type DiffService, type WorkingTree } from "../../diff/diffService";
import { diffRoutes } from "../../api/diffRoutes";

export function useErrorText(): (e: unknown) => string {
  const { t } = useTranslation();
  return (e) => {
    if (e instanceof ApiError && e.kind === "unreachable") return t("errors.unreachable");
    if (e instanceof ApiError) return e.detail || t("errors.status", { status: e.status });
    return t("errors.unreachable");
  };
}

export interface DiffData {
  service: DiffService | null;
  tree: WorkingTree | null;
  history: Commit[];
  error: string;
  loading: boolean;
  /** Counts the reloads the service asked for, so open views can follow. */
  generation: number;
  reload: () => void;
}

export function useDiffData(host: string, cwd: string, opts: { history?: boolean; path?: string } = {}): DiffData {
  const errorText = useErrorText();
  const [service, setService] = useState<DiffService | null>(null);
  const [tree, setTree] = useState<WorkingTree | null>(null);
  const [history, setHistory] = useState<Commit[]>([]);
  const [error, setError] = useState("");
  const [loading, setLoading] = useState(true);
  const [generation, setGeneration] = useState(0);
  const latest = useRef(0);
  const withHistory = opts.history ?? false;
  const path = opts.path;

  const load = useCallback(
    async (s: DiffService) => {
      const n = ++latest.current;
      setLoading(true);
      try {
        const [t, h] = await Promise.all([loadWorkingTree(s, path), withHistory ? loadHistory(s).catch(() => []) : Promise.resolve([])]);
        if (n !== latest.current) return;
        setTree(t);
        setHistory(h);
        setError("");
      } catch (e) {
        if (n === latest.current) setError(errorText(e));
      } finally {
        if (n === latest.current) setLoading(false);
      }
    },
    // errorText only reads translations
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [withHistory, path],
  );

  useEffect(() => {
    let live = true;
    let events: DiffEvents | null = null;
    setService(null);
    setTree(null);
    setError("");
    setLoading(true);
    openDiffService(host, cwd)
      .then((s) => {
        if (!live) return;
        setService(s);
        if (!s.git) {
          setLoading(false);
          return;
        }
        void load(s);
        // lists follow at once; an open file's own view waits for a quiet moment
        const fileViews = quietAfter(() => setGeneration((g) => g + 1));
        events = new DiffEvents(diffRoutes(s.url).events(), () => {
          void load(s);
          fileViews();
        });
        events.start();
      })
      .catch((e) => {
        if (!live) return;
        setError(errorText(e));
        setLoading(false);
      });
    return () => {
      live = false;
      events?.stop();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [host, cwd, load]);

  const reload = useCallback(() => {
    if (service?.git) void load(service);
  }, [service, load]);

  return { service, tree, history, error, loading, generation, reload };
}
