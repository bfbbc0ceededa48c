// Whole runs through TARVO_ENTRY, as a host makes them, on fuzzed input:
// always with -n, in a scratch directory whose PATH is one empty directory,
// with standard input closed and a host that cancels after a budget of
// polls. A run must end with status 0 or 1 and must neither start a program
// nor write a file: the functions that would are replaced here, and trap
// while a run is on.
//
// Input, split at each byte 1: the makefile; the file "1" it may include;
// the response file "2"; MAKEFLAGS; the arguments, one a line. Switches
// that touch (-t, -nt) or read standard input (-f-, -f -) are made harmless
// wherever they stand.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarvo/tarvo.h"

namespace {

std::atomic<bool> in_run{false};

[[noreturn]] void forbidden(const char* what) {
    std::fprintf(stderr, "a -n run called %s\n", what);
    __builtin_trap();
}

bool writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }

}  // namespace

// The calls that start programs or change files, refused during a run.
extern "C" {
int posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                char* const[]) {
    forbidden("posix_spawn");
}
int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                 char* const[]) {
    forbidden("posix_spawnp");
}
int execve(const char*, char* const[], char* const[]) { forbidden("execve"); }
// open and open64 differ only in name; the check and the call are one.
static int open_unless_writing(const char* path, int flags, mode_t mode) {
    if (in_run && writes(flags)) forbidden("open for writing");
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return open_unless_writing(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return open_unless_writing(path, flags, mode);
}
int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    if (in_run) forbidden("utimensat");
    return static_cast<int>(::syscall(SYS_utimensat, dir, path, times, flags));
}
int unlink(const char* path) {
    if (in_run) forbidden("unlink");
    return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
}

namespace {

std::string scratch;

int16_t progress_budget = 0;
int16_t on_progress(int32_t) { return --progress_budget <= 0 ? 1 : 0; }

volatile std::size_t bytes_seen = 0;
void see(const char* text) { bytes_seen = bytes_seen + std::strlen(text); }
void on_output(const char* text) { see(text); }
void on_message(const MessageRecord* record) {
    see(record->text);
    if (record->file_name) see(record->file_name);
}
void on_target(const char* name) { see(name); }

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\''; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Every letter of a switch word is a switch until an "f", which takes the
// rest (or, at the word's end, the next word) as the makefile name: a "t"
// among those letters would touch, a name "-" read standard input. Each
// becomes harmless, in the arguments, MAKEFLAGS and the response file alike.
void defuse(std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool word_start = i == 0 || is_separator(text[i - 1]);
        bool word_end = i + 1 == text.size() || is_separator(text[i + 1]);
        if (text[i] == '-' && word_start && word_end) text[i] = 'x';
        if (text[i] != '-' && text[i] != '/') continue;
        for (std::size_t j = i + 1; j < text.size() && is_letter(text[j]); ++j) {
            if (text[j] == 't' || text[j] == 'T') text[j] = 'n';
            if (text[j] == 'f' || text[j] == 'F') {
                if (j + 1 < text.size() && text[j + 1] == '-') text[j + 1] = 'x';
                break;
            }
        }
    }
}

std::vector<std::string> split(const std::string& text, char at, std::size_t most) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() + 1 < most) {
        std::size_t cut = text.find(at, start);
        if (cut == std::string::npos) break;
        parts.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

void write_file(const char* name, const std::string& text) {
    FILE* f = std::fopen(name, "wb");
    if (!f) __builtin_trap();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::size_t scratch_entries() {
    std::size_t count = 0;
    DIR* dir = ::opendir(".");
    if (!dir) __builtin_trap();
    while (::readdir(dir)) ++count;
    ::closedir(dir);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/tarvo-whole-run-XXXXXX";
    if (!::mkdtemp(pattern) || ::chdir(pattern) != 0 || ::mkdir("empty", 0755) != 0) __builtin_trap();
    scratch = pattern;
    ::clearenv();
    // Relative, so that no word of it (through "@PATH") is a switch.
    ::setenv("PATH", "./empty", 1);
    ::close(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> parts = split(std::string(reinterpret_cast<const char*>(data), size), '\x01', 5);
    parts.resize(5);
    for (std::size_t i = 2; i < 5; ++i) defuse(parts[i]);
    write_file("makefile", parts[0]);
    write_file("1", parts[1]);
    write_file("2", parts[2]);
    if (parts[3].find('\0') != std::string::npos || parts[3].empty()) ::unsetenv("MAKEFLAGS");
    else ::setenv("MAKEFLAGS", parts[3].c_str(), 1);

    std::vector<std::string> words = {"tarvo", "-n"};
    for (std::string& a : split(parts[4], '\n', 16))
        if (!a.empty() && a.find('\0') == std::string::npos) words.push_back(a);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    HostCallbacks callbacks{};
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.progress_fn = on_progress;
    callbacks.output_fn = on_output;
    callbacks.message_fn = on_message;
    callbacks.target_fn = on_target;
    callbacks.stack_mode = size % 2;  // half the runs on the private stack
    progress_budget = 64;
    std::size_t entries = scratch_entries();
    in_run = true;
    int status = TARVO_ENTRY(static_cast<int>(words.size()), argv.data(), &callbacks);
    in_run = false;
    if (status != 0 && status != 1) __builtin_trap();
    if (scratch_entries() != entries) forbidden("a call that made a file");
    return 0;
}
