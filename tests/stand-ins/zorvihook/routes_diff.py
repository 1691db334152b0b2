"""The diff service: "POST /v1/diff/start" for a working folder, then its
"api/state", "api/history", "api/branches", "api/source/blob" and
"api/source/raw" answers from
a real git repository, for this machine and remote targets. The pull request
of the current branch is scripted through POST /test/diff (see the README)."""

import email.utils
import mimetypes
import os
import re
import subprocess
import threading

from .router import Response, error_response, json_response
from .routes_pty import shared
from .routes_web import api

GIT_TIMEOUT = 10
BLOB_LIMIT = 1 << 20
# a revision, or two joined by ".." or "..."; never an option
REF = re.compile(r"^[A-Za-z0-9_./~^@{}][A-Za-z0-9_./~^@{}-]*(\.\.\.?[A-Za-z0-9_./~^@{}][A-Za-z0-9_./~^@{}-]*)?$")


class Diffs:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with self.lock:
            self.services = {}     # id -> repository root (or folder without git)
            self.by_folder = {}    # (target, folder) -> id
            self.pull_request = None

    def start(self, target, folder):
        with self.lock:
            key = (target, folder)
            if key not in self.by_folder:
                sid = "d%d" % (len(self.services) + 1)
                self.services[sid] = folder
                self.by_folder[key] = sid
            return self.by_folder[key]

    def folder(self, sid):
        with self.lock:
            return self.services.get(sid)


def of(req):
    return shared(req, "diffs", Diffs)


class GitError(Exception):
    pass


