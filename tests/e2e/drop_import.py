"""Drops a vCard file on the contact book's real window and answers its
question through AT-SPI, as a user with a file manager and a screen reader
would.

Usage: drop_import.py <program> <working dir> <main caption> <vcf file>
Starts the program, drops the file on its main window through XDND
(xdnd_drop.py), checks the question reads "Import from FILE: N new, ..." with
N the cards python3-vobject finds in the file, presses Yes, and checks the
database in the working folder gained those contacts.
"""
import os
import sqlite3
import subprocess
import sys

import pyatspi
import vobject
from window_roles import application, wait_for, x_window_of

HERE = os.path.dirname(os.path.abspath(__file__))


def cards_of(path):
    """(given, family) of each card vobject finds with a field we keep."""
    with open(path, encoding="utf-8", newline="") as f:
        cards = list(vobject.readComponents(f.read()))
    kept = [c for c in cards if any(k in c.contents for k in ("n", "fn", "adr", "tel"))]
    names = []
    for card in kept:
        n = card.contents.get("n", [None])[0]
        if n and (n.value.given or n.value.family):
            names.append((n.value.given, n.value.family))
    return len(kept), names


def find(node, role, predicate):
    if node.getRoleName() == role and predicate(node):
        return node
    for child in node:
        if child is not None:
            found = find(child, role, predicate)
            if found:
                return found
    return None


def question_box(app):
    """The message box's text and its Yes button, once it shows."""
    for window in app:
        if window is None or window.getRoleName() not in ("dialog", "alert", "window", "frame"):
            continue
        label = find(window, "label", lambda n: n.name.startswith("Import "))
        yes = find(window, "push button", lambda n: n.name.replace("&", "") == "Yes")
        if label and yes:
            return label.name, yes
    return None


def contacts(db):
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as c:
        return c.execute("SELECT firstname, lastname FROM Table1 ORDER BY ID").fetchall()


def main():
    program, workdir, caption, vcf = sys.argv[1:5]
    count, names = cards_of(vcf)
    db = os.path.join(workdir, "Database1.mdb")
    before = contacts(db)
    wait_for(lambda: pyatspi.Registry.getDesktop(0) is not None, "the AT-SPI registry did not start")
    process = subprocess.Popen([program], cwd=workdir)
    drop = None
    try:
        app = wait_for(lambda: application(process.pid), f"{program} did not appear on the AT-SPI bus")
        window = x_window_of(process.pid, caption)
        drop = subprocess.Popen([sys.executable, os.path.join(HERE, "xdnd_drop.py"), hex(window), vcf],
                                stdout=subprocess.PIPE, text=True)
        text, yes = wait_for(lambda: question_box(app), "no question after the drop")
        expected = f"Import from {os.path.basename(vcf)}: {count} new, 0 updated, 0 unchanged, "
        if not text.splitlines()[0].startswith(expected):
            raise SystemExit(f"FAILED: the question reads {text!r}, not {expected!r}")
        print(f"asked: {text!r}")
        yes.queryAction().doAction(0)
        out, _ = drop.communicate(timeout=60)
        if drop.returncode != 0 or "finished" not in out:
            raise SystemExit(f"FAILED: the drop did not finish ({out!r})")
        after = wait_for(lambda: (lambda rows: rows if len(rows) == len(before) + count else None)(contacts(db)),
                         f"the database did not gain {count} contacts")
        added = after[len(before):]
        missing = [n for n in names if n not in added]
        if missing:
            raise SystemExit(f"FAILED: contacts missing after the import: {missing}; stored {added}")
        print(f"imported {count} contacts")
    finally:
        if drop and drop.poll() is None:
            drop.kill()
        process.terminate()
        process.wait(timeout=10)


if __name__ == "__main__":
    main()
