// tarvo-lsp: the language server of the makefile dialect, on standard
// input and output.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "server.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tarvo-lsp %s\n", tarvo_version());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: tarvo-lsp\n"
                        "A Language Server Protocol server for TARVO's makefiles, on standard input and output.\n"
                        "See tarvo-lsp(1).\n");
            return 0;
        }
        std::fprintf(stderr, "tarvo-lsp: unknown argument '%s' (see tarvo-lsp --help)\n", argv[i]);
        return 2;
    }
    // An editor that goes away leaves a pipe with no reader: a write fails
    // rather than ending the server unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    // Never destroyed: after exit the input's thread may still wait for a
    // read, and the process ends now.
    auto* server = new tarvo_lsp::Server(STDIN_FILENO, STDOUT_FILENO);
    int status = server->serve();
    server->leave_input();
    std::fflush(nullptr);
    _exit(status);
}
