#!/usr/bin/python3
"""The window after a folder panel closes, under a real window manager (openbox), as a screen reader
meets it: the main window is the active one again after every close, and the keyboard is back on
the button that opened the panel, not on the window's first control.

Run on an X server inside a D-Bus session with the accessibility bus up (with_atspi_bus.sh):
panel_return_check.py <selvane binary>. It starts openbox and the program, opens the import and
the output folder panels with Space, types a folder, presses Return, and exits 0 when every check
holds.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

from atspi_tree import APP, application, find

ROUNDS = 3  # of each panel; the fault showed in about half of the closes
binary = sys.argv[1]
scratch = tempfile.mkdtemp(prefix="selvane-panels-")
runtime = os.path.join(scratch, "runtime")
os.mkdir(runtime, 0o700)
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
           XDG_CONFIG_HOME=os.path.join(scratch, "config"), HOME=scratch)
failures = []
started = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def pump(seconds):
    end = time.time() + seconds
    while time.time() < end:
        GLib.MainContext.default().iteration(False)
        time.sleep(0.02)


def wait_until(holds, seconds):
    end = time.time() + seconds
    while time.time() < end:
        try:
            if holds():
                return True
        except Exception:  # an object gone while it is read
            pass
        pump(0.05)
    return False


def has(at, state):
    return at is not None and at.getState().contains(state)


frames = []


def main_frame():
    if not frames:
        app = application()
        for w in app or []:
            if w is not None and w.getRoleName() == "frame":
                frames.append(w)
                break
    return frames[0] if frames else None


buttons = {}


def button(name):
    # Walking the tree over the bus is slow: each button is found once and kept (the window keeps
    # its buttons).
    if name not in buttons:
        found = find(main_frame(), lambda o: o.name == name and o.getRoleName() == "push button")
        if found is None:
            return None
        buttons[name] = found
    return buttons[name]


def panel(title):
    app = application()
    for w in app or []:
        if w is not None and w.name == title and has(w, pyatspi.STATE_SHOWING):
            return w
    return None


def xdotool(*args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=20).stdout.strip()


def manager_says_ours():
    active = xdotool("getactivewindow")
    return bool(active) and xdotool("getwindowname", active) == main_frame().name


def start(command, **options):
    p = subprocess.Popen(command, env=env, **options)
    started.append(p)
    return p


def round_trip(opener, title, folder, first_control):
    begun = time.time()
    at = button(opener)
    if not check(at is not None and wait_until(lambda: has(button(opener), pyatspi.STATE_ENABLED), 30),
                 "%s is there and enabled" % opener):
        return
    button(opener).queryComponent().grabFocus()
    if not check(wait_until(lambda: has(button(opener), pyatspi.STATE_FOCUSED), 10), "%s has the focus" % opener):
        return
    xdotool("key", "space")
    if not check(wait_until(lambda: has(panel(title), pyatspi.STATE_ACTIVE), 20), "Space opens the panel %s" % title):
        return
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "5", folder)
    xdotool("key", "Return")
    check(wait_until(lambda: panel(title) is None, 20), "Return closes %s" % title)
    check(wait_until(lambda: has(main_frame(), pyatspi.STATE_ACTIVE), 15),
          "after %s the main window is active again" % title)
    check(wait_until(manager_says_ours, 10), "after %s the window manager's active window is ours" % title)
    check(wait_until(lambda: has(button(opener), pyatspi.STATE_FOCUSED), 20),
          "after %s the focus is back on %s" % (title, opener))
    check(not has(button(first_control), pyatspi.STATE_FOCUSED), "after %s %s has no focus" % (title, first_control))
    print("      (%.1f s)" % (time.time() - begun), flush=True)


def run():
    start(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not check(wait_until(lambda: subprocess.run(["wmctrl", "-m"], env=env, capture_output=True).returncode == 0,
                            20), "openbox manages the screen"):
        return
    start([binary])
    if not check(wait_until(lambda: main_frame() is not None, 60), "the program is on the accessibility bus"):
        return
    check(wait_until(lambda: has(main_frame(), pyatspi.STATE_ACTIVE), 20), "the new window is active")

    imported = os.path.join(scratch, "study")
    os.mkdir(imported)
    data = os.environ.get("SELVANE_TEST_DATA", "")
    sample = os.path.join(data, "compressed", "j2k_mono8.dcm")
    if os.path.isfile(sample):
        shutil.copy(sample, imported)
    output = os.path.join(scratch, "out")
    os.mkdir(output)
    for _ in range(ROUNDS):
        round_trip("导入文件夹", "选择 DICOM 文件夹", imported, "收起侧栏")
        round_trip("选择输出目录", "选择输出目录", output, "收起侧栏")


try:
    run()
finally:
    for p in reversed(started):
        p.terminate()
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
    shutil.rmtree(scratch, ignore_errors=True)
sys.exit(1 if failures else 0)
