// Runs a program as a person at a shell would, for the tests of the tarvo
// command: its standard output and standard error are kept apart, and its
// exit status or the signal that ended it are reported.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarvo_test {

struct CommandResult {
    int status = -1;   // the exit status, or -1 when a signal ended it
    int signal = 0;    // the signal that ended it, or 0
    std::string out;   // standard output
    std::string err;   // standard error
};

// A started program. Its output goes to files in the current directory (the
// test's TempDir), so it can be read while the program runs. The program gets
// a process group of its own, and the group is killed when the object goes, so
// nothing a test started outlives it.
class Command {
public:
    // argv[0] is the program's path. environment entries NAME=value are added
    // to the test's environment, which loses MAKEFLAGS, so that a make running
    // the tests cannot change what tarvo does.
    explicit Command(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment = {},
                     const std::string& input = "");
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    pid_t pid() const { return pid_; }
    std::string output_so_far() const;
    // Waits up to seconds for standard output to contain text.
    bool wait_for_output(const std::string& text, double seconds) const;
    void send(int signal_number) const;
    // To the whole process group, as a terminal sends Ctrl-C.
    void send_to_group(int signal_number) const;
    // Waits for the end (up to seconds, then kills the group and fails the test).
    CommandResult wait(double seconds = 60);

private:
    pid_t pid_ = -1;
    std::string out_name_;
    std::string err_name_;
    bool done_ = false;
};

// Waits up to seconds for a file to exist, such as one a build's program
// makes when it has started.
bool wait_for_file(const std::string& name, double seconds);
// Whether a process whose command line holds marker still runs, this
// process's child or not.
bool process_left(const std::string& marker);

CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment = {},
                          const std::string& input = "");

}  // namespace tarvo_test
