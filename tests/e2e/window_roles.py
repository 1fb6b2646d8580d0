"""Reads a running program's windows through AT-SPI, as a screen reader does.

Usage: window_roles.py <program> <working dir> <main caption> <button> <dialog caption>
Starts the program, waits for its main window, presses <button> through its
AT-SPI action, and checks that both the main window and the dialog that
opens are reported with a window role ("frame" or "dialog") and their caption.
"""
import subprocess
import sys
import time

import pyatspi

WINDOW_ROLES = {"frame", "dialog", "window"}


def wait_for(probe, what, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    raise SystemExit(f"FAILED: {what}")


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def x_window_of(pid, caption):
    """The id of the program's mapped X window with that caption."""
    from Xlib import X, display  # only the tests that move or drop on windows need it

    d = display.Display()
    net_pid = d.intern_atom("_NET_WM_PID")

    def probe():
        for w in d.screen().root.query_tree().children:
            try:
                p = w.get_full_property(net_pid, X.AnyPropertyType)
                if p and p.value[0] == pid and w.get_wm_name() == caption \
                        and w.get_attributes().map_state == X.IsViewable:
                    return w.id
            except Exception:  # a window that went away meanwhile
                continue
        return None
    return wait_for(probe, f"no mapped X window {caption!r} of the program")


def top_levels(app):
    return [(child.getRoleName(), child.name) for child in app if child is not None]


def find_button(node, name):
    if node.getRoleName() == "push button" and node.name == name:
        return node
    for child in node:
        if child is not None:
            found = find_button(child, name)
            if found:
                return found
    return None


def check_window(app, caption):
    def probe():
        for role, name in top_levels(app):
            if name == caption:
                return role
        return None
    role = wait_for(probe, f"no top-level window named {caption!r}; seen {top_levels(app)}")
    if role not in WINDOW_ROLES:
        raise SystemExit(f"FAILED: {caption!r} reports the role {role!r}, not a window role")
    print(f"{role}: {caption}")


def main():
    program, workdir, caption, button, dialog = sys.argv[1:6]
    # The accessibility bus and registry start on first use; a program that
    # starts before they answer never joins them, so wake them first.
    wait_for(lambda: pyatspi.Registry.getDesktop(0) is not None, "the AT-SPI registry did not start")
    process = subprocess.Popen([program], cwd=workdir)
    try:
        app = wait_for(lambda: application(process.pid), f"{program} did not appear on the AT-SPI bus")
        check_window(app, caption)
        main_window = next(child for child in app if child is not None and child.name == caption)
        target = wait_for(lambda: find_button(main_window, button), f"no button {button!r}")
        target.queryAction().doAction(0)
        check_window(app, dialog)
    finally:
        process.terminate()
        process.wait(timeout=10)


if __name__ == "__main__":
    main()
