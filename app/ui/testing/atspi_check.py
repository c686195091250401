#!/usr/bin/python3
"""What a screen reader reads over AT-SPI from the demonstration window: the menu bar's Chinese items,
the current page, a plain select's choice and a new choice made with the arrow keys, a refusal told as
a notification, empty text fields heard on focus inside their named dialog, and a preview's end told.

Run on an X server inside a D-Bus session with the accessibility bus up (with_atspi_bus.sh):
atspi_check.py <selvane binary>. It starts the program, walks and works the window through AT-SPI only, and exits 0
when every check holds.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

from atspi_tree import APP, application, find

binary = sys.argv[1]
# A runtime folder of its own: the single-instance lock of a Selvane the user runs meanwhile would
# take this start's hand-over.
runtime = tempfile.mkdtemp(prefix="selvane-atspi-")
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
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


def all_under(at, depth=0):
    """Every object under `at`, depth first in child order."""
    out = []
    try:
        for c in at:
            if c is not None:
                out.append(c)
                if depth < 6:
                    out.extend(all_under(c, depth + 1))
    except Exception:
        pass
    return out


def menu_reads_chinese():
    bar = find(application(), lambda o: o.getRoleName() == "menu bar")
    check(bar is not None, "the window has a menu bar")
    if bar is None:
        return
    titles = [c.name for c in bar]
    check(titles == ["Selvane", "文件(F)", "编辑(E)", "窗口(W)"],
          "the menu bar reads Selvane 文件(F) 编辑(E) 窗口(W) (read %s)" % titles)
    items = [o.name for o in all_under(bar) if o.getRoleName() == "menu item" and o.name]
    for wanted in ["关于 Selvane", "检查更新…", "退出 Selvane", "关闭窗口", "撤销", "重做", "剪切", "复制", "粘贴",
                   "全选", "最小化", "缩放"]:
        check(wanted in items, "the menu item %s is on the bus" % wanted)
    english = [n for n in items if n not in titles and n.isascii()]
    check(not english, "no menu item reads in English (read %s)" % english)


TAB = 0xFF09
ESCAPE = 0xFF1B


def ancestor_of(at, wanted):
    up = at.parent if at is not None else None
    while up is not None:
        if wanted(up):
            return up
        up = up.parent
    return None


def field_is_heard_on_focus(name, value):
    """Tab onto an empty text field: a screen reader that hears the field's caret move before its
    focus takes it for focused already and says nothing, so its focus must come first; it speaks
    the name, the role and the value (empty) and, entering the dialog, the dialog's title."""
    del events[:]
    key(TAB)
    check(wait_for(lambda e: e[0] == "object:state-changed:focused" and e[2] == name and e[3] == 1),
          "Tab onto %s tells its focus" % name)
    settle(0.3)
    mine = [e for e in events if e[2] == name and e[0] in (
        "object:state-changed:focused", "object:text-caret-moved", "object:text-selection-changed")]
    check(bool(mine) and mine[0][0] == "object:state-changed:focused",
          "%s tells its focus before its caret (told %s)" % (name, [e[0] for e in mine]))
    field = named(name, "text")
    check(field is not None and states(field).contains(pyatspi.STATE_FOCUSED), "%s is the focused text" % name)
    if field is None:
        return
    check(text_of(field) == value, "%s reads %r (read %r)" % (name, value, text_of(field)))
    dialog = ancestor_of(field, lambda o: o.getRoleName() == "dialog")
    check(dialog is not None and dialog.name == "添加编辑规则", "%s lies in the dialog 添加编辑规则" % name)


def rule_fields_and_preview_are_heard():
    pyatspi.Registry.registerEventListener(heard, "object:text-caret-moved", "object:text-selection-changed")
    action = named("编辑动作", "combo box")
    check(action is not None, "the action select is on the bus")
    if action is None:
        return
    action.queryComponent().grabFocus()
    settle()
    field_is_heard_on_focus("查找", "")
    field_is_heard_on_focus("替换为", "")

    del events[:]
    key(ESCAPE)
    settle()
    dialog = named("添加编辑规则", "dialog")
    check(dialog is None or not states(dialog).contains(pyatspi.STATE_SHOWING), "Escape closes the rule dialog")
    del events[:]
    press("修改预览 · Dry Run")
    check(wait_for(lambda e: e[0] == "object:state-changed:showing" and e[1] == "notification"
                   and e[2] == "预览已就绪" and e[3] == 1), "the preview's end is told as a notification")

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

RETURN = 0xFF0D
removed = []


