"""Two contact books on one database, driven from outside as two people
would: a writer that inserts, edits and deletes through its dialogs, and a
watcher with a search typed and a contact selected.

Usage: two_books.py <program> <working dir> <main caption> <screenshot> [<database>]
Starts the program twice in the working folder (both find the same
database there, or through the settings both were given). After each of the
writer's changes the watcher's grid, read through AT-SPI, must show it within
LIVE_SECONDS with its search still in the box and still applied (a row the
search hides never shows) and its current contact still selected; a deleted
current contact gives way to the row after it, as after a delete of one's
own. At the end both grids, search cleared, must hold the same rows, equal to
<database> when given: a file, or a server as "psql:<conninfo>". A picture of both windows after the last change
(or at a failure) goes to <screenshot>.
"""
import sqlite3
import subprocess
import sys
import time

import pyatspi

from accessible_tree import find, press, top_level
from window_roles import application, wait_for, x_window_of

# How long a change may take to show before it counts as lost. How fast it
# shows is the live benchmark's figure (file_live_latency_ms), not a test's:
# a loaded machine or a sanitizer build is slower.
LIVE_SECONDS = 30.0
SEARCH = "555-01"
# The watcher's current contact from the start (first name, last name).
CHOSEN = ("Emily", "Carter")
FIELDS = ("First name", "Last name", "Address", "Phone")


class Insert:
    def __init__(self, row):
        self.row = row


class Edit:
    def __init__(self, who, field, text):
        self.who, self.field, self.text = who, field, text


class Delete:
    def __init__(self, who):
        self.who = who


# The writer's changes, each checked in the watcher before the next. Rows
# are the sample's; the texts typed reach beyond the Basic Multilingual Plane.
# A hidden row shows nothing at once; the next change, seen only once the
# watcher has read past it, shows it stayed hidden.
STEPS = [
    ("insert a contact the search hides", Insert(("Zoltán", "Kovács", "Fő utca 1, Hegyvár 𝄞", "+36 1 555 0100"))),
    ("insert a contact the search shows", Insert(("𝒴ara", "Okafor", "12 Baobab Close, Ikeja", "555-0177 ☎"))),
    ("edit the watcher's current contact", Edit(("Emily", "Carter"), "Address", "49 Willow Drive, Ashford 🌳")),
    ("edit a contact out of the search", Edit(("Thomas", "Reed"), "Phone", "555 0102")),
    ("edit a hidden contact into the search", Edit(("Kenji", "Watanabe"), "Phone", "555-0130 𝟘")),
    ("delete a contact beside the current one", Delete(("Margaret", "Hale"))),
    ("delete the watcher's current contact", Delete(("Emily", "Carter"))),
]


def matches(row, search):
    return any(search.casefold() in text.casefold() for text in row)


