#!/usr/bin/python3
# Reads a vCard file with vobject and prints, per card, the fields we write as
# one JSON list: [given, family, street, phone] (missing ones as null).
import json
import sys

import vobject

cards = []
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    for card in vobject.readComponents(f.read()):
        n = card.contents.get("n", [None])[0]
        adr = card.contents.get("adr", [None])[0]
        tel = card.contents.get("tel", [None])[0]
        cards.append([
            n.value.given if n else None,
            n.value.family if n else None,
            adr.value.street if adr else None,
            tel.value if tel else None,
        ])
json.dump(cards, sys.stdout, ensure_ascii=False)