def heard_removed(event):
    try:
        if event.host_application is not None and event.host_application.name == APP:
            removed.append((event.source.name, event.any_data))
    except Exception:
        pass


pyatspi.Registry.registerEventListener(heard_removed, "object:text-changed:delete")


def focus_and_return(name, role):
    at = named(name, role)
    check(at is not None, "the window has the %s %s" % (role, name))
    if at is None:
        return None
    at.queryComponent().grabFocus()
    check(wait_for(lambda e: e[0] == "object:state-changed:focused" and e[2] == name and e[3] == 1),
          "%s takes the focus" % name)
    key(RETURN)
    return at


def return_presses_and_a_new_choice_is_no_deletion():
    """Return presses the focused button outside a dialog; a select's new choice is told as text put
    in, not as the old choice (the whole selection) deleted first, which is heard as
    "Selection deleted."; the release notes' body, their first stop, is heard with the notes."""
    key(ESCAPE)  # a dialog left open before
    settle()
    for page in ("导航：文件", "导航：编辑规则"):
        nav = focus_and_return(page, "page tab")
        end = time.time() + 5
        while nav is not None and not states(nav).contains(pyatspi.STATE_CHECKED) and time.time() < end:
            settle(0.1)
        check(nav is not None and states(nav).contains(pyatspi.STATE_CHECKED), "Return on %s shows its page" % page)
    del events[:]
    focus_and_return("添加规则", "push button")
    check(wait_for(lambda e: e[0] == "object:state-changed:focused" and e[2] == "选择并搜索 Tag" and e[3] == 1),
          "Return on 添加规则 opens the rule dialog")
    # The offers' popup takes the keyboard with a grab and gives it back: never heard as the
    # window activated again ("Selvane frame."), which takes a screen reader off the field.
    del events[:]
    for k in (0x70, 0x61, 0x74):  # p a t
        key(k)
        settle(0.2)
    settle(0.8)
    key(DOWN)
    settle(0.3)
    key(RETURN)
    settle(0.8)
    check(not any(e[0] == "window:activate" for e in events), "typing and picking a tag activates no window")
    focused = [e for e in events if e[0] == "object:state-changed:focused" and e[3] == 1]
    check(bool(focused) and focused[-1][2] == "选择并搜索 Tag",
          "after the pick the reader is back on 选择并搜索 Tag (%s)" % [e[2] for e in focused])
    box = named("编辑动作", "combo box")
    if box is not None:
        box.queryComponent().grabFocus()
        settle()
        del events[:]
        del removed[:]
        key(DOWN)
        check(wait_for(lambda e: e[0] == "object:text-changed:insert" and e[2] == "编辑动作"),
              "Down on 编辑动作 tells the new choice")
        settle(0.3)
        check(not any(r[0] == "编辑动作" for r in removed), "the old choice is not told as deleted (%s)" % removed)
    key(ESCAPE)
    settle()
    del events[:]
    focus_and_return("更新说明", "push button")
    check(wait_for(lambda e: e[0] == "object:state-changed:focused" and e[2] == "更新说明正文" and e[3] == 1),
          "Return on 更新说明 opens the notes at their body")
    body = find(application(), lambda o: o.name == "更新说明正文")
    description = body.description if body is not None else ""
    check(description.startswith("Selvane 更新说明") and "0.3.7" in description,
          "the notes' body is heard with the notes (%s...)" % description[:40])
    key(ESCAPE)
    settle()

    # The preview's row menu, opened from the keyboard, starts on its first action.
    focus_and_return("修改预览 · Dry Run", "push button")
    search = None
    end = time.time() + 10
    while search is None and time.time() < end:
        settle(0.3)
        search = find(application(), lambda o: o.name == "搜索修改记录" and states(o).contains(pyatspi.STATE_SHOWING))
    check(search is not None, "Return on 修改预览 · Dry Run shows the preview")
    if search is None:
        return
    search.queryComponent().grabFocus()
    settle()
    key(TAB)  # to the table
    settle()
    key(DOWN)
    settle()
    del events[:]
    key(0xFF67)  # the menu key
    check(wait_for(lambda e: e[0] == "object:state-changed:focused" and e[2] == "复制原始值" and e[3] == 1),
          "the menu key opens the row menu, heard on 复制原始值")
    key(ESCAPE)
    settle()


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
    menu_reads_chinese()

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

    rule_fields_and_preview_are_heard()

    return_presses_and_a_new_choice_is_no_deletion()


try:
    run()
finally:
    program.terminate()
    try:
        program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        program.kill()
sys.exit(1 if failures else 0)
