"""The settings seed in the real shell: a page of the URL override's origin
gets the stored settings once per launch, a reload keeps what the page wrote,
an untrusted loopback page gets nothing and cannot store anything, settings
persisted in one launch come back in the next, and a corrupt store leaves
both the file and the page's localStorage alone."""
import json
import os
import signal

from page_server import PageServer

COMMON = """
const dump = () => {
  const all = {};
  for (let i = 0; i < localStorage.length; i++) {
    const k = localStorage.key(i);
    const v = localStorage.getItem(k);
    all[k] = v.length > 1000 ? 'length:' + v.length : v;
  }
  return all;
};
const report = (extra) => fetch('/report', { method: 'POST',
  body: JSON.stringify(Object.assign({ page: location.pathname, storage: dump() }, extra)) });
const invoke = (cmd, args) => window.__ZORVI__.core.invoke(cmd, args).then(
  (v) => ({ ok: v }), (e) => ({ error: String(e) }));
"""

APP = """<!doctype html><title>app</title><script>""" + COMMON + """
const step = sessionStorage.getItem('step') || '0';
(async () => {
  if (step === '0') {
    sessionStorage.setItem('step', '1');
    await report({ step });
    localStorage.setItem('zorvi.local', 'kept');
    localStorage.setItem('zorvi.huge', 'h'.repeat(300000));
    location.reload();
  } else if (step === '1') {
    sessionStorage.setItem('step', '2');
    const persisted = await invoke('persist_setting', { key: 'zorvi.persisted', value: 'yes' });
    const huge = await invoke('persist_setting', { key: 'zorvi.huge', value: 'h'.repeat(300000) });
    await report({ step, persisted, huge });
    location.href = UNTRUSTED;
  }
})();
</script>"""

OTHER = """<!doctype html><title>other</title><script>""" + COMMON + """
(async () => {
  const persisted = await invoke('persist_setting', { key: 'zorvi.untrusted', value: 'no' });
  await report({ step: 'untrusted', persisted, desktop: typeof window.__ZORVI_DESKTOP__ });
})();
</script>"""

ODD = "quote \" backslash \\ newline \n separator \u2028 end"


def run_launch(display, shells, url):
    shell = display.start(args=["--url", url])
    shells.append(shell)
    return shell


def stop(shell):
    shell.send_signal(signal.SIGTERM)
    assert shell.wait(15) == 0


def test_seed_once_per_launch_trusted_only_and_persisted_across_launches(display, shells):
    app, other = PageServer(), PageServer()
    try:
        app.pages["/app"] = APP.replace("UNTRUSTED", json.dumps(other.url("/other")))
        other.pages["/other"] = OTHER
        store = display.data / "settings.json"
        store.parent.mkdir(parents=True)
        store.write_text(json.dumps({"zorvi.odd": ODD, "zorvi.number": 5, "zorvi.desktop.launch": "stale"}))

        shell = run_launch(display, shells, app.url("/app"))
        first = app.wait(lambda r: r.get("step") == "0", what="first load")
        launch = first["storage"].pop("zorvi.desktop.launch")
        assert launch.startswith(f"{shell.pid}-")
        assert first["storage"] == {"zorvi.odd": ODD}

        # The reload keeps what the page wrote: no second seed in this launch.
        second = app.wait(lambda r: r.get("step") == "1", what="reload")
        assert second["storage"] == {"zorvi.odd": ODD, "zorvi.local": "kept", "zorvi.huge": "length:300000",
                                     "zorvi.desktop.launch": launch}
        assert second["persisted"] == {"ok": None} and second["huge"] == {"ok": None}

        untrusted = other.wait(lambda r: r.get("step") == "untrusted", what="untrusted page")
        assert untrusted["storage"] == {}
        assert untrusted["persisted"] == {"ok": None}  # silently ignored
        saved = json.loads(store.read_text())
        assert saved == {"zorvi.odd": ODD, "zorvi.number": 5, "zorvi.desktop.launch": "stale",
                         "zorvi.persisted": "yes"}
        assert os.stat(store).st_mode & 0o777 == 0o600
        stop(shell)

        # Next launch: a new nonce re-seeds; what the shell never stored (the
        # oversized value) is not wiped, the rest follows the store.
        app.reports.clear()
        shell = run_launch(display, shells, app.url("/app"))
        again = app.wait(lambda r: r.get("step") == "0", what="second launch")
        assert again["storage"].pop("zorvi.desktop.launch") not in (launch, "stale")
        assert again["storage"] == {"zorvi.odd": ODD, "zorvi.persisted": "yes", "zorvi.huge": "length:300000"}
        app.wait(lambda r: r.get("step") == "1", what="second launch reload")
        stop(shell)

        # A corrupt store: nothing is seeded or cleared; it is kept aside,
        # said once in the log, and saving starts afresh.
        corrupt = '{"zorvi.odd": "half'
        store.write_text(corrupt)
        app.reports.clear()
        shell = run_launch(display, shells, app.url("/app"))
        kept = app.wait(lambda r: r.get("step") == "0", what="launch with a corrupt store")
        kept["storage"].pop("zorvi.desktop.launch")
        assert kept["storage"] == {"zorvi.odd": ODD, "zorvi.persisted": "yes", "zorvi.local": "kept",
                                   "zorvi.huge": "length:300000"}
        app.wait(lambda r: r.get("step") == "1", what="persist against a corrupt store")
        stop(shell)
        assert (store.parent / "settings.json.unusable").read_text() == corrupt
        assert json.loads(store.read_text()) == {"zorvi.persisted": "yes"}
        log = (store.parent / "shell.log").read_text()
        assert log.count("settings.json is not a JSON object") == 1, log
    finally:
        app.close()
        other.close()
