// One open terminal stream: its socket, status, acknowledgement, input
// ordering behind uploads, and pane switching in control mode. The terminal
// emulator is reached only through TermLike.
import { AckTracker, utf8Length } from "./ack";
import { OutputQueue } from "./output";
import { ColorSchemeState, type SchemeMode } from "./colorScheme";
import { pasteForPaths } from "./shellEscape";
import { OPEN, type ClosingSockets, type PtySocket, type SocketFactory } from "./socket";
import { attachmentKey, isHerdrControl, isTmuxControl, streamUrl, type AttachTarget } from "./target";
import { MAX_SCROLL_LINES, WheelAccumulator, type WheelMode } from "./wheel";

export type TermStatus = "connecting" | "live" | "closed" | "error";

export interface TermLike {
  readonly cols: number;
  readonly rows: number;
  /** Writes output; `done` runs once the emulator has processed it. */
  write(data: Uint8Array | string, done?: () => void): void;
  resize(cols: number, rows: number): void;
  /** Clears screen and scrollback (a herdr pane switch). */
  clear(): void;
  focus(): void;
  dispose(): void;
  /** Fits to the container (never in tmux control mode). */
  fit(): void;
  /** The size that would fit the container. */
  fitSize(): { cols: number; rows: number } | null;
  /** Mode-2031 state kept by the emulator's parser hooks, when it has them. */
  readonly scheme?: ColorSchemeState;
}

export interface UploadNotice {
  running: number;
  failures: string[];
  paneChanged: boolean;
}

export interface AttachmentDeps {
  socket: SocketFactory;
  closing: ClosingSockets;
  location?: { protocol: string; host: string };
  upload?: (host: string, file: File | { name: string }) => Promise<string>;
  /** False while an overlay or dialog holds the focus. */
  mayFocus?: () => boolean;
  /** Called after each open: the herdr sidebar check. */
  afterOpen?: (a: Attachment) => void;
}

const PAGE_DOWN = "\x1b[6~";
export const NOTICE_LINGER_MS = 8_000;
/** Keys typed before the stream opens wait for it, up to this many characters. */
export const HELD_INPUT_MAX = 65_536;

export class Attachment {
  readonly key: string;
  status: TermStatus = "connecting";
  disposed = false;
  /** The herdr sidebar state this stream was opened with, or last set. */
  sidebarHidden: boolean;
  readonly scheme: ColorSchemeState;
  notice: UploadNotice | null = null;
  /** Characters typed that never reached the stream (it was down or closed before they went). */
  unsent = 0;
  /** The server's close reason, for the notice over a dropped link. */
  closeReason = "";

  private socket: PtySocket | null = null;
  private ack: AckTracker | null = null;
  private output: OutputQueue | null = null;
  /** The pane streamed now (control mode), and the one asked for. */
  private pane: string | undefined;
  private paneInUrl: string | undefined;
  private switching: Promise<void> = Promise.resolve();
  private queued = 0;
  private inputChain: Promise<void> = Promise.resolve();
  private wheelAcc = new WheelAccumulator();
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private hideBottomUntil = 0;
  private listeners = new Set<() => void>();
  /** Typed while the stream was still opening; sent once it is open. */
  private held: string[] = [];
  private heldLength = 0;

  constructor(
    readonly target: AttachTarget,
    readonly term: TermLike,
    private readonly deps: AttachmentDeps,
    readonly autoFocus = true,
  ) {
    this.key = attachmentKey(target);
    this.pane = target.streamPane;
    this.sidebarHidden = target.hideHerdrSidebar;
    this.scheme = term.scheme ?? new ColorSchemeState();
  }

  get tmuxControl(): boolean {
    return isTmuxControl(this.target);
  }

  get herdrControl(): boolean {
    return isHerdrControl(this.target);
  }

  get streamPane(): string | undefined {
    return this.pane;
  }

  get socketState(): number {
    return this.socket?.readyState ?? 3;
  }

  get processedBytes(): number {
    return this.ack?.total ?? 0;
  }

