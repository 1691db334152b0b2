"""The routes the shell and the bridge rely on."""

import shutil

from .router import error_response, json_response, Response

MUXES = ("tmux", "herdr")
SIDEBAR_MODES = ("hidden", "compact")


def register(router):
    @router.get("/v1/version")
    def version(req):
        return json_response({"version": req.state.version})

    @router.get("/v1/mux/binary")
    def mux_binary(req):
        mux = req.query.get("mux", "")
        if mux not in MUXES:
            return error_response(400, "unsupported mux %r" % mux)
        with req.state.lock:
            scripted = mux in req.state.mux
            path = req.state.mux.get(mux)
            os_name = req.state.os_name
        if not scripted:
            path = shutil.which(mux)
        if not path:
            return error_response(404, "%s not found" % mux)
        return json_response({"path": path, "os": os_name})

    @router.post("/v1/herdr/sidebar")
    def herdr_sidebar(req):
        mode = req.query.get("mode", "")
        if mode not in SIDEBAR_MODES:
            return error_response(400, "invalid sidebar mode %r" % mode)
        with req.state.lock:
            req.state.extra.setdefault("sidebar", []).append(
                {"mode": mode, "muxSession": req.query.get("muxSession")})
        return Response(204)
