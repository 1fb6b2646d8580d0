"""Exports the "All" report's rows as vCard from the contact book's real
preview, driven through AT-SPI, and reads the file back with python3-vobject.

Usage: preview_vcard.py <program> <working dir> <main caption> <vcf file>
Presses All, clicks the preview's Export button with the pointer, chooses
the vCard file with the keyboard, types <vcf file> into the file dialog and
saves; then checks every contact of the database in the working folder is in
the file as vobject reads it.
"""
import os
import sqlite3
import subprocess
import sys

import pyatspi
import vobject

from window_roles import application, find_button, wait_for


def find(node, roles, name):
    if node.getRoleName() in roles and node.name.replace("&", "") == name:
        return node
    for child in node:
        if child is not None:
            found = find(child, roles, name)
            if found:
                return found
    return None


def in_app(app, roles, name):
    for window in app:
        if window is not None:
            found = find(window, roles, name)
            if found:
                return found
    return None


def first_of_role(node, role):
    if node.getRoleName() == role:
        return node
    for child in node:
        if child is not None:
            found = first_of_role(child, role)
            if found:
                return found
    return None


def press(node):
    node.queryAction().doAction(0)


def click(node):
    """A real pointer click in the middle of the node."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2),
                    "click", "1"], check=True)


def read_back(path):
    with open(path, encoding="utf-8", newline="") as f:
        cards = list(vobject.readComponents(f.read()))
    rows = []
    for card in cards:
        n = card.contents["n"][0].value
        adr = card.contents.get("adr", [None])[0]
        tel = card.contents.get("tel", [None])[0]
        rows.append((n.given, n.family, adr.value.street if adr else "", tel.value if tel else ""))
    return sorted(rows)


def stored(db):
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as c:
        rows = c.execute("SELECT firstname, lastname, address, phone FROM Table1").fetchall()
    return sorted(tuple(v or "" for v in row) for row in rows)


def main():
    program, workdir, caption, vcf = sys.argv[1:5]
    wait_for(lambda: pyatspi.Registry.getDesktop(0) is not None, "the AT-SPI registry did not start")
    process = subprocess.Popen([program], cwd=workdir)
    try:
        app = wait_for(lambda: application(process.pid), f"{program} did not appear on the AT-SPI bus")
        main_window = wait_for(lambda: next((w for w in app if w is not None and w.name == caption), None),
                               f"no main window {caption!r}")
        press(wait_for(lambda: find_button(main_window, "All"), "no All button"))
        button_roles = {"push button", "button with menu", "toggle button"}
        click(wait_for(lambda: in_app(app, button_roles, "Export"), "no Export button in the preview"))
        # Qt does not show the open menu to AT-SPI; vCard is its last item,
        # and the file dialog's caption says which one was chosen.
        subprocess.run(["xdotool", "key", "--delay", "200", "Up", "Return"], check=True)
        dialog = wait_for(lambda: next((w for w in app if w is not None and w.name == "Export to vCard"), None),
                          "no file dialog \"Export to vCard\"")
        name_box = wait_for(lambda: find(dialog, {"text", "entry"}, "File name:"), "no file name box")
        name_box.queryEditableText().setTextContents(vcf)
        press(wait_for(lambda: find(dialog, {"push button"}, "Save"), "no Save button in the file dialog"))
        wait_for(lambda: os.path.exists(vcf), f"{vcf} was not written", seconds=60)
        # A screen reader hears where the export went from the status bar.
        # Looked up afresh each time: the file dialog may still be going away.
        def status_bar():
            preview = next((w for w in app if w is not None and w.name == "Preview"), None)
            return preview and first_of_role(preview, "status bar")

        def told(bar):
            return bar and bar.name.startswith("Saved ") and bar.name.endswith(" to " + os.path.basename(vcf))

        wait_for(lambda: told(status_bar()), "the preview's status bar does not tell where the export went",
                 seconds=60)
    finally:
        process.terminate()
        process.wait(timeout=10)
    expected = stored(os.path.join(workdir, "Database1.mdb"))
    got = read_back(vcf)
    if got != expected:
        raise SystemExit(f"FAILED: vobject reads {got}\nthe database holds {expected}")
    print(f"vobject read {len(got)} contacts back")


if __name__ == "__main__":
    main()
