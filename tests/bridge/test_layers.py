"""The bridge's layer check: green on the tree as it is, red for each way a
folder can reach against the layering."""

import importlib.machinery
import importlib.util
import pathlib
import shutil

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check-bridge-layers"


def load_check():
    loader = importlib.machinery.SourceFileLoader("check_bridge_layers", str(SCRIPT))
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module.check


def test_the_tree_as_it_is_passes():
    assert load_check()(ROOT / "bridge") == []


def append(path, text):
    with open(path, "a") as f:
        f.write(text)


def replace(path, old, new):
    text = path.read_text()
    assert old in text
    path.write_text(text.replace(old, new))


@pytest.mark.parametrize(
    "name, spoil, expected",
    [
        ("upward include", lambda b: append(b / "http" / "path_escape.cpp", '#include "server/server.hpp"\n'),
         ["http/ may not include server/"]),
        ("sideways include", lambda b: append(b / "tmux" / "tmux_server.cpp", '#include "herdr/sidebar.hpp"\n'),
         ["tmux/ may not include herdr/"]),
        ("include cycle", lambda b: append(b / "hosts" / "ssh_pipe.cpp", '#include "forwards/forwards.hpp"\n'),
         ["include each other in a cycle", "hosts/ may not include forwards/"]),
        ("link cycle", lambda b: replace(b / "http" / "CMakeLists.txt", "PUBLIC zorvi_common",
                                         "PUBLIC zorvi_bridge_hosts zorvi_common"),
         ["link in a cycle"]),
    ],
)
def test_a_spoiled_tree_fails(tmp_path, name, spoil, expected):
    bridge = tmp_path / "bridge"
    shutil.copytree(ROOT / "bridge", bridge, ignore=shutil.ignore_patterns("*.o"))
    spoil(bridge)
    faults = "\n".join(load_check()(bridge))
    for text in expected:
        assert text in faults, name
