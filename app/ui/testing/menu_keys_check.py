#!/usr/bin/python3
"""The menu bar by the keyboard, under a real window manager (openbox), with keys pressed as a user
presses them (xdotool): Alt alone reaches the first menu every time, the first Alt in the file
search after the window opens too; F10 opens the first menu at its first item; Alt with a menu's
letter opens that menu; the arrows move inside and across the menus; Escape leaves the menu bar
with the keyboard back where it was.

Run on an X server inside a D-Bus session with the accessibility bus up (with_atspi_bus.sh):
menu_keys_check.py <selvane binary>. It starts openbox and the demonstration, and exits 0 when every
check holds.
"""
import shutil
import subprocess
import sys

import pyatspi

from atspi_tree import application, find, has, private_run, pump, wait_until

ROUNDS = 3
binary = sys.argv[1]
scratch, env = private_run("selvane-menu-")
failures = []
started = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok





def xdotool(*args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=20).stdout.strip()


def start(command, **options):
    p = subprocess.Popen(command, env=env, **options)
    started.append(p)
    return p


kept = {}


def frame():
    if "frame" not in kept:
        for w in application() or []:
            if w is not None and w.getRoleName() == "frame":
                kept["frame"] = w
    return kept.get("frame")


def menu_bar():
    if "bar" not in kept:
        found = find(frame(), lambda o: o.getRoleName() == "menu bar")
        if found is not None:
            kept["bar"] = found
    return kept.get("bar")


def titles():
    bar = menu_bar()
    return [bar.getChildAtIndex(i) for i in range(bar.childCount)] if bar is not None else []


def title_on():
    """The menu bar's title the keyboard is on, or None."""
    for t in titles():
        if has(t, pyatspi.STATE_FOCUSED):
            return t.name
    return None


def open_menu():
    """The title whose menu is shown, and the item the keyboard is on in it (or None)."""
    for t in titles():
        menu = t.getChildAtIndex(0) if t.childCount else t
        items = [menu.getChildAtIndex(i) for i in range(menu.childCount)] if menu is not None else []
        if items and any(has(i, pyatspi.STATE_SHOWING) for i in items):
            on = [i.name for i in items if has(i, pyatspi.STATE_FOCUSED)]
            return t.name, (on[0] if on else None)
    return None


def search_has_focus():
    search = kept.get("search")
    return has(search, pyatspi.STATE_FOCUSED)


def leave():
    """Escape until neither a menu nor a title holds the keyboard."""
    for _ in range(3):
        if open_menu() is None and title_on() is None:
            break
        xdotool("key", "Escape")
        wait_until(lambda: open_menu() is None and title_on() is None, 2)


def run():
    start(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not check(wait_until(lambda: subprocess.run(["wmctrl", "-m"], env=env, capture_output=True).returncode == 0,
                            20), "openbox manages the screen"):
        return
    start([binary, "-demo"])
    if not check(wait_until(lambda: frame() is not None, 60), "the program is on the accessibility bus"):
        return
    check(wait_until(lambda: has(frame(), pyatspi.STATE_ACTIVE), 20), "the new window is active")
    check(wait_until(lambda: menu_bar() is not None, 20), "the window has a menu bar")
    names = [t.name for t in titles()]
    check(names == ["Selvane", "文件(F)", "编辑(E)", "窗口(W)"],
          "the menu titles carry their letters (read %s)" % names)

    search = find(frame(), lambda o: o.name == "搜索文件" and o.getRoleName() == "text")
    if not check(search is not None, "the files page has its search"):
        return
    kept["search"] = search
    # Into the search as a keyboard user gets there: Tab from the window's opening.
    for _ in range(20):
        if wait_until(search_has_focus, 0.5):
            break
        xdotool("key", "Tab")
    check(wait_until(search_has_focus, 10), "Tab brings the keyboard into the search")

    for n in range(ROUNDS):
        what = "the first Alt" if n == 0 else "Alt again (%d)" % (n + 1)
        xdotool("key", "alt")
        check(wait_until(lambda: title_on() == "Selvane", 3),
              "%s in the search reaches the first menu (on %s)" % (what, title_on()))
        xdotool("key", "Escape")
        check(wait_until(lambda: title_on() is None and search_has_focus(), 3),
              "Escape goes back to the search after %s" % what)

    for n in range(ROUNDS):
        xdotool("key", "F10")
        check(wait_until(lambda: open_menu() == ("Selvane", "关于 Selvane"), 3),
              "F10 opens the first menu at its first item (%d; read %s)" % (n + 1, open_menu()))
        leave()
        check(wait_until(search_has_focus, 3), "the keyboard is back in the search after F10 (%d)" % (n + 1))

    for letter, title, first in (("f", "文件(F)", "关闭窗口"), ("e", "编辑(E)", "撤销"), ("w", "窗口(W)", "最小化"),
                                 ("s", "Selvane", "关于 Selvane")):
        xdotool("key", "alt+" + letter)
        check(wait_until(lambda: open_menu() == (title, first), 3),
              "Alt+%s opens %s at %s (read %s)" % (letter.upper(), title, first, open_menu()))
        leave()

    # Inside: Down steps through the items, Right to the next menu, Left back.
    xdotool("key", "alt+f")
    wait_until(lambda: open_menu() is not None, 3)
    xdotool("key", "Right")
    check(wait_until(lambda: open_menu() is not None and open_menu()[0] == "编辑(E)", 3),
          "Right goes on to 编辑(E) (read %s)" % (open_menu(),))
    xdotool("key", "Down")
    check(wait_until(lambda: open_menu() is not None and open_menu()[1] is not None, 3),
          "Down moves inside 编辑(E) (read %s)" % (open_menu(),))
    xdotool("key", "Left")
    check(wait_until(lambda: open_menu() is not None and open_menu()[0] == "文件(F)", 3),
          "Left goes back to 文件(F) (read %s)" % (open_menu(),))
    leave()
    # From the first menu's title Alt leaves: Down opens it.
    xdotool("key", "alt")
    wait_until(lambda: title_on() == "Selvane", 3)
    xdotool("key", "Down")
    check(wait_until(lambda: open_menu() is not None and open_menu()[0] == "Selvane", 3),
          "Down on the first title opens its menu (read %s)" % (open_menu(),))
    leave()
    check(wait_until(search_has_focus, 3), "the keyboard ends back in the search")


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
