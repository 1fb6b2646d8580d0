"""Walks a running program's accessible tree through AT-SPI, as a screen
reader does, prints it, and checks what a screen-reader user relies on.

Usage: accessible_tree.py <program> <working dir> <main caption> [<opener>=<dialog caption> ...]
Walks the main window, then for each opener presses the button or menu item
of that name, walks the dialog that opens and closes it with its Cancel (or
OK) button. Fails on:
- a focusable control without a name;
- a text box, or a text bound to a field (a label beside a caption label),
  without a "labelled by" relation;
- a link shown as plain text (a focusable label) instead of a link;
- focusable controls of one role and name that no description tells apart
  (fifty-five "Source" buttons);
- a banner without a name, and a table whose row headers are unnamed.
"""
import subprocess
import sys
import time

import pyatspi

from window_roles import application, wait_for

problems = []


def top_level(app, caption):
    for child in app:
        if child is not None and child.name == caption:
            return child
    return None


def children(node):
    return [child for child in node if child is not None]


def labelled_by(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def describe(node, states):
    role = node.getRoleName()
    line = f"{role} {node.name!r}"
    if node.description:
        line += f" description={node.description!r}"
    labels = labelled_by(node)
    if labels:
        line += f" labelled-by={labels!r}"
    if states.contains(pyatspi.STATE_FOCUSABLE):
        line += " focusable"
    return line


def is_banner(node):
    """A picture across a window; small icons beside a text may stay unnamed."""
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width >= 300


def row_headers(table_node):
    table = table_node.queryTable()
    rows = min(table.nRows, 3)
    return [table.getRowHeader(r) for r in range(rows)], table.nRows


def walk(node, window, depth, seen):
    states = node.getState()
    role = node.getRoleName()
    print("  " * depth + describe(node, states))
    focusable = states.contains(pyatspi.STATE_FOCUSABLE)
    where = f"{window}: {role} {node.name!r}"
    if focusable and not node.name:
        problems.append(f"{where}: focusable without a name")
    if role in ("text", "password text", "entry") and not labelled_by(node):
        problems.append(f"{where}: text box without a label relation")
    if role == "label" and focusable:
        problems.append(f"{where}: a link that is not exposed as a link")
    if role == "image" and not node.name and is_banner(node):
        problems.append(f"{where}: banner without a name")
    if focusable:
        seen.setdefault((role, node.name), []).append(node.description)
    if role == "table":
        headers, count = row_headers(node)
        names = [header.name if header is not None else "" for header in headers]
        print("  " * (depth + 1) + f"{count} rows; row headers {names!r} ...")
        if count and not all(names):
            problems.append(f"{where}: row headers without names {names!r}")
        return  # the cells are the data, not controls
    for child in children(node):
        walk(child, window, depth + 1, seen)


def check_bound_texts(node, window):
    """Texts beside caption labels (a dialog showing a record) are labelled."""
    kids = children(node)
    captions = [kid for kid in kids if kid.getRoleName() == "label" and kid.name.endswith(":")]
    if captions:
        for kid in kids:
            if kid.getRoleName() == "label" and kid not in captions and not labelled_by(kid):
                problems.append(f"{window}: bound text {kid.name!r} without a label relation")
    for kid in kids:
        if kid.getRoleName() not in ("table",):
            check_bound_texts(kid, window)


def check_window(window_node, caption):
    print(f"== {caption}")
    seen = {}
    walk(window_node, caption, 0, seen)
    check_bound_texts(window_node, caption)
    for (role, name), descriptions in seen.items():
        if len(descriptions) > 1 and len(set(descriptions)) < len(descriptions):
            problems.append(f"{caption}: {len(descriptions)} focusable {role}s named {name!r} "
                            "that no description tells apart")


def find(node, name, roles):
    if node.getRoleName() in roles and node.name == name:
        return node
    for child in children(node):
        found = find(child, name, roles)
        if found:
            return found
    return None


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("press") if "press" in names else 0)


def main():
    program, workdir, caption = sys.argv[1:4]
    dialogs = [arg.split("=", 1) for arg in sys.argv[4:]]
    # The accessibility bus and registry start on first use; a program that
    # starts before they answer never joins them, so wake them first.
    wait_for(lambda: pyatspi.Registry.getDesktop(0) is not None, "the AT-SPI registry did not start")
    process = subprocess.Popen([program], cwd=workdir)
    try:
        app = wait_for(lambda: application(process.pid), f"{program} did not appear on the AT-SPI bus")
        main_window = wait_for(lambda: top_level(app, caption), f"no window named {caption!r}")
        time.sleep(1)  # the window fills in after it appears
        check_window(main_window, caption)
        for opener, dialog in dialogs:
            target = wait_for(lambda: find(main_window, opener, ("push button", "menu item")),
                              f"no button or menu item {opener!r}")
            press(target)
            window = wait_for(lambda: top_level(app, dialog), f"{opener!r} opened no {dialog!r}")
            time.sleep(0.5)
            check_window(window, dialog)
            close = find(window, "Cancel", ("push button",)) or find(window, "OK", ("push button",))
            press(close)
            wait_for(lambda: not any(child is not None and child.name == dialog and
                                     child.getState().contains(pyatspi.STATE_VISIBLE) for child in app),
                     f"{dialog!r} did not close")
    finally:
        process.terminate()
        process.wait(timeout=10)
    if problems:
        print("\n".join(f"FAILED: {problem}" for problem in problems))
        raise SystemExit(1)
    print("passed")


if __name__ == "__main__":
    main()
