"""Checks that nothing a test started outlives it."""


def assert_no_strays(*hosts, kinds=("ssh", "sshd", "tmux"), timeout=5.0):
    """Fails unless none of the hosts has an ssh client, sshd or tmux left."""
    for h in hosts:
        h.assert_no_strays(kinds=kinds, timeout=timeout)
