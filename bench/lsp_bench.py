#!/usr/bin/env python3
"""tarvo-lsp's speed on a big makefile, after one-line changes.

usage: bench/lsp_bench.py TARVO_LSP TARVO DIR [CHANGES]
  DIR holds the makefile (flat 50,000 of the benchmark kit's gen.py).

The server is started under /usr/bin/time -f %M, opens the makefile, and
then takes CHANGES (default 5) one-line changes, each a new value of the
makefile's CFLAGS line. For each change it prints the milliseconds from the
change to the diagnostics of that version, and of a hover on a macro
reference, a definition on a target, and a hover on that target (which
asks what `tarvo -q TARGET` answers, a second read of the makefile). Then
the server's peak memory, beside that of `tarvo`'s null build of DIR with
its build log as shipped (.tarvo_log: a first build that makes nothing new
is run once to fill it), and their ratio. Medians end the report.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


class Server:
    def __init__(self, command, directory):
        self.memory = tempfile.NamedTemporaryFile(prefix="lsp-bench-", delete=False).name
        self.process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", self.memory] + command,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=directory)
        self.next_id = 0

    def send(self, message):
        body = json.dumps(message).encode()
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()

    def receive(self):
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            byte = self.process.stdout.read(1)
            if not byte:
                sys.exit("lsp_bench: the server ended")
            header += byte
        length = int(header.split(b":")[1].split(b"\r")[0])
        return json.loads(self.process.stdout.read(length))

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            message = self.receive()
            if message.get("id") == self.next_id and "method" not in message:
                return message

    def diagnostics(self, version):
        while True:
            message = self.receive()
            if message.get("method") == "textDocument/publishDiagnostics" and \
                    message["params"].get("version") == version:
                return message

    def peak_kib(self):
        self.request("shutdown", None)
        self.send({"jsonrpc": "2.0", "method": "exit"})
        self.process.stdin.close()
        self.process.wait()
        with open(self.memory) as f:
            return int(f.read().split()[-1])


def milliseconds(start):
    return (time.monotonic() - start) * 1000


def peak_of_null_build(tarvo, directory):
    # The log is filled by a build whose compiler does nothing and changes no file.
    quiet = tempfile.mkdtemp(prefix="lsp-bench-cc-")
    with open(os.path.join(quiet, "cc"), "w") as cc:
        cc.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(quiet, "cc"), 0o755)
    environment = dict(os.environ, PATH=quiet + ":" + os.environ["PATH"])
    subprocess.run([tarvo, "-s"], cwd=directory, stdout=subprocess.DEVNULL, env=environment, check=True)
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name, tarvo], cwd=directory,
                       stdout=subprocess.DEVNULL, check=True)
        return int(open(out.name).read().split()[-1])


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    server_program, tarvo, directory = (os.path.abspath(a) for a in sys.argv[1:4])
    changes = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    path = os.path.join(directory, "makefile")
    text = open(path, encoding="utf-8").read()
    lines = text.split("\n")
    cflags = next(i for i, l in enumerate(lines) if l.startswith("CFLAGS"))
    rule = next(i for i, l in enumerate(lines) if l.startswith("src25000.o:"))
    inference = lines.index(".c.o:")
    command_line = next(i for i, l in enumerate(lines) if "$(CFLAGS)" in l)
    uri = "file://" + path

    server = Server([server_program], directory)
    server.request("initialize", {"rootUri": "file://" + directory, "capabilities": {}})
    server.send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
    start = time.monotonic()
    server.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                 "params": {"textDocument": {"uri": uri, "languageId": "make", "version": 1, "text": text}}})
    server.diagnostics(1)
    print("open: diagnostics after %.1f ms" % milliseconds(start))

    rows = []
    for change in range(changes):
        version = change + 2
        lines[cflags] = "CFLAGS = -O2 -DCHANGE=%d" % version
        changed = "\n".join(lines)
        start = time.monotonic()
        server.send({"jsonrpc": "2.0", "method": "textDocument/didChange",
                     "params": {"textDocument": {"uri": uri, "version": version},
                                "contentChanges": [{"text": changed}]}})
        server.diagnostics(version)
        diagnosed = milliseconds(start)
        at_reference = {"textDocument": {"uri": uri},
                        "position": {"line": command_line, "character": lines[command_line].index("$(CFLAGS)") + 3}}
        at_target = {"textDocument": {"uri": uri}, "position": {"line": rule, "character": 3}}
        start = time.monotonic()
        hover = server.request("textDocument/hover", at_reference)
        hovered = milliseconds(start)
        assert "CHANGE=%d" % version in hover["result"]["contents"]["value"], hover
        start = time.monotonic()
        definition = server.request("textDocument/definition", at_target)
        defined = milliseconds(start)
        # The object's commands come from the inference rule.
        assert definition["result"]["range"]["start"]["line"] == inference, definition
        start = time.monotonic()
        server.request("textDocument/hover", at_target)
        target_hovered = milliseconds(start)
        rows.append((diagnosed, hovered, defined, target_hovered))
        print("change %d: diagnostics %.1f ms, hover on $(CFLAGS) %.1f ms, definition %.1f ms, "
              "hover on a target (with -q) %.1f ms" % (version, diagnosed, hovered, defined, target_hovered))
    server_peak = server.peak_kib()
    tarvo_peak = peak_of_null_build(tarvo, directory)
    medians = [statistics.median(column) for column in zip(*rows)]
    print("median: diagnostics %.1f ms (goal <= 150), hover %.1f ms and definition %.1f ms (goal <= 20), "
          "target hover %.1f ms" % tuple(medians))
    print("peak memory: server %d KiB, tarvo null build %d KiB, ratio %.2f (goal <= 3)"
          % (server_peak, tarvo_peak, server_peak / tarvo_peak))


if __name__ == "__main__":
    main()
