// Feeds an in-memory makefile through the reader, as the driver would, and
// checks that reading ends (a line is recorded or the run ends cleanly) with
// the reader's state back at rest. The sanitizers catch everything else.
//
// Input: the first byte holds switches (bit 0: -l); the rest is split at
// each byte 1 into the makefile and up to three files "1", "2" and "3" that
// it may include.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/end_run.h"
#include "host/instance.h"
#include "makefile/reader.h"

namespace {

constexpr char FILE_SEPARATOR = '\x01';
constexpr std::size_t MAX_FILES = 4;
const char* const FILE_NAMES[MAX_FILES] = {"makefile", "1", "2", "3"};

std::string_view files[MAX_FILES];
std::size_t file_count = 0;

bool find_file(const char* name, const char** bytes, std::size_t* size) {
    for (std::size_t i = 0; i < file_count; ++i) {
        if (std::strcmp(name, FILE_NAMES[i]) != 0) continue;
        *bytes = files[i].data();
        *size = files[i].size();
        return true;
    }
    return false;
}

void split_files(std::string_view text) {
    file_count = 0;
    while (file_count + 1 < MAX_FILES) {
        std::size_t cut = text.find(FILE_SEPARATOR);
        if (cut == std::string_view::npos) break;
        files[file_count++] = text.substr(0, cut);
        text.remove_prefix(cut + 1);
    }
    files[file_count++] = text;
}

// Every text the run hands over must be readable up to its NUL.
volatile std::size_t bytes_seen = 0;
void see(const char* text) { bytes_seen = bytes_seen + std::strlen(text); }
void take_output(const char* text) { see(text); }
void take_message(const MessageRecord* record) {
    see(record->text);
    if (record->file_name) see(record->file_name);
}

void read_in_run(tarvo::Instance& r) {
    static const char* const PREDEFINED[][2] = {{"**", "$**"}, {"?", "$?"}, {"*", "$*"},
                                                {"$", "$$"},   {"@", "$@"}, {"<", "$<"}};
    try {
        for (const auto& m : PREDEFINED) tarvo::define_macro(m[0], m[1], false);
        tarvo::read_makefile(r.options.makefile_name, nullptr);
    } catch (const tarvo::RunEnded& ended) {
        if (ended.status != 1) __builtin_trap();
        return;
    }
    if (r.reader.read_depth != 0 || r.reader.line_number != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    split_files(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    tarvo::Instance* r = tarvo::create_instance();
    if (!r) return 0;
    tarvo::use_instance(r);
    r->live.version = HOST_RECORD_VERSION;
    r->live.output_fn = take_output;
    r->live.message_fn = take_message;
    r->options.list_expansions = (data[0] & 1) != 0;
    r->reader.find_memory_makefile = find_file;
    read_in_run(*r);
    tarvo::destroy_instance(r);
    tarvo::use_instance(nullptr);
    return 0;
}
