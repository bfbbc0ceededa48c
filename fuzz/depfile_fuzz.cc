// The depfile reader on fuzzed text: it must end on any bytes, with the
// dependencies of a depfile or a problem and its line, and what it gives
// must hold together: each name non-empty, inside the decoded text, in
// canonical form, and given once. The same bytes, as a command line, go
// through the scan of a line's dependency reports, whose names must not be
// empty.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/depfile.h"
#include "engine/recorded_name.h"
#include "exec/dependency_outputs.h"
#include "host/end_run.h"
#include "host/instance.h"
#include "runtime/memory.h"

namespace {

constexpr const char* RUN_DIRECTORY = "/run/dir";

bool inside(const tarvo::Depfile& depfile, const char* name) {
    const char* text = depfile.text.data();
    return name >= text && name + std::strlen(name) < text + depfile.text.size();
}

void check_depfile(std::string_view content) {
    tarvo::Depfile depfile = tarvo::parse_depfile(content, RUN_DIRECTORY);
    if (depfile.problem) {
        if (!depfile.dependencies.empty() || depfile.problem_line < 1) __builtin_trap();
        return;
    }
    for (std::size_t i = 0; i < depfile.dependencies.size(); ++i) {
        const char* name = depfile.dependencies[i];
        if (!inside(depfile, name) || name[0] == '\0') __builtin_trap();
        char* again = tarvo::canonical_name(name, RUN_DIRECTORY);
        if (std::strcmp(again, name) != 0) __builtin_trap();
        tarvo::free_block(again);
        for (std::size_t j = 0; j < i; ++j)
            if (std::strcmp(depfile.dependencies[j], name) == 0) __builtin_trap();
    }
}

void check_line(std::string_view content) {
    if (content.find('\0') != std::string_view::npos) return;
    std::string line(content);
    for (const tarvo::RunString& name : tarvo::scan_dependency_outputs(line.c_str()).depfiles)
        if (name.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view content(reinterpret_cast<const char*>(data), size);
    tarvo::Instance* r = tarvo::create_instance();
    if (!r) return 0;
    tarvo::use_instance(r);
    r->live.version = HOST_RECORD_VERSION;
    try {
        check_depfile(content);
        check_line(content);
    } catch (const tarvo::RunEnded&) {
        __builtin_trap();  // nothing here may end the run
    }
    tarvo::destroy_instance(r);
    tarvo::use_instance(nullptr);
    return 0;
}
