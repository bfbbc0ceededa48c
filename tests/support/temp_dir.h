// A fresh directory that a test works in: created, made current, and removed
// with everything in it at the end of the test.
#pragma once

#include <string>
#include <vector>

namespace tarvo_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

void write_file(const std::string& name, const std::string& content);
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);
// Makes the directory name; false when it cannot (it exists, say).
bool make_directory(const std::string& name);
// Sets the modification time to seconds (and nanoseconds) since the epoch.
void set_mtime(const std::string& name, long long seconds, long nanoseconds = 0);
// Makes the file newer than every file a build before wrote, and older than
// every file the next one writes.
void touch_now(const std::string& name);
// The process's open file descriptors, to check that a run leaks none (on
// Windows, the count of the process's handles).
std::vector<std::string> open_descriptors();
// The process's threads (their ids), to check that a run leaves none behind
// (none listed on Windows).
std::vector<std::string> process_threads();

}  // namespace tarvo_test
