#!/usr/bin/python3
# Writes vobject_cards.vcf, the vCard 3.0 file an independent implementation
# makes, kept as written. Run again only to change the cards:
#   /usr/bin/python3 make_vobject_cards.py > vobject_cards.vcf
import sys
import vobject

cards = [
    # given, family, full name, addresses [(street, city, region, code, country, types)], phones [(number, types)]
    ("Ingrid", "Åkesson", "Ingrid Åkesson",
     [("Storgatan 4, lgh 1102", "Umeå", "", "903 26", "Sweden", ["HOME"])],
     [("+46 90 12 34 56", ["HOME"]), ("+46 70 111 22 33", ["CELL", "PREF"])]),
    ("Tomás", "O'Brien; Jr.", "Tomás O'Brien; Jr.",
     [("1 Quay Road", "Cork", "", "T12 X2Y3", "Ireland", ["WORK"]),
      ("22 Strand St", "Kinsale", "", "", "", ["HOME", "PREF"])],
     [("021 555 0101", ["WORK"])]),
    ("Wei", "张", "张 Wei", [], [("+86 10 5555 0199", [])]),
    ("", "", "Nobody Else", [], []),
    ("Emoji \U0001F600", "Back\\slash", "Emoji \U0001F600 Back\\slash",
     [("Line one\nLine two", "Zürich", "ZH", "8001", "", [])], []),
]

out = []
for given, family, full, addresses, phones in cards:
    card = vobject.vCard()
    card.add("n").value = vobject.vcard.Name(family=family, given=given)
    card.add("fn").value = full
    for street, city, region, code, country, types in addresses:
        adr = card.add("adr")
        adr.value = vobject.vcard.Address(street=street, city=city, region=region, code=code, country=country)
        if types:
            adr.type_paramlist = types
    for number, types in phones:
        tel = card.add("tel")
        tel.value = number
        if types:
            tel.type_paramlist = types
    card.add("email").value = "someone@example.org"
    card.add("note").value = "Not kept: notes, e-mail, photos."
    out.append(card.serialize())

# A card with none of the four fields: only an e-mail address.
only_mail = vobject.vCard()
only_mail.add("email").value = "lonely@example.org"
out.append(only_mail.serialize(validate=False))
sys.stdout.write("".join(out))
