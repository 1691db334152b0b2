"""Where the repository's programs are."""

import os

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REPO_DIR = os.path.dirname(TESTS_DIR)
STANDIN_HOOK = os.path.join(TESTS_DIR, "stand-ins", "zorvi-hook")
BRIDGE_BIN = os.environ.get("ZORVI_BRIDGE_BIN") or os.path.join(REPO_DIR, "build", "bin", "zorvi-desktop-bridge")
SSHD = "/usr/sbin/sshd"
REAL_SSH = "/usr/bin/ssh"
