import { describe, expect, it } from "vitest";
import { localFilePath, safeHref } from "./links";

describe("addresses in agent text", () => {
  it.each([
    // href, web address, file the daemon reads
    ["https://example.com/a", "https://example.com/a", null],
    ["http://x.test", "http://x.test/", null],
    ["javascript:alert(1)", null, null],
    ["/home/dev/shot.png", null, "/home/dev/shot.png"],
    ["/tmp/with%20space.png", null, "/tmp/with space.png"],
    ["/tmp/bad%E0%A4.txt", null, "/tmp/bad%E0%A4.txt"],
    ["/tmp/nul%00.png", null, null],
    ["//evil.test/x.png", null, null],
    ["file:///var/log/build.log", null, "/var/log/build.log"],
    ["file://localhost/etc/hosts", null, "/etc/hosts"],
    ["file://other-host/etc/hosts", null, null],
    ["relative/path.png", null, null],
    ["", null, null],
  ])("%j", (href, web, file) => {
    expect(safeHref(href)).toBe(web);
    expect(localFilePath(href)).toBe(file);
  });
});
