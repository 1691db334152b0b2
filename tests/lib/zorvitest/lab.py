"""Real remote hosts for tests: sshd in a network namespace, reached by ssh.

A Lab is one ssh world: a folder with a client key, a known_hosts file, an
ssh config and a bin/ folder whose `ssh` wrapper adds `-F <config>` (ssh
reads its config from the password database's home, not $HOME). Each
RemoteHost is a network namespace with its own loopback, entered through
ssh's ProxyCommand running `sshd -i` inside it; its stand-in daemon listens
on the namespace's own 127.0.0.1:24543.
"""

import json
import os
import re
import secrets
import shutil
import subprocess
import tempfile
import time

from . import procs
from .wait import scaled
from .daemon import Daemon
from .paths import REAL_SSH, SSHD

UNREACHABLE = "zorvi-unreachable"
UNREACHABLE_MESSAGE = "zorvi test host zorvi-unreachable is down"
UNRESOLVABLE = "zorvi-unresolvable"
DEFAULT_DAEMON_PORT = 24543
NAME_RE = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")
SAFE_PATH_RE = re.compile(r"^[A-Za-z0-9._/+-]+$")


def _ssh_keygen(path, comment):
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", path],
                   check=True, stdin=subprocess.DEVNULL)


def _write(path, text, mode=0o600):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


class Lab:
    """One ssh world shared by the hosts of a test (or of a hostctl session)."""

    def __init__(self, root=None, owner="test"):
        if root is None:
            # Short: tmux and daemon socket paths live below it.
            root = tempfile.mkdtemp(prefix="zl-%d-" % os.getpid(), dir="/tmp")
        self.root = root
        self.owner = owner
        self.hosts = {}
        self.bin_dir = os.path.join(root, "bin")
        self.ssh_config = os.path.join(root, "ssh_config")
        self.known_hosts = os.path.join(root, "known_hosts")
        self.identity = os.path.join(root, "id_ed25519")
        self.hosts_dir = os.path.join(root, "hosts")
        if not os.path.exists(self.ssh_config):
            self._create()

    @classmethod
    def load(cls, root):
        lab = cls(root)
        for name in sorted(os.listdir(lab.hosts_dir)):
            meta = os.path.join(lab.hosts_dir, name, "host.json")
            if os.path.exists(meta):
                lab.hosts[name] = RemoteHost.load(lab, meta)
        return lab

    def _create(self):
        os.makedirs(self.root, exist_ok=True)
        os.chmod(self.root, 0o755)
        for d in (self.bin_dir, self.hosts_dir):
            os.makedirs(d, exist_ok=True)
        _ssh_keygen(self.identity, "zorvi-test-client")
        _write(self.known_hosts, "", 0o644)
        _write(self.ssh_config, "\n".join([
            "# Test-only ssh config: every host is a fixture host.",
            "Include %s/*/ssh_config" % self.hosts_dir,
            "",
            "Host %s" % UNREACHABLE,
            "  ProxyCommand sh -c 'echo \"%s\" >&2; exit 255'" % UNREACHABLE_MESSAGE,
            "",
            "Host %s" % UNRESOLVABLE,
            "  HostName zorvi-no-such-host.invalid",
            "",
            "Host *",
            "  User root",
            "  IdentityFile %s" % self.identity,
            "  IdentitiesOnly yes",
            "  IdentityAgent none",
            "  UserKnownHostsFile %s" % self.known_hosts,
            "  GlobalKnownHostsFile /dev/null",
            "  StrictHostKeyChecking yes",
            "  UpdateHostKeys no",
            "  PasswordAuthentication no",
            "  KbdInteractiveAuthentication no",
            "",
        ]), 0o644)
        _write(os.path.join(self.bin_dir, "ssh"),
               "#!/bin/sh\nexec %s -F '%s' \"$@\"\n" % (REAL_SSH, self.ssh_config), 0o755)

    @property
    def env(self):
        """Environment for programs that must use the fixture hosts."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("SSH_AUTH_SOCK", "SSH_AGENT_PID", "TMUX", "TMUX_PANE")}
        env["PATH"] = self.bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        env["ZORVI_TEST_SSH_CONFIG"] = self.ssh_config
        return env

    def add_host(self, name=None, **kw):
        if name is None:
            name = "host-%d" % (len(self.hosts) + 1)
            while name in self.hosts:
                name += "x"
        if name in self.hosts:
            raise ValueError("host %s already exists in this lab" % name)
        host = RemoteHost(self, name, **kw)
        self.hosts[name] = host
        try:
            host.up()
        except BaseException:
            host.down()
            raise
        return host

    def ssh(self, *args, timeout=30, check=False, input=None):
        """Runs ssh (through the wrapper) with args; a CompletedProcess, text."""
        return subprocess.run([os.path.join(self.bin_dir, "ssh"), "-o", "BatchMode=yes", *args],
                              env=self.env, capture_output=True, text=True, timeout=timeout,
                              check=check, input=input,
                              stdin=subprocess.DEVNULL if input is None else None)

    def ssh_client_pids(self):
        """ssh processes started through this lab's wrapper (any host)."""
        out = []
        for p in procs.all_procs():
            if p.comm == "ssh" and self.ssh_config in p.cmdline:
                out.append(p)
        return out

    def close(self):
        for host in list(self.hosts.values()):
            host.down()
        leftovers = procs.kill_and_wait([p.pid for p in self.ssh_client_pids()])
        shutil.rmtree(self.root, ignore_errors=True)
        return leftovers


