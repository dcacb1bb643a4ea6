#!/usr/bin/env python3
"""Writes data/species.txt, the species list built into the program.

The English names come from the npm package pokemon 3.3.1 (data/en.json, the
1025 names in the games' numbering order). The list is committed, so only
regenerating it needs the package:

    tmp=$(mktemp -d) && (cd "$tmp" && npm pack pokemon@3.3.1 && tar xzf pokemon-3.3.1.tgz)
    python3 tools/make_species.py "$tmp/package/data/en.json" [--out data/species.txt]

Every name becomes lower-case ASCII: accents are dropped ("flabebe"), the
gender signs become "-f" and "-m" ("nidoran-f"), apostrophes vanish inside a
word ("farfetchd"), and any other run of blanks and symbols between words is
one hyphen ("mr-mime", "mime-jr", "type-null", "tapu-koko"). Each line ends in
CR LF, the last one too.
"""
import argparse
import json
import os
import re
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "data", "species.txt"))
COUNT = 1025
FIRST, LAST = "bulbasaur", "pecharunt"

SIGNS = {"\u2640": "-f", "\u2642": "-m"}
APOSTROPHES = "'\u2019"


def list_name(name):
    for sign, word in SIGNS.items():
        name = name.replace(sign, word)
    for mark in APOSTROPHES:
        name = name.replace(mark, "")
    # Decompose so an accented letter leaves its base letter behind.
    name = unicodedata.normalize("NFKD", name)
    name = "".join(c for c in name if not unicodedata.combining(c)).lower()
    name = re.sub(r"[^a-z0-9]+", "-", name).strip("-")
    if not re.fullmatch(r"[a-z0-9]+(-[a-z0-9]+)*", name):
        raise ValueError(f"cannot make a list name of {name!r}")
    return name


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("en_json", help="data/en.json of the npm package pokemon 3.3.1")
    parser.add_argument("--out", default=DEFAULT_OUT)
    args = parser.parse_args()

    with open(args.en_json, encoding="utf-8") as f:
        names = [list_name(n) for n in json.load(f)]
    if len(names) != COUNT or names[0] != FIRST or names[-1] != LAST:
        sys.exit(f"expected {COUNT} names from {FIRST} to {LAST}, got {len(names)}")
    # The program looks names up with their hyphens removed: those must differ too.
    if len({n.replace("-", "") for n in names}) != COUNT:
        sys.exit("two names are the same without their hyphens")

    with open(args.out, "wb") as f:
        f.write("".join(n + "\r\n" for n in names).encode("ascii"))
    print(f"{args.out}: {len(names)} names")


if __name__ == "__main__":
    main()
