// Macro expansion on fuzzed definitions, cycles among them, checked against
// the classic in-place algorithm: where that ends within its budget, the
// result (or its "')' expected") must be the same; where it does not, the
// expansion must still end, with a result or a clear error, and quickly.
//
// Input: lines "name=value" (split at the first "=") define macros, in
// order; the text after the last byte 1 is expanded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "host/end_run.h"
#include "host/instance.h"
#include "makefile/database.h"
#include "makefile/expand.h"
#include "runtime/memory.h"
#include "support/literal_expansion.h"

namespace {

std::string last_message;
void take_message(const MessageRecord* record) { last_message = record->text; }

std::string expand(const std::string& text) {
    try {
        char* result = tarvo::expand_macros(text.c_str());
        std::string copy(result);
        tarvo::free_block(result);
        return copy;
    } catch (const tarvo::RunEnded& ended) {
        if (ended.status != 1) __builtin_trap();
        return "error: " + last_message;
    }
}

void define_all(std::string_view definitions) {
    while (!definitions.empty()) {
        std::size_t cut = definitions.find('\n');
        std::string_view line = definitions.substr(0, cut);
        definitions = cut == std::string_view::npos ? std::string_view{} : definitions.substr(cut + 1);
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        std::string name(line.substr(0, equals));
        std::string value(line.substr(equals + 1));
        if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) continue;
        tarvo::define_macro(name.c_str(), value.c_str(), false);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t cut = input.rfind('\x01');
    std::string_view definitions = cut == std::string_view::npos ? std::string_view{} : input.substr(0, cut);
    std::string text(cut == std::string_view::npos ? input : input.substr(cut + 1));
    if (text.find('\0') != std::string::npos) return 0;
    tarvo::Instance* r = tarvo::create_instance();
    if (!r) return 0;
    tarvo::use_instance(r);
    r->live.version = HOST_RECORD_VERSION;
    r->live.message_fn = take_message;
    try {
        define_all(definitions);
    } catch (const tarvo::RunEnded&) {
        __builtin_trap();
    }
    std::optional<std::string> expected = tarvo_test::expand_in_place(text, 2000, 1 << 14);
    std::string got = expand(text);
    if (expected && got != *expected) __builtin_trap();
    tarvo::destroy_instance(r);
    tarvo::use_instance(nullptr);
    return 0;
}
