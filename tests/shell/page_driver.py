"""A loopback page that runs page commands for a test: the test queues a
command (or a script), the page runs it through the shell's command channel
and posts the answer back. Events the page sees are recorded too."""
import base64
import http.server
import json
import queue
import threading
import time

PAGE = """<!doctype html><meta charset="utf-8"><title>driver</title>
<style>body{font:16px sans-serif;margin:20px} textarea,#term{display:block;width:400px;height:80px;margin:10px 0}
#term{background:#111;color:#eee}</style>
<textarea id="notes">copy me from the textarea</textarea>
<div id="term" tabindex="0">terminal</div>
<p id="plain">plain text outside any input</p>
<script>
const post = (path, body) => fetch(path, {method: 'POST', body: JSON.stringify(body)});
addEventListener('zorvi:menu-action', (e) => post('/event', {kind: 'menu-action', detail: e.detail}));
addEventListener('keydown', (e) => {
  if (!e.ctrlKey) return;
  post('/event', {kind: 'keydown', key: e.key, target: e.target.id || e.target.tagName});
}, true);
// Like a terminal: it takes every key it is given.
document.getElementById('term').addEventListener('keydown', (e) => e.preventDefault());
const b64 = (buffer) => {
  let s = '';
  const bytes = new Uint8Array(buffer);
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
};
async function run(job) {
  try {
    const value = job.js !== undefined ? await (new Function(job.js))()
                                       : await window.__ZORVI__.core.invoke(job.cmd, job.args);
    if (value instanceof ArrayBuffer) post('/result', {id: job.id, ok: true, bytes: b64(value)});
    else post('/result', {id: job.id, ok: true, value: value === undefined ? null : value});
  } catch (e) {
    post('/result', {id: job.id, ok: false, error: String(e)});
  }
}
(async () => {
  await post('/event', {kind: 'ready'});
  for (;;) {
    try {
      const r = await fetch('/next');
      if (r.status === 200) run(await r.json());
    } catch (e) { await new Promise((f) => setTimeout(f, 100)); }
  }
})();
</script>"""


class CommandFailed(Exception):
    pass


class PageDriver:
    def __init__(self):
        self.jobs = queue.Queue()
        self.results = {}
        self.events = []
        self.cond = threading.Condition()
        self.next_id = 0
        driver = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/next":
                    try:
                        job = driver.jobs.get(timeout=10)
                    except queue.Empty:
                        return self.answer(204, b"")
                    return self.answer(200, json.dumps(job).encode(), "application/json")
                self.answer(200, PAGE.encode(), "text/html; charset=utf-8")

            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers["Content-Length"])) or b"null")
                with driver.cond:
                    if self.path == "/result":
                        driver.results[body["id"]] = body
                    else:
                        driver.events.append(body)
                    driver.cond.notify_all()
                self.answer(204, b"")

            def answer(self, status, body, kind="text/plain"):
                try:
                    self.send_response(status)
                    self.send_header("Content-Type", kind)
                    self.send_header("Content-Length", str(len(body)))
                    self.send_header("Cache-Control", "no-store")
                    self.end_headers()
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the page went away (navigated, or the shell ended)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"

    def close(self):
        self.server.shutdown()

    def wait_for(self, predicate, timeout=20):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(left)
        return True

    def wait_ready(self):
        assert self.wait_for(lambda: any(e["kind"] == "ready" for e in self.events), 30), "the page never loaded"

    def events_of(self, kind):
        with self.cond:
            return [e for e in self.events if e["kind"] == kind]

    def _submit(self, job, timeout):
        with self.cond:
            self.next_id += 1
            job["id"] = self.next_id
        self.jobs.put(job)
        assert self.wait_for(lambda: job["id"] in self.results, timeout), f"no answer to {job}"
        result = self.results.pop(job["id"])
        if not result["ok"]:
            raise CommandFailed(result["error"])
        if "bytes" in result:
            return base64.b64decode(result["bytes"])
        return result["value"]

    def call(self, command, args=None, timeout=20):
        """Answer of a page command; raises CommandFailed with its error text."""
        return self._submit({"cmd": command, "args": args or {}}, timeout)

    def js(self, body, timeout=20):
        """Runs a function body in the page; its return value."""
        return self._submit({"js": body}, timeout)
