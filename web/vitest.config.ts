import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // A limit only ends a test that hangs: on a loaded machine a heavy case
    // (20 MiB hashed, 32 MiB of streams) takes far longer than the default 5 s.
    testTimeout: 120_000,
  },
});
