#include "engine/command_signature.h"

#include <algorithm>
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

// FNV-1a, for the lines' hashes put together: a change of any byte changes
// the hash.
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

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

using Pieces = std::vector<SignedPiece, RunAllocator<SignedPiece>>;

// The plain reference at dollar as a piece, and where the text goes on
// after it; false for any other reference.
bool cut_reference(const char* dollar, SignedPiece& piece, const char*& after) {
    using Kind = SignedPiece::Kind;
    after = dollar + 2;
    switch (dollar[1]) {
    case '@': piece.kind = Kind::target; return true;
    case '<': piece.kind = Kind::source; return true;
    case '?': piece.kind = Kind::all; return true;
    case '*':
        if (dollar[2] == '*') {
            piece.kind = Kind::all;
            after = dollar + 3;
        } else {
            piece.kind = Kind::base;
        }
        return true;
    case '(': {
        const char* name = dollar + 2;
        const char* end = name;
        while (is_name_byte(*end)) ++end;
        if (end == name || *end != ')') return false;
        std::string_view named(name, static_cast<std::size_t>(end - name));
        after = end + 1;
        if (const Macro* macro = defined_macro(run().db, named)) {
            piece.kind = Kind::macro;
            piece.macro = macro;
            piece.text = std::string_view(macro->value, macro->value_length);
        } else {
            piece.kind = Kind::named;
            piece.text = named;
        }
        return true;
    }
    default: return false;
    }
}

// Cuts a line into its pieces; false where a reference is not plain.
bool cut_line(const char* text, Pieces& pieces) {
    for (const char* at = text;;) {
        const char* dollar = std::strchr(at, '$');
        const char* end = dollar ? dollar : at + std::strlen(at);
        if (end > at)
            pieces.push_back({SignedPiece::Kind::text, std::string_view(at, static_cast<std::size_t>(end - at))});
        if (!dollar) return true;
        SignedPiece piece{SignedPiece::Kind::text, {}};
        if (!cut_reference(dollar, piece, at)) return false;
        pieces.push_back(piece);
    }
}

// Whether a reference at the end of a text piece may take its name from the
// value after it: "$" alone, or "$*", which a "*" would make "$**".
bool ends_open(const LinePiece& piece) {
    const char* end = piece.text + piece.length;
    return (piece.length >= 1 && end[-1] == '$') || (piece.length >= 2 && end[-2] == '$' && end[-1] == '*');
}

// Cuts a line kept in pieces: its values are text, as they hold no "$".
// False, for the line to be expanded whole, where a reference or the rule
// flags might run on from a text piece into the value after it.
bool cut_pieces(const LinePieces& line, Pieces& pieces) {
    const LinePiece* piece = line.pieces();
    const char* first = text_after_rule_flags(piece[0].text);
    if (*first == '\0') return false;
    for (std::size_t i = 0; i < line.count; ++i) {
        if (i % 2 == 1) {
            pieces.push_back({SignedPiece::Kind::text, std::string_view(piece[i].text, piece[i].length)});
            continue;
        }
        if (i + 1 < line.count && ends_open(piece[i])) return false;
        if (!cut_line(i == 0 ? first : piece[i].text, pieces)) return false;
    }
    return true;
}

// The same for every target: text, and a macro's value without a "$".
bool fixed_piece(const SignedPiece& piece) {
    return piece.kind == SignedPiece::Kind::text ||
           (piece.kind == SignedPiece::Kind::macro && piece.text.find('$') == std::string_view::npos);
}

void hash_prefix(SignedLine& line) {
    LineHash hash;
    std::size_t count = 0;
    for (; count < line.pieces.size() && fixed_piece(line.pieces[count]); ++count)
        hash.add(line.pieces[count].text.data(), line.pieces[count].text.size());
    line.prefix_hash = hash;
    line.prefix_count = count;
    line.all_text = std::all_of(line.pieces.begin(), line.pieces.end(),
                                [](const SignedPiece& piece) { return piece.kind == SignedPiece::Kind::text; });
    if (line.all_text) Pieces().swap(line.pieces);
}

