"""What the control route scripts, and the request log."""

import base64
import json
import os
import threading
import time

DEFAULT_VERSION = "0.5.0"


class State:
    def __init__(self, args=None, state_dir=None, version=DEFAULT_VERSION):
        self.args = args
        self.state_dir = state_dir
        self.default_version = version
        self.lock = threading.RLock()
        self.extra = {}
        self.reset()

    def reset(self):
        with self.lock:
            self.version = self.default_version
            self.os_name = "linux"
            self.mux = {}  # name -> path, or None for "not found"
            self.rules = []
            self.log = []
        if self.state_dir:
            try:
                os.remove(os.path.join(self.state_dir, "requests.jsonl"))
            except FileNotFoundError:
                pass

    def control(self, cmd):
        """Applies one control command (see README); raises ValueError."""
        if not isinstance(cmd, dict):
            raise ValueError("control wants a JSON object")
        with self.lock:
            if cmd.get("reset"):
                self.reset()
            if "version" in cmd:
                self.version = str(cmd["version"])
            if "os" in cmd:
                self.os_name = str(cmd["os"])
            if "mux" in cmd:
                if not isinstance(cmd["mux"], dict):
                    raise ValueError("mux wants an object")
                self.mux.update(cmd["mux"])
            for rule in cmd.get("rules") or []:
                if not isinstance(rule, dict) or not ("path" in rule or "path_prefix" in rule):
                    raise ValueError("a rule needs path or path_prefix")
                self.rules.append(dict(rule))
            return self.snapshot()

    def snapshot(self):
        with self.lock:
            return {"version": self.version, "os": self.os_name, "mux": dict(self.mux),
                    "rules": [dict(r) for r in self.rules]}

    def take_rule(self, method, path):
        with self.lock:
            for rule in self.rules:
                if rule.get("method") and rule["method"].upper() != method:
                    continue
                if "path" in rule and rule["path"] != path:
                    continue
                if "path_prefix" in rule and not path.startswith(rule["path_prefix"]):
                    continue
                if "times" in rule:
                    rule["times"] = int(rule["times"]) - 1
                    if rule["times"] <= 0:
                        self.rules.remove(rule)
                return dict(rule)
        return None

    def record(self, req):
        entry = {
            "time": time.time(),
            "method": req.method,
            "path": req.path,
            "raw_query": req.raw_query,
            "headers": req.header_pairs,
            "body": req.body.decode("utf-8", "replace"),
            "body_b64": base64.b64encode(req.body).decode(),
        }
        with self.lock:
            self.log.append(entry)
            if self.state_dir:
                with open(os.path.join(self.state_dir, "requests.jsonl"), "a") as f:
                    f.write(json.dumps(entry) + "\n")

    def entries(self):
        with self.lock:
            return list(self.log)

    def clear_log(self):
        with self.lock:
            self.log = []
            if self.state_dir:
                try:
                    os.remove(os.path.join(self.state_dir, "requests.jsonl"))
                except FileNotFoundError:
                    pass
