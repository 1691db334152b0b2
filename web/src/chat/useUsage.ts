// Usage records of every open host tab's event stream, merged.
import { useEffect, useState } from "react";
import { eventStreams } from "../hosts/events";
import { hostsState } from "../hosts/hosts";
import { isRecord } from "../storage/storage";

import { mergeUsage, readUsage, type UsageRecord } from "./usage";
import { useStore } from "../storage/store";

export interface UsageView {
  accounts: UsageRecord[];
  /** Every host says it collects no usage. */
  off: boolean;
}

export function useUsage(now: () => number = Date.now): UsageView {
  const hs = useStore(hostsState);
  const [view, setView] = useState<UsageView>({ accounts: [], off: false });
  useEffect(() => {
    const hosts = [...new Map(hs.tabs.tabs.filter((t) => t.kind !== "all").map((t) => [JSON.stringify([t.host, t.mux]), t])).values()];
    const streams = hosts.map((t) => eventStreams.get(t.host, t.mux));
    const recompute = () => {
      const lists = streams.map((s) => readUsage(s.latest.get("usage")));
      const off = streams.length > 0 && streams.every((s) => {
        const w = s.latest.get("watching");
        return isRecord(w) && w.usage === false;
      });
      setView({ accounts: mergeUsage(lists, now()), off });
    };
    const offs = streams.map((s) => {
      s.want("usage", true);
      const off = s.onMember((k) => (k === "usage" || k === "watching") && recompute());
      return () => {
        off();
        s.want("usage", false);
      };
    });
    recompute();
    return () => offs.forEach((f) => f());
  }, [hs.tabs.tabs, now]);
  return view;
}
