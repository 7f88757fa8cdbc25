#!/usr/bin/python3
# An AT-SPI client, as a screen reader sees the installer: reads the tree of
# each card, checks roles, names, states and values, and acts only through
# the controls' actions. Every step waits for its outcome (polling, with a
# limit), never for a fixed time.
#
#   accessible_tree.py start     start card, terms box ticked through its
#                                action, custom card, quit box (keeps going),
#                                installing card (the server stalls)
#   accessible_tree.py failure   install; the failure card
#   accessible_tree.py complete  install; the completion card
#   accessible_tree.py popup     the update announcement, its button pressed
#                                through its action; the installing card
#                                without a close button (the server stalls)
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

MAIN = "HalvornOrvistore 安装程序"
LIMIT_S = 60


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def pause():
    """A tenth of a second, delivering the events that arrive meanwhile."""
    end = time.monotonic() + 0.1
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.01)


def wait_for(what, probe, limit=LIMIT_S):
    """The first true answer of probe(), polled until `limit` seconds."""
    end = time.monotonic() + limit
    last_error = None
    while time.monotonic() < end:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # a window or object going away mid-read
            last_error = error
        pause()
    fail("timed out waiting for " + what + (f" ({last_error})" if last_error else ""))


def frames():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for frame in app:
            if frame is not None:
                yield frame


def frame_named(name):
    for frame in frames():
        if frame.name == name and frame.getState().contains(pyatspi.STATE_SHOWING):
            return frame
    return None


def canvas_of(frame):
    """The panel the controls live in."""
    for child in frame:
        if child is not None and child.getRole() == pyatspi.ROLE_PANEL:
            return child
    return None


ROLES = {
    pyatspi.ROLE_PUSH_BUTTON: "button",
    pyatspi.ROLE_CHECK_BOX: "check box",
    pyatspi.ROLE_LINK: "link",
    pyatspi.ROLE_PROGRESS_BAR: "progress bar",
    pyatspi.ROLE_STATIC: "static text",
    pyatspi.ROLE_ENTRY: "edit",
}
# The keyboard focus is left out: where it starts is the keyboard's business.
STATES = [(pyatspi.STATE_CHECKED, "checked")]


def line(obj):
    """role "name" [checked focused disabled] = value -> action"""
    text = f'{ROLES.get(obj.getRole(), obj.getRoleName())} "{obj.name}"'
    states = obj.getState()
    flags = [n for s, n in STATES if states.contains(s)]
    if not states.contains(pyatspi.STATE_ENABLED):
        flags.append("disabled")
    if not states.contains(pyatspi.STATE_SHOWING):
        flags.append("invisible")
    if flags:
        text += " [" + " ".join(flags) + "]"
    interfaces = obj.get_interfaces()
    if "Value" in interfaces:
        value = obj.queryValue()
        text += f" = {value.currentValue:g} of {value.minimumValue:g}..{value.maximumValue:g}"
    elif "Text" in interfaces:
        text += " = " + obj.queryText().getText(0, -1)
    if "Action" in interfaces:
        action = obj.queryAction()
        if action.nActions:
            text += " -> " + action.getName(0)
    return text


def tree(canvas):
    canvas.clearCache()
    return [line(child) for child in canvas if child is not None]


def child_named(canvas, role, name):
    for child in canvas:
        if child is not None and ROLES.get(child.getRole()) == role and child.name == name:
            return child
    return None


def act(canvas, role, name):
    target = wait_for(f'{role} "{name}"', lambda: child_named(canvas, role, name))
    action = target.queryAction()
    if not action.doAction(0):
        fail(f'{role} "{name}" refused its action')


def expect_tree(card, canvas, want, limit=LIMIT_S):
    """Waits for the card's tree to read `want` (a card changes in steps)."""
    seen = []

    def matches(row, wanted):
        return row in wanted if isinstance(wanted, tuple) else row == wanted

    def probe():
        seen[:] = tree(canvas)
        return len(seen) == len(want) and all(matches(r, w) for r, w in zip(seen, want))

    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            if probe():
                print(f"{card} card: {len(want)} controls read as expected")
                return
        except Exception:
            pass
        pause()
    fail(f"{card} card reads\n  " + "\n  ".join(seen) + "\nwanted\n  " +
         "\n  ".join(" or ".join(w) if isinstance(w, tuple) else w for w in want))