const SignedBlock& cut_block(const CommandBlock* block, SignedBlocks& blocks) {
    auto [found, fresh] = blocks.try_emplace(block);
    SignedBlock& cut = found->second;
    if (!fresh) return cut;
    std::size_t count = 0;
    for (const CommandNode* node = block->first; node; node = node->next) ++count;
    cut.lines.reserve(count);
    for (const CommandNode* node = block->first; node && cut.plain; node = node->next) {
        cut.lines.emplace_back();
        Pieces& pieces = cut.lines.back().pieces;
        cut.plain = node->pieces ? cut_pieces(*node->pieces, pieces) : cut_line(text_after_rule_flags(node->text), pieces);
        hash_prefix(cut.lines.back());
    }
    return cut;
}

// A value put in by expansion is scanned again: one with a "$" is no plain
// copy.
bool plain_value(std::string_view value) { return value.find('$') == std::string_view::npos; }

// Whether the macros of the line's prefix still have the values it was
// hashed with.
bool prefix_holds(const SignedLine& line) {
    for (std::size_t i = 0; i < line.prefix_count; ++i) {
        const SignedPiece& piece = line.pieces[i];
        if (piece.kind == SignedPiece::Kind::macro &&
            (piece.macro->value != piece.text.data() || piece.macro->value_length != piece.text.size()))
            return false;
    }
    return true;
}

// Hashes the line's pieces for target, byte for byte what its expansion
// would be; false where a value holds a "$".
bool hash_line(const SignedLine& line, const Target* target, LazyNameText& all, LineHash& hash) {
    using Kind = SignedPiece::Kind;
    const char* name = target->name();
    auto stem = [name] { return static_cast<std::size_t>(find_extension(name) - name); };
    if (line.all_text) {
        hash = line.prefix_hash;
        return true;
    }
    std::size_t first = prefix_holds(line) ? line.prefix_count : 0;
    if (first) hash = line.prefix_hash;
    for (std::size_t i = first; i < line.pieces.size(); ++i) {
        const SignedPiece& piece = line.pieces[i];
        std::string_view value;
        switch (piece.kind) {
        case Kind::text: hash.add(piece.text.data(), piece.text.size()); continue;
        case Kind::macro:
            if (piece.macro->value_has_dollar) return false;
            hash.add(piece.macro->value, piece.macro->value_length);
            continue;
        case Kind::named: {
            const Instance& r = run();
            MacroText text = lookup_macro_text(r.db, r.env, piece.text.data(), piece.text.size());
            if (text.has_dollar) return false;
            hash.add(text.value, text.length);
            continue;
        }
        case Kind::source: {
            // The name with its extension replaced by the inference rule's
            // source suffix, put together as source_macro_value does.
            std::string_view suffix = target->from_suffix;
            if (!plain_value(name) || !plain_value(suffix)) return false;
            hash.add(name, stem());
            hash.add(".", 1);
            hash.add(suffix.data(), suffix.size());
            continue;
        }
        case Kind::target: value = name; break;
        case Kind::base: value = std::string_view(name, stem()); break;
        case Kind::all: value = all.text(); break;
        }
        if (!plain_value(value)) return false;
        hash.add(value.data(), value.size());
    }
    return true;
}

}  // namespace

uint64_t sign_unmade_commands(const Target* target, LazyNameText& all, SignedBlocks& blocks) {
    uint64_t value = FNV_BASIS;
    uint64_t count = 0;
    if (const CommandBlock* block = target->commands; block && block->first) {
        const SignedBlock& cut = cut_block(block, blocks);
        bool plain = cut.plain;
        for (auto line = cut.lines.begin(); plain && line != cut.lines.end(); ++line) {
            LineHash line_hash;
            plain = hash_line(*line, target, all, line_hash);
            uint64_t hash = line_hash.value();
            value = mix(value, &hash, sizeof hash);
            ++count;
        }
        if (!plain) {
            define_signing_macros(target, all.text());
            CommandSignature signature;
            sign_commands(target, signature);
            return signature.value;
        }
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
        char* line = expand_macros(text_after_rule_flags(command_text(node)));
        signature.lines.back() = line;
        std::size_t length = std::strlen(line);
        LineHash line_hash;
        line_hash.add(line, length);
        uint64_t hash = line_hash.value();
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
