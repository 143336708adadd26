"""The facts that the party's script, gate, web server and page share, read once from party.facts
beside this file, where the build puts it: one "name value" a line, \\e for ESC, a value of digits
alone a number."""
import os

FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "party.facts")


def read(path=FILE):
    facts = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, sep, value = line.rstrip("\n").partition(" ")
            if sep and not name.startswith("#"):
                facts[name] = int(value) if value.isdigit() else value.replace("\\e", "\x1b")
    return facts


PARTY = read()
COLS, ROWS = PARTY["cols"], PARTY["rows"]     # the party's one window
