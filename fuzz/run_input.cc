/*
 * Turns one fuzz input into what a run reads, and supplies the host that watches it. lay_out_input
 * splits the bytes into three files in the current directory, MAKEFLAGS and the argument words,
 * which argument_vector then exposes as an argv. The poll budget is shared by the whole process,
 * so reading_host must be called afresh before each run.
 */
#include "run_input.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz_run {

namespace {

int16_t progress_budget = 0;
// The count drops before the test, so a budget of 1 cancels at the first poll and 3 at the third.
int16_t on_progress(int32_t) { return --progress_budget <= 0 ? 1 : 0; }

// Being volatile, it keeps the compiler from dropping the strlen, so each text really is read up
// to its NUL.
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
        // The mark need not begin a word: "-kt" becomes "-kn", but "a/test" also becomes "a/nesn".
        // Each change swaps one byte for another, so the indexes stay good.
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

// The last part keeps any further separators: "a,b,c" cut at commas with most 2 gives "a" and
// "b,c".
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

}  // namespace

std::vector<std::string> lay_out_input(const uint8_t* data, std::size_t size) {
    std::vector<std::string> parts = split(std::string(reinterpret_cast<const char*>(data), size), '\x01', 5);
    // An input with fewer separators gets empty parts here, so the indexes below exist.
    parts.resize(5);
    for (std::size_t i = 2; i < 5; ++i) defuse(parts[i]);
    write_file("makefile", parts[0]);
    write_file("1", parts[1]);
    write_file("2", parts[2]);
    // Unsetting also clears the value an earlier input left in this process.
    if (parts[3].find('\0') != std::string::npos || parts[3].empty()) ::unsetenv("MAKEFLAGS");
    else ::setenv("MAKEFLAGS", parts[3].c_str(), 1);
    std::vector<std::string> words;
    for (std::string& a : split(parts[4], '\n', 16))
        if (!a.empty() && a.find('\0') == std::string::npos) words.push_back(a);
    return words;
}

// The pointers lead into the strings of words, which must outlive the result and stay unchanged in
// size.
std::vector<char*> argument_vector(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

// The count includes "." and "..", so it only means something compared with another count.
std::size_t scratch_entries() {
    std::size_t count = 0;
    DIR* dir = ::opendir(".");
    if (!dir) __builtin_trap();
    while (::readdir(dir)) ++count;
    ::closedir(dir);
    return count;
}

HostCallbacks reading_host(int16_t budget) {
    HostCallbacks callbacks{};
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.progress_fn = on_progress;
    callbacks.output_fn = on_output;
    callbacks.message_fn = on_message;
    callbacks.target_fn = on_target;
    progress_budget = budget;
    return callbacks;
}

}  // namespace fuzz_run
