// Output files that appear whole or not at all: written beside their final
// name and renamed over it, so that a failing run or a crash leaves no
// half-written file where a tool will read it.
#pragma once

#include <string>
#include <string_view>

namespace tarvo_cli {

// A file written through a temporary one in the same directory. Text is
// buffered and written as it comes; commit renames the file into place. A
// file never committed is removed.
class WholeFile {
public:
    explicit WholeFile(std::string path);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Before anything is written: false, with a message in error, when the
    // file could not be put in place: its directory is missing or not
    // writable, or the name is a directory or a read-only file (one with
    // no write permission bit counts as read-only for root too). A file of
    // that name is left as it is.
    bool check(std::string& error) const;

    void append(std::string_view text);
    // False, with a message in error, when the file cannot be written; then
    // no file is left.
    bool commit(std::string& error);

private:
    void flush();
    std::string failure_message(int failure) const;

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    int failure_ = 0;  // the first errno met
    std::string buffer_;
};

// Writes content to path through a temporary file, as WholeFile does.
bool write_whole_file(const std::string& path, const std::string& content, std::string& error);

}  // namespace tarvo_cli
