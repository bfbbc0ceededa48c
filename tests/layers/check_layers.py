#!/usr/bin/env python3
"""Checks that the library's folders keep their layers.

A file may include only its own layer and those below it, and may use a
member of the run's state (host/instance.h) only when that member's type
lives in its own layer or below, whether through run() or a name bound to
the run. Only src/platform/ includes the operating system's headers (and
the C library's headers of functions that differ between systems) or
calls the system's functions itself.
Prints every breach as file:line and exits 1 when there is one.
"""
import pathlib
import re
import sys

# Ground first. The host core and the entry points share src/host/: the
# entry points are the files named in ENTRY_POINTS.
LAYERS = ["platform", "runtime", "host", "makefile", "exec", "engine", "driver", "entry"]
ENTRY_POINTS = {"host/entry.cc", "host/log_queries.cc", "host/run_make.cc", "host/run_make.h", "host/library.c",
                "host/editor_read.cc", "host/editor_read.h"}
# The one record that holds every layer's state.
RUN_STATE = "host/instance.h"
# The operating system's own headers, and the C library's headers whose
# functions differ between systems (localtime_r, signals).
SYSTEM_HEADER = re.compile(r"<(unistd\.h|fcntl\.h|poll\.h|dirent\.h|sys/[^>]+|windows\.h|[a-z]+api\.h|"
                           r"signal\.h|csignal|time\.h|ctime|pthread\.h|sched\.h|spawn\.h|dlfcn\.h|io\.h)>", re.I)
# A call through the global namespace, as the system's functions are called
# here (::read, ::localtime_r): only src/platform/ makes one.
SYSTEM_CALL = re.compile(r"(?:^|[^\w:>])::([A-Za-z_]\w*)\s*\(")
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"][^>"]+[>"])')


def layer_of(path):
    if path in ENTRY_POINTS:
        return LAYERS.index("entry")
    top = path.split("/")[0]
    return LAYERS.index(top) if top in LAYERS else None


def product_files(root):
    for f in sorted(root.rglob("*")):
        if f.suffix in (".h", ".cc", ".c") and not f.name.endswith("_test.cc"):
            yield str(f.relative_to(root)), f.read_text()


def member_layers(root):
    """The layer of each member of the run's state, from its type's header."""
    text = (root / RUN_STATE).read_text()
    defined = {}
    for header in re.findall(r'#include "([^"]+)"', text):
        path = root / header
        if not path.exists():
            continue
        for found in re.findall(r"^\s*(?:(?:struct|class|enum class|enum)\s+(\w+)[^;{]*\{|using\s+(\w+)\s*=)",
                                path.read_text(), re.M):
            defined.setdefault(found[0] or found[1], layer_of(header))
    body = text[text.index("struct Instance {"):]
    body = body[:body.index("\n};")]
    members = {}
    for m in re.finditer(r"^\s+(?:const\s+)?([A-Za-z_]\w*)[^;(]*?\b(\w+)\s*(?:=[^;]*|\{[^;]*\})?;", body, re.M):
        members[m.group(2)] = defined.get(m.group(1), 0)
    return members


def breaches(root):
    members = member_layers(root)
    found = []
    for path, text in product_files(root):
        own = layer_of(path)
        if own is None:
            continue
        bound = set(re.findall(r"Instance\s*[&*]\s*(\w+)", text)) | set(re.findall(r"(\w+)\s*=\s*run\(\)\s*;", text))
        uses = [re.compile(r"run\(\)\.(\w+)")] + [re.compile(r"\b%s(?:\.|->)(\w+)" % re.escape(n)) for n in bound]
        for number, line in enumerate(text.splitlines(), 1):
            where = f"{path}:{number}"
            m = INCLUDE.match(line)
            if m:
                name = m.group(1)
                if name.startswith("<"):
                    if SYSTEM_HEADER.match(name) and LAYERS[own] != "platform":
                        found.append(f"{where}: includes the system header {name} outside src/platform/")
                elif path != RUN_STATE:
                    above = layer_of(name[1:-1])
                    if above is not None and above > own:
                        found.append(f"{where}: includes {name[1:-1]} of the {LAYERS[above]} layer")
                continue
            call = SYSTEM_CALL.search(line)
            if call and LAYERS[own] != "platform":
                found.append(f"{where}: calls the system's {call.group(1)} outside src/platform/")
            if path in (RUN_STATE, "host/instance.cc"):
                continue
            for use in uses:
                for m in use.finditer(line):
                    member = m.group(1)
                    if members.get(member, 0) > own:
                        found.append(f"{where}: uses the run's {member} of the {LAYERS[members[member]]} layer")
    return found


def main():
    root = pathlib.Path(sys.argv[1])
    found = breaches(root)
    for breach in found:
        print(breach)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