  /** Status and notice changes, for the view. */
  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private changed(): void {
    for (const fn of [...this.listeners]) fn();
  }

  private setStatus(s: TermStatus): void {
    if (this.status === s) return;
    this.status = s;
    this.changed();
  }

  // --- the socket ----------------------------------------------------------

  connect(): void {
    if (this.disposed) return;
    const size = this.target.streamPane ? this.term.fitSize() : null;
    this.paneInUrl = this.pane;
    const url = streamUrl(this.target, this.pane, size && size.cols > 0 && size.rows > 0 ? size : null, this.deps.location);
    const s = this.deps.socket(url);
    s.binaryType = "arraybuffer";
    this.socket = s;
    const ack = new AckTracker(
      (bytes) => this.sendJson({ type: "ack", bytes }),
      () => this.socket === s && s.readyState === OPEN,
    );
    this.ack = ack;
    this.output?.stop();
    const output = new OutputQueue(this.term, (n) => ack.processedBytes(n));
    this.output = output;
    this.setStatus("connecting");
    s.onopen = () => {
      if (this.socket !== s || this.disposed) return;
      this.setStatus("live");
      if (this.tmuxControl && this.pane && this.pane !== this.paneInUrl) this.sendJson({ type: "select", pane: this.pane });
      this.deps.afterOpen?.(this);
      this.sendJson({ type: "ack", bytes: 0 });
      this.sendResize();
      if (this.autoFocus && (this.deps.mayFocus?.() ?? true)) this.term.focus();
      this.flushHeld();
    };
    s.onmessage = (ev) => {
      if (this.socket === s && !this.disposed) this.receive(ev.data, output);
    };
    s.onerror = () => {
      if (this.socket === s && !this.disposed) this.setStatus("error");
    };
    s.onclose = (ev) => {
      if (this.socket !== s) return;
      ack.stop();
      if (this.disposed) return;
      const reason = ev?.reason ?? "";
      if (reason !== "") this.note(reason);
      this.closeReason = plainText(reason);
      this.dropHeld();
      // no cursor blinking in a terminal that no longer takes keys
      output.push("\x1b[?25l", 0);
      this.setStatus("closed");
    };
  }