MINI = 'button "最小化" -> press'
# The progress line while the server holds back every answer: downloading at
# first, waiting for the network once nothing has come for a few seconds
# (how soon the tree is read depends on the machine's load).
HELD_BACK = ('static text "0.00% 正在下载，请稍候..."', 'static text "0.00% 正在等待网络恢复，请稍候..."')
CLOSE = 'button "关闭" -> press'


def start_card(ticked):
    box = 'check box "阅读并同意"' + (" [checked]" if ticked else "") + " -> toggle"
    install = 'button "立即安装"' + ("" if ticked else " [disabled]") + " -> press"
    return [MINI, CLOSE, install, box, 'link "用户协议" -> jump', 'link "隐私条款" -> jump',
            'button "自定义安装" -> press', 'link "自定义安装" -> jump']


def main_canvas():
    frame = wait_for("the installer window on the accessibility bus", lambda: frame_named(MAIN))
    return wait_for("the window's controls", lambda: canvas_of(frame) if canvas_of(frame).childCount else None)


def run_start():
    canvas = main_canvas()
    expect_tree("start", canvas, start_card(False))
    # The terms box, ticked the way a screen reader user does it.
    act(canvas, "check box", "阅读并同意")
    expect_tree("start (ticked)", canvas, start_card(True))

    act(canvas, "link", "自定义安装")
    custom = wait_for("the install path box", lambda: child_named(canvas, "edit", "安装位置"))
    path = custom.queryText().getText(0, -1)
    if "Velmora" not in path:
        fail("the path box reads " + repr(path))
    expect_tree("custom", canvas, start_card(True) + [
        'static text "安装位置："', f'edit "安装位置" [disabled] = {path}', 'button "浏览" -> press',
        'check box "添加到快捷启动栏" [checked] -> toggle', 'check box "添加到桌面快捷方式" [checked] -> toggle',
        'check box "开机自启动" [checked] -> toggle'])
    act(canvas, "link", "自定义安装")
    expect_tree("start (collapsed)", canvas, start_card(True))

    # The quit box, read and then answered with the choice that keeps going.
    act(canvas, "button", "关闭")
    box = wait_for("the quit box", lambda: frame_named("退出安装"))
    box_canvas = wait_for("the quit box's controls", lambda: canvas_of(box))
    rows = wait_for("the quit box's buttons", lambda: (lambda t: t if len(t) >= 6 else None)(tree(box_canvas)))
    names = list(rows)
    for want in ['button "关闭" -> press', 'static text "退出安装"',
                 'static text "确定要退出安装HalvornOrvistore程序吗？"', 'link "问题反馈" -> jump']:
        if want not in names:
            fail("the quit box lacks " + want + ": " + repr(names))
    for word in ("退出", "取消"):
        if not any(r.startswith(f'button "{word}"') and r.endswith("-> press") for r in names):
            fail(f"the quit box has no button {word}: " + repr(names))
    print("quit box: " + "; ".join(names))
    act(box_canvas, "button", "取消")
    wait_for("the quit box to close", lambda: frame_named("退出安装") is None)

    act(canvas, "button", "立即安装")
    # The server holds back every answer: the card stays at 0.
    expect_tree("installing", canvas, [
        MINI, CLOSE, 'button "第1张图片" -> press', 'button "第2张图片" -> press', 'button "第3张图片" -> press',
        'button "第4张图片" -> press', HELD_BACK, 'button "问题反馈" -> press',
        'link "问题反馈" -> jump', 'progress bar "安装进度" = 0 of 0..100'])


