#!/usr/bin/python3
"""What a screen reader reads over AT-SPI from the demonstration window: the current page, a plain
select's choice and a new choice made with the arrow keys, and a refusal told as a notification.

Run on an X server inside a D-Bus session with the accessibility bus up (with_atspi_bus.sh):
atspi_check.py <selvane binary>. It starts the program, walks and works the window through AT-SPI only, and exits 0
when every check holds.
"""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

APP = "Selvane"
binary = sys.argv[1]
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
program = subprocess.Popen([binary, "-demo"], env=env)

events = []
failures = []


def heard(event):
    try:
        if event.host_application is None or event.host_application.name != APP:
            return
        events.append((event.type, event.source.getRoleName(), event.source.name, event.detail1, event.any_data))
    except Exception:  # an object gone before its event is read
        pass


pyatspi.Registry.registerEventListener(
    heard, "object:text-changed:insert", "object:state-changed:showing", "object:state-changed:focused",
    "window:activate")


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


def application():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == APP:
            return a
    return None


def find(at, wanted, depth=0):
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


def named(name, role):
    return find(application(), lambda o: o.name == name and o.getRoleName() == role)


def states(at):
    return at.getState()


def text_of(at):
    t = at.queryText()
    return t.getText(0, t.characterCount)


def press(name, role="push button"):
    at = named(name, role)
    check(at is not None, "the window has the %s %s" % (role, name))
    if at is not None:
        at.queryAction().doAction(0)


def key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


DOWN = 0xFF54


def wait_for(found, seconds=5.0):
    """Runs the event loop until `found` holds for an event heard, or the time is up."""
    end = time.time() + seconds
    while time.time() < end:
        GLib.MainContext.default().iteration(False)
        if any(found(e) for e in events):
            return True
        time.sleep(0.02)
    return False


def settle(seconds=0.7):
    wait_for(lambda e: False, seconds)


def select_hears_a_new_choice(label, before, after):
    box = named(label, "combo box")
    check(box is not None, "the select %s is on the bus" % label)
    if box is None:
        return
    check("Text" in pyatspi.listInterfaces(box), "%s has a text" % label)
    check(text_of(box) == before, "%s reads %s (read %s)" % (label, before, text_of(box)))
    box.queryComponent().grabFocus()
    settle()
    del events[:]
    key(DOWN)
    check(wait_for(lambda e: e[0] == "object:text-changed:insert" and e[2] == label and e[4] == after),
          "Down on %s tells %s as its text" % (label, after))
    check(text_of(box) == after, "%s reads %s after Down" % (label, after))
    item = find(box, lambda o: o.name == after and o.getRoleName() == "list item")
    check(item is not None and states(item).contains(pyatspi.STATE_SELECTED),
          "%s is the selected item of %s's list" % (after, label))
    check(states(box).contains(pyatspi.STATE_FOCUSED), "%s keeps the focus" % label)


def page_groups_tell_their_pages(shown):
    """The navigation and the tabs are tab lists of the four pages, the shown page's tab selected."""
    for label in ("导航", "页面"):
        group = named(label, "page tab list")
        check(group is not None, "the pages' tab list %s is on the bus" % label)
        if group is None:
            continue
        pages = [group.getChildAtIndex(i) for i in range(group.childCount)]
        check(len(pages) == 4 and all(p.getRoleName() == "page tab" for p in pages),
              "%s holds four page tabs" % label)
        chosen = [i for i, p in enumerate(pages) if states(p).contains(pyatspi.STATE_SELECTED)]
        check(chosen == [shown], "%s's selected tab is page %d of 4 (read %s)" % (label, shown + 1, chosen))


def run():
    end = time.time() + 30
    while application() is None and time.time() < end:
        time.sleep(0.2)
    check(application() is not None, "the program is on the accessibility bus")
    if application() is None:
        return
    settle(2)
    # Without a window manager nothing activates the window; a second start hands over to the
    # first, which brings its window forward and activates it.
    subprocess.run([binary], env=env, timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_for(lambda e: e[0] == "window:activate"), "the window is activated")

    press("导航：编辑规则", "page tab")
    settle()
    rules = named("导航：编辑规则", "page tab")
    files = named("导航：文件", "page tab")
    check(rules is not None and states(rules).contains(pyatspi.STATE_CHECKED), "the rules page's button is checked")
    check(files is not None and not states(files).contains(pyatspi.STATE_CHECKED), "the files page's is not")
    page_groups_tell_their_pages(1)

    press("添加规则")
    settle()
    select_hears_a_new_choice("编辑动作", "设置为新值", "查找并替换")
    select_hears_a_new_choice("文件中缺少这个 Tag 时", "添加 Tag", "跳过修改")

    del events[:]
    press("保存规则")
    refusal = "请从列表选择一个可编辑的 Tag。"
    check(wait_for(lambda e: e[0] == "object:state-changed:showing" and e[1] == "notification" and e[2] == refusal
                   and e[3] == 1), "the refusal is told as a notification being shown")


try:
    run()
finally:
    program.terminate()
    try:
        program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        program.kill()
sys.exit(1 if failures else 0)
