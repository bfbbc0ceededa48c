/*
 * One isatty test per descriptor decides both matters: whether escapes stay, and whether a
 * variable naming the terminal goes into this process's environment.
 */
#include "terminals.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>

namespace tarvo_cli {

bool keeps_escapes(int fd, const char* clicolor_force) {
    // An empty value forces the escapes too, since it differs from "0"; only null or "0" leaves
    // the choice to isatty.
    if (clicolor_force && std::strcmp(clicolor_force, "0") != 0) return true;
    return ::isatty(fd) == 1;
}

namespace {

void name_terminal(int fd, const char* variable) {
    if (std::getenv(variable) || ::isatty(fd) != 1) return;
#if defined(_WIN32)
    // A console has no name of its own there.
    ::_putenv_s(variable, "true");
#else
    const char* name = ::ttyname(fd);
    ::setenv(variable, name ? name : "true", 0);
#endif
}

}  // namespace

void name_terminals() {
    name_terminal(1, "MAKE_TERMOUT");
    name_terminal(2, "MAKE_TERMERR");
}

}  // namespace tarvo_cli
