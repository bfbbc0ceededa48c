/*
 * Finds the job pool a calling make announced, tests whether this process can reach it, and later
 * picks which pool the run uses. The test's result is kept as a CallingPool value and handed to
 * the choice, since a descriptor number means the caller's pipe only until something else is
 * opened under that number. Without a -j, a pool that is named but out of reach leads to a serial
 * build, with a warning unless the build was serial anyway.
 */
#include "jobserver_option.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console_output.h"
#include "host_options.h"
#include "tarvo/tarvo.h"

namespace tarvo_cli {

namespace {

// The value of the last pool word before GNU make's "--".
std::string_view pool_auth(const char* makeflags) {
    std::string_view found;
    std::string_view rest = makeflags;
    while (!rest.empty()) {
        std::size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        std::string_view word = rest.substr(0, rest.find_first_of(" \t"));
        rest.remove_prefix(word.size());
        if (word == "--") break;
        // A later word overwrites an earlier one, and a word with nothing after "=" is passed
        // over, so "--jobserver-auth=3,4 --jobserver-auth=" still gives "3,4". The result is a
        // view into makeflags, not a copy.
        for (std::string_view prefix : {"--jobserver-auth=", "--jobserver-fds="})
            if (word.size() > prefix.size() && word.starts_with(prefix)) found = word.substr(prefix.size());
    }
    return found;
}

#if defined(_WIN32)
// No pool of a calling make's can be joined on Windows yet.
bool pool_is_open(std::string_view) { return false; }
#else
bool is_open_pipe(const std::string& number) {
    char* end = nullptr;
    long fd = std::strtol(number.c_str(), &end, 10);
    struct stat facts {};
    // The range refuses the standard streams and negative numbers and keeps the cast to int exact;
    // fstat fails for a closed descriptor.
    return end != number.c_str() && *end == '\0' && fd > 2 && fd < 1L << 30 &&
           ::fstat(static_cast<int>(fd), &facts) == 0 && S_ISFIFO(facts.st_mode);
}

bool pool_is_open(std::string_view auth) {
    if (auth.starts_with("fifo:")) {
        std::string path(auth.substr(5));
        // Without O_NONBLOCK, opening a FIFO to read would wait until some process had it open for
        // writing.
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat facts {};
        bool fifo = ::fstat(fd, &facts) == 0 && S_ISFIFO(facts.st_mode);
        ::close(fd);
        return fifo;
    }
    std::size_t comma = auth.find(',');
    if (comma == std::string_view::npos) return false;
    return is_open_pipe(std::string(auth.substr(0, comma))) && is_open_pipe(std::string(auth.substr(comma + 1)));
}
#endif

// Under --json standard error holds JSON lines alone: the warning goes
// with the output, as the library's own printed lines then do.
void warn(const HostOptions& options, const std::string& text) {
    std::string line = "tarvo: warning: " + text + "\n";
    if (options.json) write_all(1, line.data(), line.size());
    else write_error(line.data(), line.size());
}

}  // namespace

CallingPool look_at_calling_pool(const char* makeflags) {
    if (!makeflags) return CallingPool::none;
    std::string_view auth = pool_auth(makeflags);
    if (auth.empty()) return CallingPool::none;
    return pool_is_open(auth) ? CallingPool::open : CallingPool::closed;
}

void set_jobserver_style(const char* value, bool& fifo, std::string& error) {
    if (std::strcmp(value, "fifo") == 0 || std::strcmp(value, "pipe") == 0) {
        fifo = value[0] == 'f';
        return;
    }
    error = std::string("the jobserver style must be pipe or fifo, not '") + value + "'";
}

int32_t choose_jobserver(const HostOptions& options, CallingPool calling, bool serial) {
    if (options.jobs != 0) {
        if (calling != CallingPool::none) {
            std::string given = options.jobs > 0 ? "-j" + std::to_string(options.jobs) : "-j";
            warn(options, given + " given: not using the calling make's job slots");
        }
        // A single job has no slots to share, so no pool is served; -1, for every core, goes on to
        // the line below.
        if (options.jobs == 1) return 0;
        return options.jobserver_fifo ? TARVO_JOBSERVER_FIFO : TARVO_JOBSERVER_PIPE;
    }
    if (calling == CallingPool::open) return TARVO_JOBSERVER_CLIENT;
    if (calling == CallingPool::closed && !serial)
        warn(options, "the calling make's job slots are not open to this command (mark its recipe line with '+'); "
             "building serially");
    return 0;
}

}  // namespace tarvo_cli