class Book:
    """One running contact book, seen through AT-SPI."""

    def __init__(self, program, workdir, label):
        self.label = label
        self.process = subprocess.Popen([program], cwd=workdir)

    def attach(self, caption):
        label = self.label
        self.app = wait_for(lambda: application(self.process.pid), f"the {label} did not appear on the AT-SPI bus")
        # Cells change under the same objects; read them fresh every time.
        self.app.setCacheMask(pyatspi.cache.NONE)
        self.window = wait_for(lambda: top_level(self.app, caption), f"no {label} window {caption!r}")
        self.x_window = x_window_of(self.process.pid, caption)
        self.grid = wait_for(lambda: find(self.window, "Contacts", ("table",)), f"no grid in the {label}")
        self.search_box = find(self.window, "Search", ("text",))

    def rows(self):
        # A row may go between reading the count and reading its cells; read again.
        for _ in range(20):
            table = self.grid.queryTable()
            cells = [[table.getAccessibleAt(r, c) for c in range(len(FIELDS))] for r in range(table.nRows)]
            if all(cell is not None for row in cells for cell in row):
                return [tuple(cell.name for cell in row) for row in cells]
        raise SystemExit(f"FAILED: the {self.label}'s grid keeps losing rows while read")

    def selected(self):
        return list(self.grid.queryTable().getSelectedRows())

    def search(self, text):
        self.search_box.queryEditableText().setTextContents(text)
        wait_for(lambda: self.search_box.queryText().getText(0, -1) == text, f"the {self.label}'s search box "
                 f"does not take {text!r}")

    def type_search(self, text):
        """Types into the search box with the keyboard, key by key."""
        click(self.search_box)
        subprocess.run(["xdotool", "type", "--delay", "50", text], check=True)
        wait_for(lambda: self.search_text() == text, f"typing {text!r} into the {self.label}'s search box "
                 f"gives {self.search_text()!r}")

    def search_text(self):
        return self.search_box.queryText().getText(0, -1)

    def button(self, name):
        return wait_for(lambda: find(self.window, name, ("push button",)), f"no button {name!r} in the {self.label}")

    def dialog(self, caption):
        def shown():
            node = top_level(self.app, caption)
            return node if node is not None and node.getState().contains(pyatspi.STATE_VISIBLE) else None
        return wait_for(shown, f"no dialog {caption!r} in the {self.label}")

    def messages(self):
        """Texts of any message box the program shows (an error on a store)."""
        texts = []
        for window in self.app:
            if window is not None and window.getRoleName() in ("alert", "dialog"):
                texts += [child.name for child in window if child is not None and child.getRoleName() == "label"]
        return texts

    def close_with(self, dialog, caption, button):
        """Presses the dialog's button and waits for it to close; returns when
        the button was pressed."""
        press(find(dialog, button, ("push button",)))
        pressed = time.monotonic()

        def gone():
            return not any(w is not None and w.name == caption and w.getState().contains(pyatspi.STATE_VISIBLE)
                           for w in self.app)
        try:
            wait_for(gone, f"{caption!r} stayed open after {button}")
        except SystemExit as failure:
            raise SystemExit(f"{failure}; the {self.label} says {self.messages()}") from None
        return pressed

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def click(node):
    """A real pointer click in the middle of the node."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2),
                    "click", "1"], check=True)


def row_of(rows, who):
    found = [i for i, row in enumerate(rows) if row[:2] == who]
    return found[0] if len(found) == 1 else None


def make_current(book, who):
    """Narrows the writer's grid to the one contact: the search makes it current."""
    book.search(who[1])
    rows = wait_for(lambda: (lambda r: r if len(r) == 1 and r[0][:2] == who else None)(book.rows()),
                    f"searching {who[1]!r} in the writer does not leave {who} alone; it shows {book.rows()}")
    if book.selected() != [0]:
        raise SystemExit(f"FAILED: the writer's only row {rows[0]} is not the current one")
    return rows[0]


def fill(dialog, values):
    for field, value in values.items():
        box = find(dialog, field, ("text",))
        box.queryEditableText().setTextContents(value)
        if box.queryText().getText(0, -1) != value:
            raise SystemExit(f"FAILED: the box {field!r} does not take {value!r}")


def shown_texts(dialog, role):
    return tuple(find(dialog, field, (role,)).queryText().getText(0, -1) if role == "text" else
                 labelled(dialog, field + ":") for field in FIELDS)


def labelled(dialog, caption):
    for child in dialog:
        if child is None or child.getRoleName() != "label":
            continue
        for relation in child.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and \
                    relation.getTarget(0).name == caption:
                return child.name
    return None


def act(writer, step, table):
    """Carries the step out in the writer; returns when OK was pressed."""
    if isinstance(step, Insert):
        press(writer.button("Insert"))
        dialog = writer.dialog("Insert new record")
        fill(dialog, dict(zip(FIELDS, step.row)))
        pressed = writer.close_with(dialog, "Insert new record", "OK")
        table.append(step.row)
        return pressed
    old = make_current(writer, step.who)
    index = table.index(old)
    if isinstance(step, Edit):
        press(writer.button("Edit"))
        dialog = writer.dialog("Edit record")
        if shown_texts(dialog, "text") != old:
            raise SystemExit(f"FAILED: the edit dialog shows {shown_texts(dialog, 'text')}, not {old}")
        fill(dialog, {step.field: step.text})
        pressed = writer.close_with(dialog, "Edit record", "OK")
        table[index] = tuple(step.text if field == step.field else text for field, text in zip(FIELDS, old))
        return pressed
    press(writer.button("Delete"))
    dialog = writer.dialog("Delete record?")
    if shown_texts(dialog, "label") != old:
        raise SystemExit(f"FAILED: the delete dialog shows {shown_texts(dialog, 'label')}, not {old}")
    pressed = writer.close_with(dialog, "Delete record?", "OK")
    del table[index]
    return pressed


def next_current(before, after, current):
    """The watcher's current row once the step is in: the same contact, or,
    when it went, the row that took its place (the last one at the end)."""
    if current in after:
        return current
    index = min(before.index(current), len(after) - 1)
    return after[index] if index >= 0 else None


def watcher_state(watcher):
    rows = watcher.rows()
    selected = watcher.selected()
    return rows, [rows[i] for i in selected if i < len(rows)]


