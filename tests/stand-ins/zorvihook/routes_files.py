"""The daemon's file routes (list, download, zip, upload, rename, delete) and
the diff service's source tree that the Files tab browses. Every path must
lie inside the folder a test hands over with POST /test/files {"root": DIR};
without one, every file route answers 403 (see tests/stand-ins/README.md)."""

import io
import os
import shutil
import stat
import threading
import urllib.parse
import zipfile

from . import routes_diff
from .router import Response, error_response, json_response
from .routes_web import api


class Refused(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class Files:
    def __init__(self):
        self.lock = threading.Lock()
        self.root = None

    def sandbox(self):
        with self.lock:
            if self.root is None:
                raise Refused(403, "no test folder is set")
            return self.root


def files_of(req):
    with req.state.lock:
        f = req.state.extra.get("files")
        if f is None:
            f = req.state.extra["files"] = Files()
        return f


def _within(path, root):
    return path == root or path.startswith(root.rstrip("/") + "/")


def _text(value, what):
    if not isinstance(value, str) or value == "" or "\0" in value:
        raise Refused(400, "%s must be a non-empty path" % what)
    return value


def resolved(f, path, what="path"):
    """The real path of an existing or new item, refused outside the test folder."""
    root = f.sandbox()
    path = _text(path, what)
    if not os.path.isabs(path):
        raise Refused(400, "%s must be absolute" % what)
    real = os.path.realpath(path)
    if not _within(real, root):
        raise Refused(403, "%s is outside the test folder" % what)
    return real


def entry_path(f, path, what="path"):
    """Like resolved, but the last component is kept as it is (a link stays a
    link), and the test folder itself is refused."""
    path = _text(path, what).rstrip("/") or "/"
    name = os.path.basename(path)
    if name in ("", ".", ".."):
        raise Refused(400, "%s names no entry" % what)
    parent = resolved(f, os.path.dirname(path) or "/", what)
    full = os.path.join(parent, name)
    if full == f.sandbox() or not _within(full, f.sandbox()):
        raise Refused(403, "%s is outside the test folder" % what)
    return full


def plain_name(name):
    if not isinstance(name, str) or name in ("", ".", "..") or "/" in name or "\0" in name:
        raise Refused(400, "invalid file name")
    return name


def git_root(f, path):
    """The nearest folder at or above path holding .git, within the test folder."""
    root = f.sandbox()
    p = path if os.path.isdir(path) else os.path.dirname(path)
    while _within(p, root):
        if os.path.lexists(os.path.join(p, ".git")):
            return p
        if p == root:
            break
        p = os.path.dirname(p)
    return None


def listing(folder, rel_to, hide_git=False):
    out = []
    for name in sorted(os.listdir(folder)):
        if hide_git and name == ".git":
            continue
        full = os.path.join(folder, name)
        try:
            st = os.lstat(full)
        except OSError:
            continue
        kind = "dir" if stat.S_ISDIR(st.st_mode) else "symlink" if stat.S_ISLNK(st.st_mode) else "file"
        out.append({"name": name, "path": os.path.relpath(full, rel_to) if rel_to else full,
                    "type": kind, "size": st.st_size, "mtime": int(st.st_mtime * 1000)})
    out.sort(key=lambda e: (e["type"] != "dir", e["name"].lower(), e["name"]))
    return out


def disposition(name):
    ascii_name = "".join(c if 32 <= ord(c) < 127 and c not in '"\\;' else "_" for c in name)
    return "attachment; filename=\"%s\"; filename*=UTF-8''%s" % (ascii_name, urllib.parse.quote(name, safe=""))


def zipped(path):
    buf = io.BytesIO()
    base = os.path.dirname(path)
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        if os.path.isdir(path):
            for folder, dirs, files in os.walk(path):
                dirs.sort()
                for name in sorted(files):
                    full = os.path.join(folder, name)
                    if not os.path.islink(full):
                        z.write(full, os.path.relpath(full, base))
        else:
            z.write(path, os.path.basename(path))
    return buf.getvalue()


def free_name(folder, name):
    """name, else "stem (n)ext" with the first n not taken."""
    if not os.path.lexists(os.path.join(folder, name)):
        return name
    stem, ext = os.path.splitext(name)
    if stem == "":
        stem, ext = name, ""
    n = 1
    while os.path.lexists(os.path.join(folder, "%s (%d)%s" % (stem, n, ext))):
        n += 1
    return "%s (%d)%s" % (stem, n, ext)


def _guard(fn):
    def run(req, *args):
        try:
            return fn(req, files_of(req), *args)
        except Refused as e:
            return error_response(e.status, str(e))
        except FileNotFoundError:
            return error_response(404, "no such file or folder")
        except OSError as e:
            return error_response(500, e.strerror or str(e))
    return run


def _body(req):
    try:
        b = req.json()
    except ValueError:
        raise Refused(400, "invalid JSON body")
    if not isinstance(b, dict):
        raise Refused(400, "invalid JSON body")
    return b


def register(router):
    @router.route(["GET", "POST"], "/test/files")
    def control(req):
        f = files_of(req)
        if req.method == "POST":
            try:
                cmd = req.json() or {}
            except ValueError:
                return error_response(400, "control wants a JSON object")
            with f.lock:
                if cmd.get("reset"):
                    f.root = None
                if "root" in cmd:
                    f.root = os.path.realpath(cmd["root"]) if cmd["root"] else None
        with f.lock:
            return json_response({"root": f.root})

    @api(router, "GET", "/v1/files/list")
    @_guard
    def files_list(req, f, w, h, target):
        path = resolved(f, req.query.get("path"))
        if not os.path.isdir(path):
            raise Refused(400, "not a folder")
        root = git_root(f, path)
        return {"path": path, "entries": listing(path, None), "git": {"root": root} if root else None}

    @api(router, "GET", "/v1/files/download")
    @_guard
    def files_download(req, f, w, h, target):
        path = resolved(f, req.query.get("path"))
        name = os.path.basename(path) or "download"
        if os.path.isdir(path) or req.query.get("format") == "zip":
            return Response(200, zipped(path), {"Content-Type": "application/zip",
                                                "Content-Disposition": disposition(name + ".zip")})
        with open(path, "rb") as fh:
            data = fh.read()
        return Response(200, data, {"Content-Type": "application/octet-stream",
                                    "Content-Disposition": disposition(name)})

    @api(router, "POST", "/v1/files/upload")
    @_guard
    def files_upload(req, f, w, h, target):
        folder = resolved(f, req.query.get("dir"), "dir")
        if not os.path.isdir(folder):
            raise Refused(400, "dir is not a folder")
        name = plain_name(req.query.get("name"))
        if req.query.get("conflict") == "rename":
            name = free_name(folder, name)
        full = os.path.join(folder, name)
        try:
            fd = os.open(full, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
        except FileExistsError:
            raise Refused(409, "%s already exists" % name)
        with os.fdopen(fd, "wb") as out:
            out.write(req.body)
        return {"ok": True, "path": full}

    @api(router, "POST", "/v1/files/rename")
    @_guard
    def files_rename(req, f, w, h, target):
        b = _body(req)
        src = entry_path(f, b.get("from"), "from")
        dst = entry_path(f, b.get("to"), "to")
        if not os.path.lexists(src):
            raise Refused(404, "no such file or folder")
        if os.path.lexists(dst):
            raise Refused(409, "%s already exists" % os.path.basename(dst))
        if os.path.isdir(src) and not os.path.islink(src) and _within(dst, src):
            raise Refused(400, "a folder cannot move into itself")
        os.rename(src, dst)
        return {"ok": True}

    @api(router, "POST", "/v1/files/delete")
    @_guard
    def files_delete(req, f, w, h, target):
        paths = _body(req).get("paths")
        if not isinstance(paths, list) or not paths:
            raise Refused(400, "paths must be a non-empty list")
        # every path is checked before anything is removed
        doomed = [entry_path(f, p) for p in paths]
        for p in doomed:
            if not os.path.lexists(p):
                raise Refused(404, "no such file or folder: %s" % os.path.basename(p))
        for p in doomed:
            if os.path.isdir(p) and not os.path.islink(p):
                shutil.rmtree(p)
            elif os.path.lexists(p):
                os.unlink(p)
        return {"ok": True}

    @api(router, "GET", "/v1/diff/{sid}/api/source/tree")
    @_guard
    def source_tree(req, f, w, h, target):
        folder = routes_diff.of(req).folder(req.params["sid"])
        if folder is None:
            raise Refused(404, "no such diff service")
        rel = req.query.get("path") or ""
        if "\0" in rel or os.path.isabs(rel):
            raise Refused(400, "path must be relative")
        path = resolved(f, os.path.join(folder, rel))
        if not _within(path, folder):
            raise Refused(403, "path is outside the service's folder")
        if not os.path.isdir(path):
            raise Refused(400, "not a folder")
        return {"path": os.path.relpath(path, folder) if path != folder else "", "entries": listing(path, folder, hide_git=True)}
