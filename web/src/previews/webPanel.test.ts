import { describe, expect, it } from "vitest";
import { lastFolder, readServers, readSimulators, serverLabel } from "./webPanel";

describe("dev servers from the event stream", () => {
  it("keeps well-formed records and drops the rest", () => {
    const got = readServers([
      { id: "a", name: "vite", process: "node", port: 5173, cwd: "/home/dev/app/", pid: 42 },
      { id: "b", port: 8080, source: "docker" },
      { id: "c", name: "no port" },
      { id: "d", port: 70_000 },
      { id: "e", port: 3000, pid: -1 },
      "junk",
      null,
    ]);
    expect(got.map((s) => [s.id, s.port, s.pid, s.docker])).toEqual([
      ["a", 5173, 42, false],
      ["b", 8080, null, true],
      ["e", 3000, null, false],
    ]);
    expect(readServers({ servers: [] })).toEqual([]);
  });

  it.each([
    [{ name: "vite", process: "node", port: 1 }, "vite"],
    [{ process: "node", port: 1 }, "node"],
    [{ port: 5173 }, ":5173"],
  ])("is called %j → %s", (rec, label) => {
    expect(serverLabel(readServers([rec])[0]!)).toBe(label);
  });

  it.each([
    ["/home/dev/app/", "app"],
    ["C:\\src\\web", "web"],
    ["", ""],
    ["/", ""],
  ])("the last folder of %j is %j", (path, want) => {
    expect(lastFolder(path)).toBe(want);
  });
});

describe("simulators from the event stream", () => {
  it("needs an id; ports are kept only when valid", () => {
    const got = readSimulators([
      { udid: "S1", name: "iPhone 16", state: "Booted", port: 8100, helperPorts: [8101, "x", 0] },
      { udid: "S2", state: "Shutdown" },
      { name: "no id" },
    ]);
    expect(got).toEqual([
      { udid: "S1", name: "iPhone 16", state: "Booted", runtime: "", deviceType: "", port: 8100, helperPorts: [8101] },
      { udid: "S2", name: "S2", state: "Shutdown", runtime: "", deviceType: "", port: null, helperPorts: [] },
    ]);
  });
});