def git(folder, *args):
    try:
        p = subprocess.run(["git", "-c", "core.quotePath=false", *args], cwd=folder, capture_output=True,
                           timeout=GIT_TIMEOUT, stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise GitError(str(e))
    if p.returncode != 0:
        raise GitError(p.stderr.decode("utf-8", "replace").strip() or "git failed")
    return p.stdout.decode("utf-8", "replace")


def top_level(folder):
    try:
        return git(folder, "rev-parse", "--show-toplevel").strip()
    except GitError:
        return None


def name_status(folder, cmd, revs, limit):
    """Changed files as {path, oldPath?, status} from git's -z name-status output."""
    words = git(folder, *cmd, "--name-status", "-z", "-M", *revs, *limit).split("\0")
    out, i = [], 0
    kinds = {"A": "added", "D": "deleted", "M": "modified", "R": "renamed", "C": "copied", "T": "modified"}
    while i < len(words) and words[i]:
        code = words[i]
        if code[0] in "RC":
            out.append({"path": words[i + 2], "oldPath": words[i + 1], "status": kinds[code[0]]})
            i += 3
        else:
            out.append({"path": words[i + 1], "status": kinds.get(code[0], "modified")})
            i += 2
    return out


def section(folder, contents, path, cmd, revs=()):
    """One group of changes: its files and, unless contents is off, git's patch."""
    limit = ["--", path] if path else []
    s = {"files": name_status(folder, cmd, revs, limit)}
    if contents:
        s["patch"] = git(folder, *cmd, "-p", "-M", "--no-color", "--no-ext-diff", *revs, *limit)
    return s


def inside(root, path):
    """The real path of path below root, or None when it leaves the repository."""
    if not path or "\0" in path:
        return None
    full = os.path.realpath(os.path.join(root, path))
    return full if full.startswith(root.rstrip("/") + "/") else None


def register(router):
    @router.post("/test/diff")
    def control(req):
        """{"reset": true, "pull_request": {...} | null}"""
        d = of(req)
        cmd = req.json() or {}
        if cmd.get("reset"):
            d.reset()
        if "pull_request" in cmd:
            with d.lock:
                d.pull_request = cmd["pull_request"]
        with d.lock:
            return json_response({"services": dict(d.services), "pull_request": d.pull_request})

    @api(router, "POST", "/v1/diff/start")
    def start(req, w, h, target):
        try:
            body = req.json() or {}
        except ValueError:
            return error_response(400, "invalid JSON body")
        cwd = body.get("cwd") if isinstance(body, dict) else None
        if not isinstance(cwd, str) or not cwd:
            return error_response(400, "cwd is required")
        if not os.path.isdir(cwd):
            return error_response(404, "no such folder: %s" % cwd)
        root = top_level(cwd)
        sid = of(req).start(target, root or os.path.realpath(cwd))
        return {"url": "/v1/diff/%s/" % sid, "git": root is not None}

    def service(fn):
        def run(req, w, h, target):
            folder = of(req).folder(req.params["id"])
            if folder is None:
                return error_response(404, "no such diff service")
            if top_level(folder) is None:
                return error_response(409, "not a git repository")
            try:
                return fn(req, folder)
            except GitError as e:
                return error_response(400, str(e))
        return run

    @api(router, "GET", "/v1/diff/{id}/api/state")
    @service
    def state(req, root):
        contents = req.query.get("contents") != "0"
        path = req.query.get("path") or None
        if req.query.get("source", "working-tree") == "commit":
            ref = req.query.get("ref", "")
            if not REF.match(ref):
                return error_response(400, "invalid ref")
            if "..." in ref or ".." in ref:
                sha = git(root, "rev-parse", "--verify", "--end-of-options", re.split(r"\.\.\.?", ref)[1] + "^{commit}").strip()
                return {"source": "commit", "ref": ref, "commit": {"sha": sha},
                        **section(root, contents, path, ["diff"], [ref])}
            sha = git(root, "rev-parse", "--verify", "--end-of-options", ref + "^{commit}").strip()
            meta = git(root, "show", "-s", "--format=%H%x1f%s%x1f%an%x1f%aI", sha).strip().split("\x1f")
            commit = {"sha": meta[0], "subject": meta[1], "author": meta[2], "date": meta[3]}
            return {"source": "commit", "ref": sha, "commit": commit,
                    **section(root, contents, path, ["diff-tree", "-r", "--root", "--no-commit-id"], [sha])}
        head = ""
        try:
            head = git(root, "rev-parse", "HEAD").strip()
        except GitError:
            pass  # no commit yet
        untracked = [p for p in git(root, "ls-files", "--others", "--exclude-standard", "-z").split("\0") if p]
        if path:
            untracked = [p for p in untracked if p == path]
        with of(req).lock:
            pr = of(req).pull_request
        return {
            "source": "working-tree",
            "root": root,
            "branch": git(root, "branch", "--show-current").strip(),
            "head": head,
            "staged": section(root, contents, path, ["diff", "--cached"]),
            "unstaged": section(root, contents, path, ["diff"]),
            "untracked": untracked,
            "pullRequest": pr,
        }

    @api(router, "GET", "/v1/diff/{id}/api/history")
    @service
    def history(req, root):
        try:
            limit = max(1, min(int(req.query.get("limit", "80")), 500))
        except ValueError:
            return error_response(400, "invalid limit")
        try:
            log = git(root, "log", "-n", str(limit), "--format=%H%x1f%s%x1f%an%x1f%aI%x1e")
        except GitError:
            return {"commits": []}  # no commit yet
        commits = []
        for rec in log.split("\x1e"):
            f = rec.strip("\n").split("\x1f")
            if len(f) == 4:
                commits.append({"sha": f[0], "subject": f[1], "author": f[2], "date": f[3]})
        return {"commits": commits}

    @api(router, "GET", "/v1/diff/{id}/api/branches")
    @service
    def branches(req, root):
        names = [b for b in git(root, "branch", "--format=%(refname:short)").splitlines() if b]
        return {"branches": names, "current": git(root, "branch", "--show-current").strip()}

    @api(router, "GET", "/v1/diff/{id}/api/source/blob")
    @service
    def blob(req, root):
        if req.query.get("ref", "working-tree") != "working-tree":
            return error_response(400, "only the working tree is served")
        full = inside(os.path.realpath(root), req.query.get("path", ""))
        if full is None:
            return error_response(400, "path outside the repository")
        if not os.path.isfile(full):
            return error_response(404, "no such file")
        size = os.path.getsize(full)
        if size > BLOB_LIMIT and req.query.get("force") != "1":
            return {"path": req.query["path"], "size": size, "tooLarge": True}
        with open(full, "rb") as f:
            data = f.read()
        if b"\0" in data[:8000]:
            return {"path": req.query["path"], "size": size, "binary": True}
        return {"path": req.query["path"], "size": size, "text": data.decode("utf-8", "replace")}

    @api(router, "GET", "/v1/diff/{id}/api/source/raw")
    @service
    def raw(req, root):
        """A working-tree file's bytes with its type and Last-Modified (HEAD: the headers alone);
        the version counter v only defeats caches."""
        full = inside(os.path.realpath(root), req.query.get("path", ""))
        if full is None:
            return error_response(400, "path outside the repository")
        if not os.path.isfile(full):
            return error_response(404, "no such file")
        with open(full, "rb") as f:
            data = f.read()
        kind = mimetypes.guess_type(full, strict=False)[0] or "application/octet-stream"
        return Response(200, data, {
            "Content-Type": kind,
            "Last-Modified": email.utils.formatdate(os.path.getmtime(full), usegmt=True),
            "Cache-Control": "no-cache",
        })
