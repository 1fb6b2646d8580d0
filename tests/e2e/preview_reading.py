"""Reads the "All" report's preview as a screen reader does, through AT-SPI.

Usage: preview_reading.py <program> <working dir> <main caption>
Presses All; then the focused page must be named after the report and the
page and give its text in reading order, the page and zoom boxes must be
named, and Tab must go from the page to the first tool bar button.
"""
import subprocess
import sys

import pyatspi

from preview_vcard import find, in_app, press
from window_roles import application, find_button, wait_for


def focused(node):
    if node.getState().contains(pyatspi.STATE_FOCUSED):
        return node
    for child in node:
        if child is not None:
            found = focused(child)
            if found:
                return found
    return None


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return relation.getTarget(0).name.replace("&", "")
    return None


def main():
    program, workdir, caption = sys.argv[1:4]
    wait_for(lambda: pyatspi.Registry.getDesktop(0) is not None, "the AT-SPI registry did not start")
    process = subprocess.Popen([program], cwd=workdir)
    failures = []
    try:
        app = wait_for(lambda: application(process.pid), f"{program} did not appear on the AT-SPI bus")
        main_window = wait_for(lambda: next((w for w in app if w is not None and w.name == caption), None),
                               f"no main window {caption!r}")
        press(wait_for(lambda: find_button(main_window, "All"), "no All button"))
        preview = wait_for(lambda: next((w for w in app if w is not None and w.name == "Preview"), None),
                           "no preview window")
        page = wait_for(lambda: focused(preview), "nothing in the preview has the focus")
        if page.getRoleName() != "document frame" or not page.name.startswith("All records, page 1 of "):
            failures.append(f"the focus is on {page.getRoleName()} {page.name!r}")
        lines = page.queryText().getText(0, -1).split("\n")
        if lines[:2] != ["All records", "ID First Name Last Name Address Phone"]:
            failures.append(f"the page reads {lines[:2]}")
        page_box = in_app(app, {"spin button"}, "Page")
        if page_box is None:
            failures.append("no spin button named Page")
        zoom = find(preview, {"combo box"}, "100%")  # a combo box's own name is its text
        if zoom is None or labelled_by(zoom) != "Zoom":
            failures.append(f"the zoom box is labelled {labelled_by(zoom) if zoom else None!r}")
        subprocess.run(["xdotool", "key", "--delay", "200", "Tab"], check=True)
        def moved():
            node = focused(preview)
            return node if node is not None and node.name != page.name else None

        after_tab = wait_for(moved, "Tab left the focus on the page")
        if after_tab.name != "Print":
            failures.append(f"Tab goes to {after_tab.getRoleName()} {after_tab.name!r}")
    finally:
        process.terminate()
        process.wait(timeout=10)
    if failures:
        raise SystemExit("FAILED: " + "; ".join(failures))
    print("the preview reads as expected")


if __name__ == "__main__":
    main()
