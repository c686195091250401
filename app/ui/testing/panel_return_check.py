#!/usr/bin/python3
"""The window after a folder or file panel closes, under a real window manager (openbox), as a
screen reader meets it: the main window is the active one again after every close, accepted with
Return or cancelled with Escape, and stays so (sampled for a few seconds, not once), and the
keyboard is back on the button that opened the panel (after an import, once the import gives it
back), not on the window's first control.

Run on an X server inside a D-Bus session with the accessibility bus up (with_atspi_bus.sh):
panel_return_check.py <selvane binary>. It starts openbox and the program, opens the import, the
file and the output panels with Space, types a path and presses Return once the name field's
offers are open (as they are when a user types at a screen reader's pace), or presses Escape,
and exits 0 when every check holds.
"""
import os
import shutil
import subprocess
import sys
import time

import pyatspi

from atspi_tree import APP, application, find, has, private_run, pump, wait_until

ROUNDS = 2  # of each case; a window left inactive showed within the first few closes
SAMPLED = 3.0  # seconds the window's state is sampled after each close
binary = sys.argv[1]
scratch, env = private_run("selvane-panels-")
failures = []
started = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok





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


def our_windows():
    return xdotool("search", "--onlyvisible", "--classname", "selvane").split()


told = []  # (time, event type) of the window events told for the main window


def heard(event):
    try:
        if event.source is not None and event.source.getRoleName() == "frame" and event.source.name == APP:
            told.append((time.time(), event.type))
    except Exception:  # an object gone before its event is read
        pass


def round_trip(opener, title, typed, first_control):
    """Opens the panel from `opener`, types `typed` and presses Return, or presses Escape when
    `typed` is None; then checks the window a screen reader follows and where the keyboard is."""
    how = "%s %s" % ("accepted" if typed else "cancelled", title)
    begun = time.time()
    at = button(opener)
    if not check(at is not None and wait_until(lambda: has(button(opener), pyatspi.STATE_ENABLED), 30),
                 "%s is there and enabled" % opener):
        return
    button(opener).queryComponent().grabFocus()
    if not check(wait_until(lambda: has(button(opener), pyatspi.STATE_FOCUSED), 10), "%s has the focus" % opener):
        return
    before = len(our_windows())
    xdotool("key", "space")
    if not check(wait_until(lambda: has(panel(title), pyatspi.STATE_ACTIVE), 20), "Space opens the panel %s" % title):
        return
    if typed:
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "5", typed)
        # The offers are a window of their own over the panel: Return is pressed while they are open.
        offered = wait_until(lambda: len(our_windows()) > before + 1, 5)
        print("      (the name field's offers %s)" % ("open" if offered else "did not open"), flush=True)
        closed = time.time()
        xdotool("key", "Return")
    else:
        closed = time.time()
        xdotool("key", "Escape")
    check(wait_until(lambda: panel(title) is None, 20), "%s closes" % how)
    if not check(wait_until(lambda: has(main_frame(), pyatspi.STATE_ACTIVE), 15),
                 "after %s the main window is active again" % how):
        return
    # Active once is not enough: a window that goes inactive again while the window manager still
    # gives it the keyboard leaves a screen reader silent.
    inactive = []
    end = time.time() + SAMPLED
    while time.time() < end:
        if not has(main_frame(), pyatspi.STATE_ACTIVE):
            inactive.append(round(time.time() - closed, 2))
        pump(0.1)
    check(not inactive, "after %s the main window stays active for %.0f s%s" % (
        how, SAMPLED, " (inactive at %s s after the close)" % inactive if inactive else ""))
    since = [what for when, what in told if when >= closed]
    check(not since or since[-1] == "window:activate",
          "after %s the main window was last told as activated (told %s)" % (how, since))
    check(wait_until(manager_says_ours, 10), "after %s the window manager's active window is ours" % how)
    check(wait_until(lambda: has(button(opener), pyatspi.STATE_FOCUSED), 20),
          "after %s the focus is back on %s" % (how, opener))
    check(not has(button(first_control), pyatspi.STATE_FOCUSED), "after %s %s has no focus" % (how, first_control))
    check(has(main_frame(), pyatspi.STATE_ACTIVE), "after %s the main window is still active" % how)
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
    sample_file = os.path.join(imported, "j2k_mono8.dcm")
    pyatspi.Registry.registerEventListener(heard, "window:activate", "window:deactivate")
    cases = [("导入文件夹", "选择 DICOM 文件夹", imported), ("选择输出目录", "选择输出目录", output)]
    if os.path.isfile(sample_file):
        cases.append(("选择 DICOM 文件", "选择 DICOM 文件", sample_file))
    cases += [("导入文件夹", "选择 DICOM 文件夹", None), ("选择输出目录", "选择输出目录", None)]
    for _ in range(ROUNDS):
        for opener, title, typed in cases:
            round_trip(opener, title, typed, "收起侧栏")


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
