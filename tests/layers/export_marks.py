#!/usr/bin/env python3
"""Every function a public header declares carries its library's mark.

tarvo.h and legacy.h declare libtarvo's functions (TARVO_API), quernex.h
libquernex's (QUERNEX_API): without the mark a Windows host could not
import the function. Prints each declaration without its mark.
"""
import pathlib
import re
import sys

MARKS = {"tarvo.h": "TARVO_API", "legacy.h": "TARVO_API", "quernex.h": "QUERNEX_API"}
# A declaration at the start of a line: a return type, a name and "(".
DECLARATION = re.compile(r"^(?!typedef|#|\s|/\*|\*)([A-Za-z_][\w ]*?[\w*]\s*\**)\s*([A-Za-z_]\w*)\s*\(")


def unmarked(path, mark):
    found = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        m = DECLARATION.match(line)
        if m and not line.startswith(mark + " "):
            found.append(f"{path.name}:{number}: {m.group(2)} lacks {mark}")
    return found


def main():
    include = pathlib.Path(sys.argv[1])
    found = []
    for name, mark in MARKS.items():
        found += unmarked(include / name, mark)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
