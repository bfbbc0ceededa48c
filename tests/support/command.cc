/*
 * Starts a program with posix_spawn in its own process group, its standard streams tied to
 * numbered files in the current directory, and learns of its progress and end by polling. The
 * constructor writes the input and starts the program, the output file can be read meanwhile, and
 * wait reaps the child and builds the result. The file names are relative, so the current
 * directory must stay the same from construction to the last read. done_ tells the destructor
 * whether the child is already reaped.
 */
#include "support/command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace tarvo_test {
namespace {

// Counts over the whole process, so several Commands in one directory do not share files. It has
// no lock: construct them from one thread at a time.
int command_number = 0;

// The compared prefix includes the equals sign, so a longer name such as MAKEFLAGS_X is kept.
// Extra entries are appended, not merged: a name already present then occurs twice.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "MAKEFLAGS=", 10) != 0) entries.emplace_back(*e);
    for (const std::string& entry : extra) entries.push_back(entry);
    return entries;
}

// The pointers lead into the strings' own buffers, so the vector must outlive them unchanged.
// posix_spawn needs the null at the end.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// AddressSanitizer warns once per process that uses swapcontext, as the
// private stack does. The warning is the sanitizer's, not the program's, so
// the sanitizer build's results drop it; any other report stays.
std::string without_sanitizer_notes(const std::string& text) {
    static const char note[] = "==WARNING: ASan doesn't fully support makecontext/swapcontext";
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // One past the newline, or the end of the text for an unfinished last line, so kept lines
        // are copied byte for byte. For "a\nb" the pieces are "a\n" and "b".
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        bool is_note = line.rfind("==", 0) == 0 && line.find(note) != std::string::npos;
        if (!is_note) out += line;
        start = end;
    }
    return out;
}

}  // namespace

Command::Command(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::string& input) {
    int number = ++command_number;
    out_name_ = "command-" + std::to_string(number) + ".out";
    err_name_ = "command-" + std::to_string(number) + ".err";
    std::string in_name = "command-" + std::to_string(number) + ".in";
    write_file(in_name, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_name.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With group 0 the child's group number equals its pid, which is what makes kill with -pid_
    // reach the whole group. Resetting signals matters because one ignored by the test process
    // would stay ignored in the program.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);

    std::vector<std::string> args = argv;
    std::vector<std::string> env = child_environment(environment);
    std::vector<char*> arg_pointers = pointers(args);
    std::vector<char*> env_pointers = pointers(env);
    int error = posix_spawn(&pid_, args[0].c_str(), &actions, &attributes, arg_pointers.data(),
                            env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The error comes as the return value, not in errno. Throwing from the constructor means the
    // destructor does not run, and there is no child to clean up.
    if (error != 0) throw std::runtime_error("cannot start " + args[0]);
}

Command::~Command() {
    // Negating other values would hit the wrong target: 0 means the caller's own group, and -1
    // would become process 1.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);  // the group: programs the command left behind go too
    if (!done_) ::waitpid(pid_, nullptr, 0);
}

std::string Command::output_so_far() const { return read_file(out_name_); }

// Watches the file only, so it waits out the full time even if the program has ended without
// writing the text.
bool Command::wait_for_output(const std::string& text, double seconds) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (output_so_far().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void Command::send(int signal_number) const { ::kill(pid_, signal_number); }

void Command::send_to_group(int signal_number) const { ::kill(-pid_, signal_number); }

// Call it once: after the child is reaped, waitpid no longer returns its pid. The child is checked
// before the deadline, so one that has already ended counts even with 0 seconds.
CommandResult Command::wait(double seconds) {
    CommandResult result;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            // Set before the throw, so the destructor does not wait for a child already reaped.
            done_ = true;
            throw std::runtime_error("the command did not end in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    done_ = true;
    // Just one of these applies, the other field keeping its default: exit 3 gives status 3 and
    // signal 0, while SIGKILL gives status -1 and signal 9.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = without_sanitizer_notes(read_file(out_name_));
    result.err = without_sanitizer_notes(read_file(err_name_));
    return result;
}

CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment, const std::string& input) {
    Command command(argv, environment, input);
    return command.wait();
}

bool wait_for_file(const std::string& name, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (file_exists(name)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The marker is used as a regular expression inside single quotes, so it must hold no single
// quote, and it must not be empty. "sleep 77" becomes "[s]leep 77", which matches the former text
// but not itself. pgrep exits with 0 only when something matched.
bool process_left(const std::string& marker) {
    // The bracket keeps the shell that runs pgrep from matching itself.
    std::string pattern = "[" + marker.substr(0, 1) + "]" + marker.substr(1);
    return run_command({"/bin/sh", "-c", "pgrep -f '" + pattern + "' >/dev/null"}).status == 0;
}

}  // namespace tarvo_test
