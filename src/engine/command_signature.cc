#include "engine/command_signature.h"

#include <cstring>
#include <string_view>

#include "engine/run_commands.h"
#include "exec/interpreter.h"
#include "host/instance.h"
#include "makefile/file_name.h"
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

uint64_t sign_line_hashes(uint64_t value, uint64_t count) { return mix(value, &count, sizeof count); }

// The target's automatic values, made when a line first asks for one.
class AutomaticValues {
public:
    AutomaticValues(const Target* target, const char* all) : target_(target), all_(all) {}
    std::string_view target() const { return target_->name(); }
    std::string_view all() const { return all_; }
    std::string_view base() {
        if (!base_.text) base_.reset(strip_extension(target_->name()));
        return base_.text;
    }
    std::string_view source() {
        if (!source_.text) source_.reset(source_macro_value(target_));
        return source_.text ? source_.text : "";
    }

private:
    const Target* target_;
    const char* all_;
    OwnedText base_;
    OwnedText source_;
};

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The value of the plain reference at dollar and where the text goes on
// after it; false for any other reference.
bool plain_reference(const char* dollar, AutomaticValues& values, std::string_view& value, const char*& after) {
    after = dollar + 2;
    switch (dollar[1]) {
    case '@': value = values.target(); break;
    case '<': value = values.source(); break;
    case '?': value = values.all(); break;
    case '*':
        if (dollar[2] == '*') {
            value = values.all();
            after = dollar + 3;
        } else {
            value = values.base();
        }
        break;
    case '(': {
        const char* name = dollar + 2;
        const char* end = name;
        while (is_name_byte(*end)) ++end;
        if (end == name || *end != ')') return false;
        const Instance& r = run();
        MacroText text = lookup_macro_text(r.db, r.env, name, static_cast<std::size_t>(end - name));
        if (text.has_dollar) return false;
        value = std::string_view(text.value, text.length);
        after = end + 1;
        return true;
    }
    default: return false;
    }
    // An automatic value is scanned again as it is put in: one with a "$"
    // is no plain copy.
    return value.find('$') == std::string_view::npos;
}

// The hash of the line's expansion, or false where it is not plain.
bool hash_plain_line(const char* text, AutomaticValues& values, uint64_t& hash) {
    hash = FNV_BASIS;
    for (const char* at = text;;) {
        const char* dollar = std::strchr(at, '$');
        if (!dollar) {
            hash = mix(hash, at, std::strlen(at));
            return true;
        }
        hash = mix(hash, at, static_cast<std::size_t>(dollar - at));
        std::string_view value;
        if (!plain_reference(dollar, values, value, at)) return false;
        hash = mix(hash, value.data(), value.size());
    }
}

}  // namespace

uint64_t sign_unmade_commands(const Target* target, const char* all) {
    AutomaticValues values(target, all);
    uint64_t value = FNV_BASIS;
    uint64_t count = 0;
    for (const CommandNode* node = target->commands ? target->commands->first : nullptr; node; node = node->next) {
        uint64_t hash;
        if (!hash_plain_line(text_after_rule_flags(node->text), values, hash)) {
            define_signing_macros(target, all);
            CommandSignature signature;
            sign_commands(target, signature);
            return signature.value;
        }
        value = mix(value, &hash, sizeof hash);
        ++count;
    }
    return sign_line_hashes(value, count);
}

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
    signature.value = sign_line_hashes(value, signature.commands.size());
}

void define_signing_macros(const Target* target, const char* all) {
    std::size_t length = std::strlen(all);
    set_macro_value(macro_handle("$"), "$", 1);
    set_macro_value(macro_handle("**"), all, length);
    define_target_macros(target);
}

}  // namespace tarvo