class RemoteHost:
    """A fixture host: namespace, sshd config, host key, tmux dir, daemon."""

    def __init__(self, lab, name, daemon=True, daemon_ports=(), daemon_args=(), env=None):
        if not NAME_RE.match(name):
            raise ValueError("host name must be a valid ssh target host: %r" % name)
        self.lab = lab
        self.name = name
        self.dir = os.path.join(lab.hosts_dir, name)
        self.ns = "zt-%d-%s" % (os.getpid(), secrets.token_hex(3))
        if lab.owner != "test":
            self.ns = "zt-%s-%s" % (lab.owner, secrets.token_hex(3))
        self.tmux_tmpdir = os.path.join(self.dir, "tmux")
        # Its own home: sessions must not run the real root's dotfiles.
        self.home = os.path.join(self.dir, "home")
        self.sshd_config = os.path.join(self.dir, "sshd_config")
        self.host_key = os.path.join(self.dir, "ssh_host_ed25519_key")
        self.env_vars = dict(env or {})
        ports = [DEFAULT_DAEMON_PORT] + [p for p in daemon_ports if p != DEFAULT_DAEMON_PORT]
        self.daemon = Daemon(os.path.join(self.dir, "daemon"),
                             listen=["127.0.0.1:%d" % p for p in ports], ns=self.ns,
                             extra_args=daemon_args)
        self.want_daemon = daemon

    # life cycle

    def up(self):
        os.makedirs(self.dir)
        os.makedirs(self.tmux_tmpdir)
        os.makedirs(self.home, mode=0o700)
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        for v in [self.dir] + list(self.env_vars.values()):
            if not SAFE_PATH_RE.match(str(v)):
                raise ValueError("unsafe text for sshd_config: %r" % v)
        _ssh_keygen(self.host_key, "zorvi-test-host-" + self.name)
        with open(self.lab.identity + ".pub") as f:
            _write(os.path.join(self.dir, "authorized_keys"), f.read())
        setenv = ["HOME=" + self.home, "TMUX_TMPDIR=" + self.tmux_tmpdir] + ["%s=%s" % kv for kv in self.env_vars.items()]
        _write(self.sshd_config, "\n".join([
            "HostKey " + self.host_key,
            "PidFile none",
            "UsePAM no",
            "StrictModes no",
            "PermitRootLogin prohibit-password",
            "PubkeyAuthentication yes",
            "PasswordAuthentication no",
            "KbdInteractiveAuthentication no",
            "AuthorizedKeysFile " + os.path.join(self.dir, "authorized_keys"),
            "AllowTcpForwarding yes",
            "AllowStreamLocalForwarding yes",
            "PermitTTY yes",
            "PermitUserRC no",
            "PermitUserEnvironment no",
            "X11Forwarding no",
            "PrintMotd no",
            "PrintLastLog no",
            "MaxSessions 64",
            "MaxStartups 64",
            "SetEnv " + " ".join(setenv),
            "Subsystem sftp internal-sftp",
            "",
        ]), 0o644)
        subprocess.run(["ip", "netns", "add", self.ns], check=True, capture_output=True)
        self._created_ns = True
        self.run(["ip", "link", "set", "lo", "up"])
        with open(self.host_key + ".pub") as f:
            keytype, key = f.read().split()[:2]
        with open(self.lab.known_hosts, "a") as f:
            f.write("%s %s %s\n" % (self.name, keytype, key))
        _write(os.path.join(self.dir, "ssh_config"), "\n".join([
            "Host " + self.name,
            "  HostName " + self.name,
            "  HostKeyAlias " + self.name,
            "  ProxyCommand ip netns exec %s %s -i -f %s -E %s" % (
                self.ns, SSHD, self.sshd_config, os.path.join(self.dir, "sshd.log")),
            "",
        ]), 0o644)
        self._save()
        if self.want_daemon:
            self.daemon.start(detach=self.lab.owner != "test")
            self._save()

    def _save(self):
        _write(os.path.join(self.dir, "host.json"), json.dumps({
            "name": self.name, "ns": self.ns, "daemon_pid": self.daemon.pid,
            "daemon_listen": self.daemon.listen, "env": self.env_vars,
        }))

    @classmethod
    def load(cls, lab, meta_path):
        with open(meta_path) as f:
            meta = json.load(f)
        host = cls(lab, meta["name"], daemon=False, env=meta.get("env"))
        host.ns = meta["ns"]
        host.daemon.ns = host.ns
        host.daemon.listen = meta["daemon_listen"]
        host.daemon.pid = meta.get("daemon_pid")
        return host

    def down(self):
        """Stops everything of this host; safe to call twice."""
        self.daemon.stop()
        clients = [p.pid for p in self.ssh_clients()]
        inside = procs.netns_pids(self.ns) if procs.netns_exists(self.ns) else []
        left = procs.kill_and_wait(inside + clients)
        if procs.netns_exists(self.ns):
            subprocess.run(["ip", "netns", "del", self.ns], capture_output=True)
        try:
            os.remove(os.path.join(self.dir, "ssh_config"))
        except FileNotFoundError:
            pass
        self._drop_known_host()
        self.lab.hosts.pop(self.name, None)
        shutil.rmtree(self.dir, ignore_errors=True)
        return left

    def _drop_known_host(self):
        try:
            with open(self.lab.known_hosts) as f:
                lines = f.readlines()
        except FileNotFoundError:
            return
        keep = [ln for ln in lines if ln.split(" ", 1)[0] != self.name]
        with open(self.lab.known_hosts, "w") as f:
            f.writelines(keep)

    # using the host

    def target(self, user=None, ssh_port=None, daemon_port=None):
        """The target text the bridge takes, e.g. root@host-1:22#24600."""
        t = self.name if user is None else "%s@%s" % (user, self.name)
        if ssh_port is not None:
            t += ":%s" % ssh_port
        if daemon_port is not None:
            t += "#%s" % daemon_port
        return t

    def run(self, cmd, check=True, timeout=30, input=None, env=None):
        """Runs cmd (list, or text for sh -c) inside the host's namespace."""
        if isinstance(cmd, str):
            cmd = ["sh", "-c", cmd]
        e = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
             "HOME": self.home, "TMUX_TMPDIR": self.tmux_tmpdir}
        e.update(self.env_vars)
        e.update(env or {})
        return subprocess.run(["ip", "netns", "exec", self.ns] + list(cmd), env=e,
                              capture_output=True, text=True, timeout=timeout, check=check,
                              input=input)

    def tmux(self, *args, check=True, timeout=30):
        """Runs tmux against this host's own tmux server."""
        return self.run(["tmux"] + [str(a) for a in args], check=check, timeout=timeout)

    @property
    def tmux_socket(self):
        return os.path.join(self.tmux_tmpdir, "tmux-%d" % os.getuid(), "default")

    def ssh(self, command=None, *ssh_args, timeout=30, check=False, input=None):
        """ssh to this host (through the wrapper); a CompletedProcess."""
        args = list(ssh_args) + ["--", self.name]
        if command is not None:
            args.append(command)
        return self.lab.ssh(*args, timeout=timeout, check=check, input=input)

    def processes(self):
        """Processes inside the namespace."""
        out = []
        for pid in procs.netns_pids(self.ns):
            p = procs.Proc(pid)
            if p.comm:
                out.append(p)
        return out

    def session_commands(self):
        """Processes that ssh sessions started here (an sshd among their
        ancestors), sshd itself left out: a remote command has ended, with
        everything it ran in the foreground, once none is left."""
        inside = {p.pid: p for p in self.processes()}
        def under_sshd(p):
            seen = set()
            while p.ppid in inside and p.ppid not in seen:
                seen.add(p.ppid)
                p = inside[p.ppid]
                if p.comm == "sshd":
                    return True
            return False
        return [p for p in inside.values() if p.comm != "sshd" and under_sshd(p)]

    def ssh_clients(self):
        """ssh client processes connected to this host.

        Found two ways: the parent of an `sshd -i` in the namespace (its
        ProxyCommand child; a ControlPersist master renames itself, so the
        command line is no guide), and ssh processes whose arguments name the
        host alias (mux clients of a master have no ProxyCommand child).
        """
        found = {}
        inside = self.processes()
        inside_pids = {p.pid for p in inside}
        for p in inside:
            if p.ppid and p.ppid not in inside_pids:
                parent = procs.Proc(p.ppid)
                if parent.comm == "ssh":
                    found[parent.pid] = parent
        for p in self.lab.ssh_client_pids():
            if any(a == self.name or a.endswith("@" + self.name) or
                   re.match(r"^([^@]*@)?%s(:\d+)?(#\d+)?$" % re.escape(self.name), a)
                   for a in p.cmdline[1:]):
                found[p.pid] = p
        return list(found.values())

    def stray_processes(self, kinds=("ssh", "sshd", "tmux")):
        out = [p for p in self.processes() if p.comm.split(":")[0] in kinds and p.pid != self.daemon.pid]
        if "ssh" in kinds:
            out += self.ssh_clients()
        return out

    def assert_no_strays(self, kinds=("ssh", "sshd", "tmux"), timeout=10.0):
        """Fails unless no ssh client, sshd or tmux of this host is left.

        Waits up to timeout, since processes end a moment after their owner.
        """
        end = time.monotonic() + scaled(timeout)
        while True:
            left = self.stray_processes(kinds)
            if not left:
                return
            if time.monotonic() > end:
                raise AssertionError("stray processes for host %s: %s" % (
                    self.name, "; ".join(repr(p) for p in left)))
            time.sleep(0.05)


def collect_garbage():
    """Deletes namespaces left by test processes that no longer run."""
    r = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True)
    removed = []
    for line in r.stdout.splitlines():
        ns = line.split()[0] if line.split() else ""
        m = re.match(r"^zt-(\d+)-[0-9a-f]+$", ns)
        if m and not procs.alive(int(m.group(1))):
            procs.kill_and_wait(procs.netns_pids(ns))
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
            removed.append(ns)
    return removed
