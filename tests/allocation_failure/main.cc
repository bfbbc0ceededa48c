// A first build in a fresh process, with its N-th allocation failing, for
// N = 1, 2, ... until one succeeds: each ends with status 1 and "out of
// memory" or succeeds; none aborts, hangs or leaks.
//
// Without arguments: the driver, which starts itself for every N. With
// "N": one build with the N-th allocation of the library failing.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "shim.h"
#include "tarvo/tarvo.h"

extern char** environ;

// The C++ allocation functions too, so that every allocation of the library
// meets the shim whatever runtime is underneath.
void* operator new(std::size_t size) {
    for (;;) {
        if (void* block = std::malloc(size ? size : 1)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    std::size_t a = static_cast<std::size_t>(alignment);
    if (void* block = std::aligned_alloc(a, (size + a - 1) / a * a)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

namespace {

// What the host is told, kept without allocating.
char output[8192];
std::size_t output_length;
bool told_out_of_memory;

struct InHost {
    InHost() { shim_enter_host(); }
    ~InHost() { shim_leave_host(); }
};

void on_output(const char* text) {
    InHost host;
    std::size_t length = std::strlen(text);
    if (output_length + length < sizeof output) {
        std::memcpy(output + output_length, text, length);
        output_length += length;
    }
}

void on_message(const MessageRecord* record) {
    InHost host;
    if (std::strcmp(record->text, "out of memory") == 0) told_out_of_memory = true;
}

int16_t on_progress(int32_t) {
    InHost host;
    return 0;
}

// One build: 0 when it ended as it should, 10 when no allocation failed.
int build(long n, bool private_stack) {
    HostCallbacks callbacks{};
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.progress_fn = on_progress;
    callbacks.output_fn = on_output;
    callbacks.message_fn = on_message;
    callbacks.stack_mode = private_stack ? 1 : 0;
    char arg0[] = "tarvo", arg1[] = "F=-O", arg2[] = "all";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    ::alarm(120);
    shim_arm(n);
    int status = TARVO_ENTRY(3, argv, &callbacks);
    long calls = shim_disarm();
    output[output_length] = '\0';
    bool reported = told_out_of_memory && std::strstr(output, "Error: out of memory\r\n") != nullptr;
    if (calls < n) return status == 0 ? 10 : 11;  // nothing failed: the build must succeed
    // A failure the library could do without may leave the build a success.
    if (status == 0 || (status == 1 && reported)) return 0;
    std::fprintf(stderr, "allocation %ld: status %d, output:\n%s\n", n, status, output);
    return 12;
}

int run_child(const char* self, long n, bool private_stack) {
    std::string number = std::to_string(n);
    char mode[] = "private";
    char* argv[] = {const_cast<char*>(self), number.data(), private_stack ? mode : nullptr, nullptr};
    pid_t pid;
    if (::posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) return -1;
    int status;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "allocation %ld%s: ended by signal %d\n", n, private_stack ? " (private stack)" : "",
                     WTERMSIG(status));
        return -1;
    }
    return WEXITSTATUS(status);
}

// Every N until the build succeeds; 0 when each ended as it should.
int drive(const char* self, bool private_stack) {
    for (long n = 1;; ++n) {
        int code = run_child(self, n, private_stack);
        if (code == 10) {
            std::printf("%s: %ld allocations failed in turn, each handled\n",
                        private_stack ? "private stack" : "caller's stack", n - 1);
            return 0;
        }
        if (code != 0) {
            std::fprintf(stderr, "allocation %ld%s: child exit %d\n", n, private_stack ? " (private stack)" : "",
                         code);
            return 1;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2) return build(std::strtol(argv[1], nullptr, 10), argc >= 3);
    const char* self = "/proc/self/exe";
    char path[4096];
    ssize_t length = ::readlink(self, path, sizeof path - 1);
    if (length <= 0) return 1;
    path[length] = '\0';
    // A tiny build in a scratch directory: a makefile, a rule with a macro,
    // a program started.
    char dir[] = "/tmp/tarvo-oom-XXXXXX";
    if (!::mkdtemp(dir) || ::chdir(dir) != 0) return 1;
    FILE* makefile = std::fopen("makefile", "w");
    if (!makefile) return 1;
    std::fputs("CMD = true $(F)\nall: part\n\t@$(CMD)\npart:\n\t@true\n", makefile);
    std::fclose(makefile);
    int failed = drive(path, false) | drive(path, true);
    std::remove("makefile");
    ::rmdir(dir);
    return failed;
}
