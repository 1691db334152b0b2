// What the shell's page scripts (shell/src/**/*.js) see of a page beyond the DOM.
interface Window {
  __ZORVI__?: {
    core: { invoke(cmd: string, args?: unknown): Promise<unknown> };
    event: {
      listen(event: string, handler: (event: { event: string; id: number; payload: unknown }) => void): Promise<() => Promise<unknown>>;
      unlisten(event: string, id: number): Promise<unknown>;
      __dispatch(ids: number[], event: string, payload: unknown): void;
    };
  };
  __ZORVI_DESKTOP__?: { version: string; glass: boolean; os: string; arch: string };
  __zorviPreviewComments?: boolean;
  webkit?: { messageHandlers?: Record<string, { postMessage(message: unknown): Promise<unknown> } | undefined> };
}
