#include "engine/command_signature.h"

#include <cstring>
#include <string_view>

#include "engine/run_commands.h"
#include "exec/interpreter.h"
#include "makefile/expand.h"
#include "runtime/owned_text.h"

namespace tarvo {

namespace {

// FNV-1a: a change of any byte changes the hash, and it costs a multiply a
// byte, cheap beside the expansion that made the line.
constexpr uint64_t FNV_BASIS = 14695981039346656037ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

uint64_t mix(uint64_t hash, const void* bytes, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ at[i]) * FNV_PRIME;
    return hash;
}

// $? is the target's $** while its lines are signed, and its own again after.
class NewerAsAll {
public:
    NewerAsAll() : newer_(macro_handle("?")), kept_(dup_string(lookup_macro("?"))) {
        const char* all = lookup_macro("**");
        set_macro_value(newer_, all, std::strlen(all));
    }
    ~NewerAsAll() { set_macro_value(newer_, kept_.text, std::strlen(kept_.text)); }
    NewerAsAll(const NewerAsAll&) = delete;
    NewerAsAll& operator=(const NewerAsAll&) = delete;

private:
    Macro* newer_;
    OwnedText kept_;
};

}  // namespace

CommandSignature::~CommandSignature() {
    for (char* line : lines) free_block(line);
}

void sign_commands(const Target* target, CommandSignature& signature) {
    NewerAsAll as_all;
    uint64_t value = FNV_BASIS;
    for (const CommandNode* node = target->commands ? target->commands->first : nullptr; node; node = node->next) {
        signature.lines.push_back(nullptr);
        char* line = expand_macros(text_after_rule_flags(node->text));
        signature.lines.back() = line;
        std::size_t length = std::strlen(line);
        uint64_t hash = mix(FNV_BASIS, line, length);
        signature.commands.push_back(LogCommand{hash, std::string_view(line, length)});
        value = mix(value, &hash, sizeof hash);
    }
    uint64_t count = signature.commands.size();
    signature.value = mix(value, &count, sizeof count);
}

void define_signing_macros(const Target* target, const char* all) {
    std::size_t length = std::strlen(all);
    set_macro_value(macro_handle("$"), "$", 1);
    set_macro_value(macro_handle("**"), all, length);
    define_target_macros(target);
}

}  // namespace tarvo
