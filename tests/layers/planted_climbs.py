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
    # The C library's headers whose functions are the system's: signals, localtime_r.
    "exec/planted_signal.cc": ("#include <signal.h>\n", "system header <signal.h>"),
    "runtime/planted_time.h": ("#include <time.h>\n", "system header <time.h>"),
    # Windows' header, whatever the case of its name.
    "host/planted_windows.cc": ("#include <Windows.h>\n", "system header <Windows.h>"),
    # A system call of its own, with no header to show it.
    "makefile/planted_call.cc": ('void f() { ::unlink("x"); }\n', "calls the system's unlink"),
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
