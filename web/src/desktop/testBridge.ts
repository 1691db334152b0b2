// A faked shell: the desktop global plus a command bridge that records calls.
export interface FakeShell {
  calls: { command: string; args: Record<string, unknown> }[];
  fail: boolean;
  remove(): void;
}

export function installFakeShell(desktop: Record<string, unknown> = { version: "0.4.23", os: "linux", arch: "x86_64", glass: true }, withBridge = true): FakeShell {
  const g = globalThis as Record<string, unknown>;
  const shell: FakeShell = {
    calls: [],
    fail: false,
    remove() {
      delete g.__ZORVI_DESKTOP__;
      delete g.__ZORVI__;
    },
  };
  g.__ZORVI_DESKTOP__ = desktop;
  if (withBridge) {
    g.__ZORVI__ = {
      core: {
        invoke(command: string, args: Record<string, unknown>) {
          shell.calls.push({ command, args });
          return shell.fail ? Promise.reject("refused") : Promise.resolve(null);
        },
      },
    };
  }
  return shell;
}

export const settle = () => new Promise((r) => setTimeout(r, 0));
