#include "driver/arguments.h"

#include <cstring>

#include "driver/diagnostics.h"
#include "host/instance.h"
#include "makefile/text.h"
#include "runtime/file_read.h"

namespace tarvo {

namespace {

// Applies one switch letter; false when there is no such switch.
bool apply_switch(char letter) {
    Options& o = run().options;
    switch (fold_case(letter)) {
    case 'd': o.debug = true; return true;
    case 'i': o.ignore_errors = true; return true;
    case 'l': o.list_expansions = true; return true;
    case 'n': o.execute = false; return true;
    case 'p': o.print_switch = true; return true;
    case 'q': o.question = true; return true;
    case 'r': return true;
    case 's': o.silent = true; return true;
    case 't': o.touch = true; return true;
    default: return false;
    }
}

// "-" and letters, each a switch in order; "f" takes the rest of the word
// as the makefile name (none: the next argument).
void handle_dash_switches(char* text) {
    for (char* at = text + 1; *at; ++at) {
        if (fold_case(*at) == 'f') {
            run().options.makefile_name = at + 1;
            return;
        }
        if (!apply_switch(*at)) command_error("undefined switch '%s'\n", text);
    }
    if (text[1] == '\0') command_error("undefined switch '%s'\n", text);
}

// "/" begins every absolute path here, so a "/" word is a switch only where
// it cannot name a file: "/" alone, "/" and one letter, or "/f" and a name
// without "/". Its letters are never combined.
bool is_slash_switch(const char* text) {
    if (text[0] != '/') return false;
    if (text[1] == '\0') return true;
    if (!is_letter(text[1])) return false;
    if (text[2] == '\0') return true;
    return fold_case(text[1]) == 'f' && std::strchr(text + 2, '/') == nullptr;
}

void handle_slash_switch(char* text) {
    if (fold_case(text[1]) == 'f') run().options.makefile_name = text + 2;
    else if (text[1] == '\0' || !apply_switch(text[1])) command_error("undefined switch '%s'\n", text);
}

}  // namespace

void handle_argument(char* text) {
    Options& o = run().options;
    if (o.makefile_name[0] == '\0') {
        o.makefile_name = text;
        return;
    }
    if (text[0] == '-') return handle_dash_switches(text);
    if (is_slash_switch(text)) return handle_slash_switch(text);
    if (char* equals = std::strchr(text, '=')) {
        if (equals == text) command_error("bad macro definition '%s'\n", text);
        *equals = '\0';
        define_macro(text, equals + 1, true);
        return;
    }
    add_dependency(run().db.goal_list, text);
}

namespace {

// Limits that keep a self-referring or exploding set of response files from
// running for ever or eating the host's memory.
constexpr int MAX_PASSES = 64;
constexpr std::size_t MAX_WORDS = 1000000;
constexpr std::size_t MAX_TEXT_BYTES = 64u << 20;
constexpr std::size_t MAX_FILE_SIZE = 65535;

// A growing list of argument pointers on the run's heap. Allocation failure
// is reported to the caller, which gives up the expansion.
class ArgumentList {
public:
    explicit ArgumentList(RunHeap& heap) : heap_(heap) {}
    ~ArgumentList() { heap_.release(items_); }
    bool push(char* word) {
        if (count_ + 1 >= capacity_) {
            std::size_t wanted = capacity_ ? capacity_ * 2 : 16;
            void* grown = heap_.reallocate(items_, wanted * sizeof(char*));
            if (!grown) return false;
            items_ = static_cast<char**>(grown);
            capacity_ = wanted;
        }
        items_[count_++] = word;
        items_[count_] = nullptr;
        return true;
    }
    std::size_t count() const { return count_; }
    char** items() { return items_; }
    // Hands the array over to the caller; the list is empty afterwards.
    char** release() {
        char** items = items_;
        items_ = nullptr;
        count_ = capacity_ = 0;
        return items;
    }

private:
    RunHeap& heap_;
    char** items_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
};

struct Expansion {
    ArgumentList& out;
    std::size_t text_bytes = 0;
    bool needs_another_pass = false;
};

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

// Splits text (size bytes, NUL after them) in place and appends its words.
bool append_words(char* text, std::size_t size, Expansion& e) {
    char* p = text;
    char* end = text + size;
    while (p < end && *p != 0x1A) {
        if (is_separator(*p)) {
            ++p;
            continue;
        }
        char* word;
        if (*p == '"' || *p == '\'') {
            char quote = *p++;
            word = p;
            while (p < end && *p != quote && *p != 0x1A) ++p;
            bool closed = p < end && *p == quote;
            bool stop = p < end && *p == 0x1A;
            *p = '\0';  // within the block: the byte after the text is a NUL
            if (closed) ++p;
            if (!e.out.push(word)) return false;
            if (stop) break;
            continue;
        }
        word = p;
        while (p < end && !is_separator(*p) && *p != 0x1A) ++p;
        bool stop = p < end && *p == 0x1A;
        *p = '\0';
        if (!stop && p < end) ++p;
        if (word[0] == '@') e.needs_another_pass = true;
        if (!e.out.push(word)) return false;
        if (stop) break;
    }
    return e.out.count() <= MAX_WORDS;
}

// The response text of one reference, on the run's heap (never freed: the
// words point into it).
bool response_text(const char* name, char** text, std::size_t* size) {
    Instance& r = run();
    if (const char* value = r.env.find(name)) {
        std::size_t length = std::strlen(value);
        auto* copy = static_cast<char*>(r.heap.allocate(length + 1));
        if (!copy) return false;
        std::memcpy(copy, value, length);
        *text = copy;
        *size = length;
        return true;
    }
    return read_small_file(name, MAX_FILE_SIZE, text, size) == ReadResult::ok;
}

bool expand_pass(int argc, char** argv, Expansion& e) {
    for (int i = 0; i < argc; ++i) {
        if (argv[i][0] != '@') {
            if (!e.out.push(argv[i])) return false;
            continue;
        }
        char* text;
        std::size_t size;
        if (!response_text(argv[i] + 1, &text, &size)) return false;
        e.text_bytes += size;
        if (e.text_bytes > MAX_TEXT_BYTES || !append_words(text, size, e)) return false;
    }
    return e.out.count() <= MAX_WORDS;
}

bool has_reference(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (argv[i][0] == '@') return true;
    return false;
}

}  // namespace

int expand_response_files(int* argc, char*** argv) {
    if (!has_reference(*argc, *argv)) return 0;
    RunHeap& heap = run().heap;
    int count = *argc;
    char** words = *argv;
    char** previous = nullptr;  // our own list of the pass before, if any
    std::size_t text_bytes = 0;
    for (int pass = 0;; ++pass) {
        ArgumentList list(heap);
        Expansion e{list, text_bytes};
        bool ok = pass < MAX_PASSES && expand_pass(count, words, e);
        heap.release(previous);
        if (!ok) return 1;
        text_bytes = e.text_bytes;
        count = static_cast<int>(list.count());
        words = list.release();
        previous = words;
        if (!e.needs_another_pass) break;
    }
    *argc = count;
    *argv = words;
    return 0;
}

}  // namespace tarvo
