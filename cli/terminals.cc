#include "terminals.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tarvo_cli {

bool keeps_escapes(int fd, const char* clicolor_force) {
    if (clicolor_force && std::strcmp(clicolor_force, "0") != 0) return true;
    return ::isatty(fd) == 1;
}

}  // namespace tarvo_cli
