"""Helpers for the integration tests: fixture hosts, stand-in daemon, bridge."""

from .bridge import DEFAULT_TOKEN, TOKEN_HEADER, Bridge, BridgeStartError, start_bridge  # noqa: F401
from .daemon import Daemon  # noqa: F401
from .lab import UNREACHABLE, UNREACHABLE_MESSAGE, UNRESOLVABLE, Lab, RemoteHost  # noqa: F401
from .strays import assert_no_strays  # noqa: F401
from .wait import Deadline, poll_until, wait_for  # noqa: F401