def run_popup():
    frame = wait_for("the update announcement on the accessibility bus", lambda: frame_named("更新公告"))
    canvas = wait_for("the announcement's controls", lambda: canvas_of(frame) if canvas_of(frame).childCount else None)
    expect_tree("announcement", canvas, ['button "立即更新" -> press'])
    act(canvas, "button", "立即更新")
    wait_for("the announcement to close", lambda: frame_named("更新公告") is None)
    # No close button while it installs; the server holds back every answer.
    expect_tree("popup installing", main_canvas(), [
        MINI, 'button "第1张图片" -> press', 'button "第2张图片" -> press', 'button "第3张图片" -> press',
        'button "第4张图片" -> press', HELD_BACK, 'button "问题反馈" -> press',
        'link "问题反馈" -> jump', 'progress bar "安装进度" = 0 of 0..100'])


def run_failure():
    canvas = main_canvas()
    act(canvas, "check box", "阅读并同意")
    wait_for("the install button", lambda: "disabled" not in line(child_named(canvas, "button", "立即安装")))
    act(canvas, "button", "立即安装")

    def failed():
        rows = tree(canvas)
        return rows if 'static text "安装失败，请重试"' in rows else None

    # The carousel's buttons may or may not stay: that is the card's business.
    rows = wait_for("the failure card", failed, 120)
    want_tail = ['static text "安装失败，请重试"', 'button "问题反馈" -> press', 'link "问题反馈" -> jump']
    if rows[:2] != [MINI, CLOSE] or rows[-4:-1] != want_tail or not rows[-1].startswith('progress bar "安装进度" = '):
        fail("failure card reads " + repr(rows))
    print("failure card: " + "; ".join(rows))


class Events:
    """The events a screen reader hears, as (type, source name, detail1)."""

    TYPES = ["object:state-changed:checked", "object:state-changed:focused", "object:value-changed",
             "object:property-change:accessible-value", "object:children-changed"]

    def __init__(self):
        self.seen = []
        pyatspi.Registry.registerEventListener(self.on_event, *self.TYPES)

    def on_event(self, event):
        try:
            # For a change of children: the child's name.
            source = event.any_data if "children-changed" in event.type else event.source
            name = source.name
        except Exception:
            name = None
        self.seen.append((event.type, name, event.detail1))

    def expect(self, what, match):
        return wait_for(what, lambda: next((e for e in self.seen if match(e)), None))


def press_key(key):
    """A key into the installer window, as the keyboard would send it."""
    win = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^velmora_install$"],
                         capture_output=True, text=True).stdout.split()
    if not win:
        fail("no installer window for the keyboard")
    subprocess.run(["xdotool", "windowfocus", "--sync", win[0]], capture_output=True)
    subprocess.run(["xdotool", "key", key], check=True)


def run_complete():
    events = Events()
    canvas = main_canvas()
    act(canvas, "check box", "阅读并同意")
    events.expect("the terms box's checked event",
                  lambda e: e[0] == "object:state-changed:checked" and e[1] == "阅读并同意" and e[2] == 1)
    wait_for("the install button", lambda: "disabled" not in line(child_named(canvas, "button", "立即安装")))

    # Tab: some control takes the focus and says so, and reads as focused.
    press_key("Tab")
    focused = events.expect("a focus event", lambda e: e[0] == "object:state-changed:focused" and e[2] == 1)
    canvas.clearCache()
    if not any(c is not None and c.name == focused[1] and c.getState().contains(pyatspi.STATE_FOCUSED)
               for c in canvas):
        fail(f"the focus event named {focused[1]!r}, which does not read as focused")
    print(f"focus event: {focused[1]}")

    act(canvas, "button", "立即安装")
    events.expect("the installing card's controls",
                  lambda e: e[0].startswith("object:children-changed:add") and e[1] == "安装进度")
    events.expect("a progress value event",
                  lambda e: e[0] in ("object:value-changed", "object:property-change:accessible-value") and
                  e[1] == "安装进度")
    expect_tree("complete", canvas, [MINI, CLOSE, 'button "安装完成" -> press'], 180)
    values = [e for e in events.seen if e[1] == "安装进度" and "value" in e[0]]
    print(f"progress value events: {len(values)}")


if __name__ == "__main__":
    {"start": run_start, "failure": run_failure, "complete": run_complete, "popup": run_popup}[sys.argv[1]]()
    print("accessible tree: " + sys.argv[1] + " passed")
