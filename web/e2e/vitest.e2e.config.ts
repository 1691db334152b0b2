import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // A poll waits for a condition; on a loaded machine the page can take
    // seconds to get there, and a longer bound costs time only on a failure.
    expect: { poll: { timeout: 15_000 } },
  },
});
