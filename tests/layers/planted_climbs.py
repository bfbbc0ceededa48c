#!/usr/bin/env python3
"""The layer check must see a breach of each kind planted in a copy of src/."""
import pathlib
import shutil
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_layers  # noqa: E402

PLANTED = {
    # A makefile file reaching up to the driver.
    "makefile/planted_include.cc": ('#include "driver/driver.h"\n', "includes driver/driver.h"),
    # exec using the engine's state behind run(), with no include showing it.
    "exec/planted_member.cc": ('#include "host/instance.h"\nvoid f() { run().prefetch.stop(); }\n',
                               "uses the run's prefetch"),
    # The same through a name bound to the run.
    "makefile/planted_bound.cc": ('#include "host/instance.h"\nvoid f(Instance& r) { r.exec.start_error = 0; }\n',
                                  "uses the run's exec"),
    # An operating system header above the platform layer.
    "engine/planted_system.cc": ("#include <sys/stat.h>\n", "system header <sys/stat.h>"),
}


def main():
    source = pathlib.Path(sys.argv[1])
    missed = []
    with tempfile.TemporaryDirectory() as scratch:
        copy = pathlib.Path(scratch) / "src"
        shutil.copytree(source, copy)
        before = set(check_layers.breaches(copy))
        for name, (text, _) in PLANTED.items():
            (copy / name).write_text(text)
        after = set(check_layers.breaches(copy)) - before
        for name, (_, breach) in PLANTED.items():
            if not any(found.startswith(name + ":") and breach in found for found in after):
                missed.append(f"{name}: not reported ({breach})")
        # Nothing else may be reported: the planted lines alone are breaches.
        extra = [found for found in after if not any(found.startswith(n + ":") for n in PLANTED)]
        missed += [f"reported without cause: {found}" for found in extra]
    for line in missed:
        print(line)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