  private receive(data: unknown, output: OutputQueue): void {
    if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) {
      const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
      output.push(bytes, bytes.byteLength);
      return;
    }
    if (typeof data !== "string") return;
    if (this.tmuxControl) {
      this.controlRecord(data, output);
      return;
    }
    output.push(data, utf8Length(data));
  }

  /** tmux control records: only "size" matters; the server owns the size. */
  private controlRecord(text: string, output: OutputQueue): void {
    let rec: unknown;
    try {
      rec = JSON.parse(text);
    } catch {
      return;
    }
    const r = rec as { type?: unknown; cols?: unknown; rows?: unknown };
    if (r?.type !== "size") return;
    const { cols, rows } = r;
    if (!Number.isInteger(cols) || !Number.isInteger(rows) || (cols as number) <= 0 || (rows as number) <= 0) return;
    output.after(() => {
      if (!this.disposed && (this.term.cols !== cols || this.term.rows !== rows)) this.term.resize(cols as number, rows as number);
    });
  }

  private sendJson(msg: Record<string, unknown>): boolean {
    const s = this.socket;
    if (!s || s.readyState !== OPEN) return false;
    try {
      s.send(JSON.stringify(msg));
      return true;
    } catch {
      return false;
    }
  }

  // --- size ----------------------------------------------------------------

  /** After a container or font change: in tmux control mode only asks the server. */
  sendResize(): void {
    if (this.disposed) return;
    let size: { cols: number; rows: number } | null;
    if (this.tmuxControl) size = this.term.fitSize();
    else {
      this.term.fit();
      size = { cols: this.term.cols, rows: this.term.rows };
    }
    if (!size || size.cols <= 0 || size.rows <= 0) return;
    this.sendJson({ type: "resize", cols: size.cols, rows: size.rows });
  }

  // --- input ---------------------------------------------------------------

  /**
   * What the emulator sends: keys, pastes, and its answers to terminal
   * queries. Attached to a whole tmux session, the only one asking is tmux
   * itself, probing the terminal as it attaches; on a loaded machine the
   * answers come after tmux has stopped waiting for them, and tmux then
   * types them into the pane as keys, eating the next real key with them.
   * tmux works without them, so they are not sent.
   */
  fromTerminal(data: string): void {
    if (this.target.mux === "tmux" && !this.target.streamPane && isProbeAnswer(data)) return;
    this.input(data);
  }

  /** Keys and pastes; held behind running uploads so they keep their order. */
  input(data: string): void {
    if (this.disposed || data === "") return;
    if (this.queued === 0) {
      this.deliver(data);
      return;
    }
    this.enqueue(async () => this.deliver(data));
  }

  /**
   * Text still being read from the clipboard, typed where the paste was
   * asked for: keys pressed while it is read wait behind it.
   */
  pasteWhenRead(read: Promise<string>, bracketed: boolean): void {
    if (this.disposed) return;
    this.enqueue(async () => {
      const text = await read.catch(() => "");
      if (text !== "" && !this.disposed) this.deliver(pasteBytes(text, bracketed));
    });
  }

  /**
   * Sends typed text, or keeps it while the stream is still opening (a key
   * typed right after the view appears must not be lost), or counts it as
   * not sent once the stream is down, so the view can say so.
   */
  private deliver(data: string): void {
    if (this.sendJson({ type: "input", data })) return;
    if (this.status === "connecting" && this.heldLength + data.length <= HELD_INPUT_MAX) {
      this.held.push(data);
      this.heldLength += data.length;
      return;
    }
    this.unsent += data.length;
    this.changed();
  }

  private flushHeld(): void {
    const held = this.held;
    this.held = [];
    this.heldLength = 0;
    if (held.length > 0) this.deliver(held.join(""));
  }

  private dropHeld(): void {
    if (this.heldLength === 0) return;
    this.unsent += this.heldLength;
    this.held = [];
    this.heldLength = 0;
  }

  private enqueue(step: () => Promise<void>): void {
    this.queued++;
    this.inputChain = this.inputChain.then(step).catch(() => undefined).finally(() => this.queued--);
  }

  /** Uploads files to the host and types their escaped paths. */
  pasteFiles(files: Array<File | { name: string }>): Promise<void> {
    const upload = this.deps.upload;
    if (!upload || files.length === 0) return Promise.resolve();
    const pane = this.pane;
    const notice = this.showNotice(files.length);
    const uploads = Promise.allSettled(files.map((f) => upload(this.target.host, f)));
    let done!: () => void;
    const finished = new Promise<void>((r) => (done = r));
    this.enqueue(async () => {
      const results = await uploads;
      const paths: string[] = [];
      results.forEach((r, i) => {
        if (r.status === "fulfilled") paths.push(r.value);
        else notice.failures.push(`${files[i]!.name}: ${errorText(r.reason)}`);
      });
      notice.running -= files.length;
      if (paths.length > 0) {
        if (!this.disposed && this.pane === pane) this.sendJson({ type: "input", data: pasteForPaths(paths) });
        else notice.paneChanged = true;
      }
      this.settleNotice();
      done();
    });
    return finished;
  }

  private showNotice(count: number): UploadNotice {
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    const n = this.notice ?? { running: 0, failures: [], paneChanged: false };
    n.running += count;
    this.notice = n;
    this.changed();
    return n;
  }

  private settleNotice(): void {
    const n = this.notice;
    if (!n || n.running > 0) return this.changed();
    if (n.failures.length === 0 && !n.paneChanged) this.notice = null;
    else this.noticeTimer = setTimeout(() => this.dismissNotice(), NOTICE_LINGER_MS);
    this.changed();
  }

  dismissNotice(): void {
    if (this.notice && this.notice.running > 0) return;
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    this.notice = null;
    this.changed();
  }

  /** A line of our own in the terminal (dim), e.g. a failed request. */
  note(text: string): void {
    if (this.disposed) return;
    const line = `\r\n\x1b[2m${plainText(text)}\x1b[0m\r\n`;
    // after the output already received, not in the middle of it
    if (this.output) this.output.push(line, 0);
    else this.term.write(line);
  }

  /** The colour scheme changed: report it when a program asked for reports. */
  themeChanged(mode: SchemeMode, colors: { fg: string; bg: string }): void {
    const withOscs = this.target.mux === "herdr" && !this.target.streamPane;
    const report = this.scheme.changeReport(mode, colors, withOscs);
    if (report) this.input(report);
  }

  // --- panes and scrolling -------------------------------------------------

  /** The focused node changed while this attachment stays on screen. */
  selectPane(pane: string): void {
    if (this.disposed || !this.target.streamPane) return;
    if (this.tmuxControl) {
      if (pane === this.pane) return;
      this.pane = pane;
      this.sendJson({ type: "select", pane });
      return;
    }
    this.pane = pane;
    this.switching = this.switching.then(() => this.switchHerdrPane()).catch(() => undefined);
  }

  /** herdr control: one socket per pane; switches run one after another. */
  private async switchHerdrPane(): Promise<void> {
    if (this.disposed) return;
    const wanted = this.pane;
    const old = this.socket;
    if (old && this.paneInUrl === wanted && old.readyState <= OPEN) return;
    if (old) {
      this.socket = null;
      this.ack?.stop();
      this.output?.stop();
      this.output = null;
      const closed = this.deps.closing.close(this.target.host, old);
      this.term.clear();
      this.setStatus("connecting");
      await closed;
    }
    if (this.disposed || this.pane !== wanted || this.socket) return;
    this.connect();
  }

  /** Wheel over a herdr control stream (when the program ignores the mouse). */
  wheel(deltaY: number, mode: WheelMode, rowHeight: number): boolean {
    if (!this.herdrControl) return false;
    const step = this.wheelAcc.add(deltaY, mode, rowHeight);
    if (step) this.sendJson({ type: "scroll", ...step });
    return true;
  }

  /** Whether the scroll-to-bottom button shows for a pane in copy mode. */
  showsScrollToBottom(copyMode: boolean, now = Date.now()): boolean {
    return copyMode && this.status === "live" && !this.tmuxControl && now >= this.hideBottomUntil;
  }

  scrollToBottom(position: number, now = Date.now()): void {
    this.hideBottomUntil = now + 1_500;
    if (this.herdrControl) {
      const lines = Math.min(Math.max(Math.round(position), 1), MAX_SCROLL_LINES);
      this.sendJson({ type: "scroll", direction: "down", lines });
    } else if (this.target.mux === "herdr") {
      const pages = Math.max(Math.ceil(position / Math.max(this.term.rows - 1, 1)), 1);
      this.input(PAGE_DOWN.repeat(pages));
    } else this.input("q");
    this.changed();
  }

  // --- lifetime ------------------------------------------------------------

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.ack?.stop();
    this.output?.stop();
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    const s = this.socket;
    this.socket = null;
    if (s) void this.deps.closing.close(this.target.host, s);
    this.term.dispose();
    this.listeners.clear();
  }
}

/** Pasted text as a terminal receives it: lines end in CR, and in bracketed paste mode it is marked as pasted. */
export function pasteBytes(text: string, bracketed: boolean): string {
  const lines = text.replace(/\r?\n/g, "\r");
  return bracketed ? `\x1b[200~${lines}\x1b[201~` : lines;
}

/** Device attributes (primary and secondary), the version report, and the colour reports. */
export function isProbeAnswer(data: string): boolean {
  // eslint-disable-next-line no-control-regex
  return /^\x1b\[[?>][0-9;]*c$|^\x1bP>\|[^\x1b]*\x1b\\$|^\x1b\]1[01];rgb:[0-9a-fA-F/]+(?:\x1b\\|\x07)$/.test(data);
}

/** Text from the server shown as text: its control characters cannot drive the terminal. */
export function plainText(s: string): string {
  // eslint-disable-next-line no-control-regex
  return s.replace(/[\u0000-\u001f\u007f-\u009f]/g, " ");
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}
