// The status record of the agent a view shows, from its host's event stream.
import { useEffect, useState } from "react";
import type { AgentStatusRecord } from "../tree/agentStatus";
import { eventStreams } from "../hosts/events";

export function useAgentStatus(host: string, mux: string, source: string, session: string): AgentStatusRecord | undefined {
  const [rec, setRec] = useState<AgentStatusRecord | undefined>(undefined);
  useEffect(() => {
    if (!source || !session) return;
    const stream = eventStreams.get(host, mux);
    setRec(stream.agentStatus(source, session));
    return stream.onAgent(source, session, setRec);
  }, [host, mux, source, session]);
  return rec;
}
