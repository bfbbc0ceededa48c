// Starting a program as posix_spawn does, with a child that shares the
// caller's memory until it runs the program, and two system calls fewer a
// start: the child's stack is kept from one start to the next, and the
// kernel hands over the pidfd together with the new process. Only the POSIX
// bodies of the layer start children this way.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/child_stack.h"

namespace tarvo {

struct ChildSetup {
    const char* path;
    char* const* argv;
    char* const* env;
    int output;       // becomes standard output, and standard error unless errors is set
    int errors;       // becomes standard error; -1: output does
    bool null_input;  // standard input from /dev/null, not the caller's
    bool own_group;   // the program leads a process group of its own
    // Where the program starts: a descriptor of its directory, or AT_FDCWD
    // for the caller's working directory.
    int directory;
    // Descriptors above 2 the program keeps, at their own numbers (those
    // of a job pool); -1: none.
    int kept[2];
};

// Starts the program: default handling for every signal, nothing blocked,
// no descriptor but 0 to 2 and the kept ones, in its directory. A path without a slash at its
// start is taken from that directory. Gives 0 with its pid and pidfd (-1 where the
// kernel gives none), or the reason it did not start, as an errno value.
int start_child(const ChildSetup& setup, ChildStack& stack, pid_t* pid, int* pidfd);

}  // namespace tarvo
