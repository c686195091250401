"""Finding the program and its objects on the accessibility bus, shared by the checks that read the
window over AT-SPI."""
import os
import tempfile
import time

import pyatspi
from gi.repository import GLib

APP = "Selvane"


def application():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == APP:
            return a
    return None


def find(at, wanted, depth=0):
    """The first object at or under `at` that `wanted` accepts, depth first; objects that vanish
    while they are read are passed over."""
    try:
        if wanted(at):
            return at
        if depth > 40:
            return None
        for c in at:
            if c is not None:
                found = find(c, wanted, depth + 1)
                if found:
                    return found
    except Exception:
        pass
    return None


def has(at, state):
    return at is not None and at.getState().contains(state)


def pump(seconds):
    """Lets the bus's events in for a while."""
    end = time.time() + seconds
    while time.time() < end:
        GLib.MainContext.default().iteration(False)
        time.sleep(0.02)


def wait_until(holds, seconds=5):
    end = time.time() + seconds
    while time.time() < end:
        try:
            if holds():
                return True
        except Exception:  # an object gone while it is read
            pass
        pump(0.05)
    return False


def private_run(prefix):
    """A scratch folder and the environment that runs the program on the X server and the
    accessibility bus with a runtime folder, configuration and home of its own there, so that no
    other Selvane's lock or preferences take part."""
    scratch = tempfile.mkdtemp(prefix=prefix)
    runtime = os.path.join(scratch, "runtime")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(scratch, "config"), HOME=scratch)
    return scratch, env
