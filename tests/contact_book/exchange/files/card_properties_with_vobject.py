#!/usr/bin/python3
# Reads a vCard file with vobject and prints, per card, what a phone-like
# card carries as one JSON object: its TELs, ADRs and EMAILs with their types
# (PREF=1 counted as the type pref), its PHOTO's bytes as base64, its
# X-ABLabels.
import base64
import io
import json
import sys

import vobject


def types(line):
    found = {t.lower() for t in line.params.get("TYPE", [])}
    if line.params.get("PREF", [""])[0] == "1":
        found.add("pref")
    return sorted(found)


def photo(line):
    value = line.value
    if line.params.get("ENCODING", [""])[0].lower() == "b" and isinstance(value, str):
        value = base64.b64decode(value)
    if isinstance(value, str) and value.startswith("data:"):
        head, data = value.split(",", 1)
        assert head.endswith(";base64"), head
        value = base64.b64decode(data)
    return base64.b64encode(value).decode()


def raw_photos(text):
    """Each card's PHOTO lines by vobject's own line parser: its card
    behaviour reads every value as 3.0 text, so that a 4.0 data: URI would
    end at its first comma."""
    photos = []
    for line, _ in vobject.base.getLogicalLines(io.StringIO(text)):
        content = vobject.base.textLineToContentLine(line)
        if content.name == "BEGIN":
            photos.append([])
        elif content.name == "PHOTO":
            photos[-1].append(content)
    return photos


cards = []
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    text = f.read()
    for card, photos in zip(vobject.readComponents(text), raw_photos(text)):
        c = card.contents
        cards.append({
            "fn": c["fn"][0].value,
            "tel": [[t.value, types(t)] for t in c.get("tel", [])],
            "adr": [[a.value.street, a.value.city, a.value.code, types(a)] for a in c.get("adr", [])],
            "email": [[e.value, types(e)] for e in c.get("email", [])],
            "photo": [photo(p) for p in (photos if card.version.value == "4.0" else c.get("photo", []))],
            "labels": [x.value for x in c.get("x-ablabel", [])],
        })
json.dump(cards, sys.stdout, ensure_ascii=False, sort_keys=True)
