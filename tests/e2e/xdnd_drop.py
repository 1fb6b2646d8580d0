"""Drops files on a window through the X drag-and-drop protocol (XDND 5), as a
file manager does: enter, position over the window's middle, drop, and hand
the file list over as text/uri-list when the window asks for it.

Usage: xdnd_drop.py <window id> <file>...
Prints "accepted" or "refused" for the window's answer to the position, then
"finished" once the window reports the drop handled (a window may ask
questions first; the list is handed over whenever it asks meanwhile).
"""
import sys
import time
import urllib.parse

from Xlib import X, display, protocol

XDND_VERSION = 5


class DragSource:
    def __init__(self, d, files):
        self.d = d
        self.root = d.screen().root
        self.atom = {name: d.intern_atom(name) for name in (
            "XdndAware", "XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop",
            "XdndFinished", "XdndLeave", "XdndActionCopy", "text/uri-list")}
        self.uris = "".join("file://" + urllib.parse.quote(f) + "\r\n" for f in files).encode()
        self.window = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.window.set_selection_owner(self.atom["XdndSelection"], X.CurrentTime)
        self.fetched = 0

    def send(self, target, kind, data):
        event = protocol.event.ClientMessage(window=target, client_type=self.atom[kind],
                                             data=(32, [self.window.id] + data))
        target.send_event(event, X.NoEventMask)
        self.d.flush()

    def answer(self, event):
        """Answers one request for the dragged data; other events pass."""
        if event.type != X.SelectionRequest:
            return None
        ok = event.target == self.atom["text/uri-list"]
        if ok:
            event.requestor.change_property(event.property, event.target, 8, self.uris)
            self.fetched += 1
        notify = protocol.event.SelectionNotify(time=event.time, requestor=event.requestor,
                                                selection=event.selection, target=event.target,
                                                property=event.property if ok else X.NONE)
        event.requestor.send_event(notify, X.NoEventMask)
        self.d.flush()
        return None

    def wait_for(self, kind, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while self.d.pending_events():
                event = self.d.next_event()
                self.answer(event)
                if event.type == X.ClientMessage and event.client_type == self.atom[kind]:
                    return event
            time.sleep(0.01)
        return None


def middle_of(d, target):
    geometry = target.get_geometry()
    at = target.translate_coords(d.screen().root, 0, 0)
    return -at.x + geometry.width // 2, -at.y + geometry.height // 2


def main():
    window_id = int(sys.argv[1], 0)
    files = sys.argv[2:]
    d = display.Display()
    source = DragSource(d, files)
    target = d.create_resource_object("window", window_id)
    aware = target.get_full_property(source.atom["XdndAware"], X.AnyPropertyType)
    if not aware:
        raise SystemExit(f"FAILED: window {window_id:#x} does not take drops (no XdndAware)")
    x, y = middle_of(d, target)
    uri_list = source.atom["text/uri-list"]
    source.send(target, "XdndEnter", [XDND_VERSION << 24, uri_list, 0, 0])
    source.send(target, "XdndPosition", [0, (x << 16) | y, X.CurrentTime, source.atom["XdndActionCopy"]])
    status = source.wait_for("XdndStatus", 10)
    if status is None:
        raise SystemExit("FAILED: the window did not answer the drag's position")
    accepted = bool(status.data[1][1] & 1)
    print("accepted" if accepted else "refused", flush=True)
    if not accepted:
        source.send(target, "XdndLeave", [0, 0, 0, 0])
        return
    source.send(target, "XdndDrop", [0, X.CurrentTime, 0, 0])
    # The window handles the drop (and asks its question) before it says it
    # is finished; keep handing it the list meanwhile.
    if source.wait_for("XdndFinished", 600) is None:
        raise SystemExit("FAILED: the window never finished the drop")
    print("finished", flush=True)


if __name__ == "__main__":
    main()
