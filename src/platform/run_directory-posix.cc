#include "platform/run_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tarvo {

RunDirectory::~RunDirectory() {
    if (fd_ >= 0) ::close(fd_);
    std::free(path_);
}

int RunDirectory::open(const char* name) {
    if (!name) {
        // Only for tools that ask: a process whose directory has gone still
        // builds, as it always did.
        path_ = ::getcwd(nullptr, 0);
        return 0;
    }
    char* absolute = ::realpath(name, nullptr);
    if (!absolute) return errno;
    // O_PATH asks for no permission on the directory itself, so searching it
    // (all a lookup or a program's start needs) is checked on its own. Off
    // descriptors 0 to 2, which a child's standard streams are moved onto.
    int fd = ::open(absolute, O_PATH | O_DIRECTORY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && fd <= 2) {
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        error = moved < 0 ? errno : 0;
        ::close(fd);
        fd = moved;
    }
    if (fd >= 0 && ::faccessat(fd, ".", X_OK, 0) != 0) {
        error = errno;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        std::free(absolute);
        return error;
    }
    fd_ = fd;
    path_ = absolute;
    return 0;
}

}  // namespace tarvo
