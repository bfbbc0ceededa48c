// A run's directory: where the relative names of its files are looked up and
// where its programs start. The process's working directory is never
// changed, since runs on other threads share it: the run holds its directory
// open and looks names up from there (openat, fstatat and the like).
#pragma once

#include "platform/files.h"

namespace tarvo {

class RunDirectory {
public:
    RunDirectory() = default;
    ~RunDirectory();
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    // Takes name, relative to the process's working directory, as the run's
    // directory; nullptr keeps the process's working directory, looked up
    // afresh by every name as if no directory were set. Gives 0, or the
    // errno value that says why name cannot be used: it is missing, not a
    // directory, or not searchable.
    int open(const char* name);

    // What relative names are looked up from: a handle of the directory,
    // or WORKING_DIRECTORY for the process's working directory.
    SystemHandle fd() const { return fd_; }
    // The directory as an absolute name with no symbolic link in it (for the
    // process's own, as it was at open); nullptr when the system could not
    // tell it. Valid as long as the object.
    const char* path() const { return path_; }
    // Whether the run has a directory of its own: its programs must start
    // there rather than in the process's working directory.
    bool own() const { return fd_ != WORKING_DIRECTORY; }

private:
    SystemHandle fd_ = WORKING_DIRECTORY;
    char* path_ = nullptr;  // from malloc
};

}  // namespace tarvo