def check_live(watcher, what, pressed, expected, current):
    """Waits for the watcher to show the expected rows; fails when they never
    come (LIVE_SECONDS) or show with the wrong current row."""
    deadline = pressed + LIVE_SECONDS
    while True:
        rows, selected = watcher_state(watcher)
        if rows == expected:
            break
        if time.monotonic() > deadline:
            raise SystemExit(f"FAILED: {what}: after {LIVE_SECONDS} s the watcher shows\n  {rows}\n"
                             f"not\n  {expected}")
        time.sleep(0.05)
    took = time.monotonic() - pressed
    wanted = [current] if current else []
    if selected != wanted:
        raise SystemExit(f"FAILED: {what}: the watcher's current contact is {selected}, not {wanted}")
    if watcher.search_text() != SEARCH:
        raise SystemExit(f"FAILED: {what}: the watcher's search box holds {watcher.search_text()!r}")
    print(f"{what}: the watcher agrees after {took:.2f} s, current {current[:2] if current else None}")


def picture(path):
    subprocess.run(["import", "-window", "root", path], check=False)


def stored(db):
    """The rows the database holds: a file's, or a server's as "psql:<conninfo>"."""
    query = 'SELECT firstname, lastname, address, phone FROM "Table1" ORDER BY "ID"'
    if db.startswith("psql:"):
        out = subprocess.run(["psql", "-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-F", "\x1f", "-c", query,
                              db[len("psql:"):]], check=True, capture_output=True, text=True).stdout
        return [tuple(line.split("\x1f")) for line in out.splitlines()]
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as c:
        rows = c.execute(query).fetchall()
    return [tuple(v or "" for v in row) for row in rows]


def run(writer, watcher, db, screenshot):
    # Apart on the screen, so clicks reach the right one and the picture shows both.
    subprocess.run(["xdotool", "windowmove", "--sync", str(writer.x_window), "0", "0"], check=True)
    subprocess.run(["xdotool", "windowmove", "--sync", str(watcher.x_window), "0", "512"], check=True)
    table = wait_for(lambda: writer.rows(), "the writer shows no contacts")
    if watcher.rows() != table:
        raise SystemExit(f"FAILED: the two books start with different rows:\n  {table}\n  {watcher.rows()}")

    watcher.type_search(SEARCH)
    expected = [row for row in table if matches(row, SEARCH)]
    wait_for(lambda: watcher.rows() == expected, f"the watcher's search {SEARCH!r} does not show {expected}")
    index = row_of(expected, CHOSEN)
    click(watcher.grid.queryTable().getAccessibleAt(index, 0))
    wait_for(lambda: watcher.selected() == [index], f"clicking {CHOSEN} in the watcher does not select it")
    current = expected[index]
    print(f"watcher: search {SEARCH!r}, {len(expected)} rows, current {current[:2]}")

    for what, step in STEPS:
        pressed = act(writer, step, table)
        before = expected
        expected = [row for row in table if matches(row, SEARCH)]
        current = next_current(before, expected, current)
        check_live(watcher, what, pressed, expected, current)

    picture(screenshot)
    # The grid's selection is one thing, the row the dialogs act on another.
    press(watcher.button("Edit"))
    dialog = watcher.dialog("Edit record")
    if shown_texts(dialog, "text") != current:
        raise SystemExit(f"FAILED: the watcher's edit dialog opens on {shown_texts(dialog, 'text')}, not {current}")
    watcher.close_with(dialog, "Edit record", "Cancel")
    writer.search("")
    watcher.search("")
    wait_for(lambda: writer.rows() == table, f"the writer does not show\n  {table}\nbut\n  {writer.rows()}")
    wait_for(lambda: watcher.rows() == table, f"the watcher does not show\n  {table}\nbut\n  {watcher.rows()}")
    if db and stored(db) != table:
        raise SystemExit(f"FAILED: the database holds\n  {stored(db)}\nnot\n  {table}")
    print(f"both books show the same {len(table)} contacts")


def main():
    program, workdir, caption, screenshot = sys.argv[1:5]
    db = sys.argv[5] if len(sys.argv) > 5 else None
    # The accessibility bus and registry start on first use; a program that
    # starts before they answer never joins them, so wake them first.
    wait_for(lambda: pyatspi.Registry.getDesktop(0) is not None, "the AT-SPI registry did not start")
    books = []
    try:
        books = [Book(program, workdir, "writer"), Book(program, workdir, "watcher")]
        for book in books:
            book.attach(caption)
        try:
            run(*books, db, screenshot)
        except BaseException:
            picture(screenshot)
            raise
    finally:
        for book in books:
            book.stop()


if __name__ == "__main__":
    main()
