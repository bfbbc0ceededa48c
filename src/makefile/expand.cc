// Expansion gives exactly the results of the classic in-place algorithm (the
// string grown at each reference, the value copied over it and scanned again
// from its first character) without moving the rest of the line each time.
//
// The text still to be scanned is a stack of pieces: the input at the
// bottom, and on top of it each inserted value, above what is left of the
// piece the reference was found in. Reading on across the pieces is reading
// on in the in-place string, so a reference that begins in a value and ends
// in the text after it is found just as it would be there. Text the scan has
// passed goes to an output buffer that grows geometrically; every character
// is scanned once, so the cost is linear in the size of the result and the
// number of substitutions.
#include "makefile/expand.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/end_run.h"
#include "host/instance.h"
#include "host/output.h"
#include "makefile/database.h"
#include "makefile/foreign_construct.h"
#include "makefile/text.h"
#include "runtime/memory.h"

namespace tarvo {

namespace {

// Most copies are a word or a blank between references: those are done
// here by a few loads and stores that may overlap, not by a call.
[[gnu::always_inline]] inline void copy_bytes(char* to, const char* from, std::size_t count) {
    if (count > 16) {
        std::memcpy(to, from, count);
    } else if (count >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + count - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + count - 8, &tail, 8);
    } else if (count >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + count - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + count - 4, &tail, 4);
    } else if (count > 0) {
        char first = from[0], middle = from[count / 2], last = from[count - 1];
        to[0] = first;
        to[count / 2] = middle;
        to[count - 1] = last;
    }
}

// Bytes on the run's heap, growing geometrically; freed unless released.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { free_block(data_); }

    void reserve(std::size_t wanted) {
        if (wanted <= capacity_) return;
        std::size_t grown = std::max({wanted, capacity_ * 2, std::size_t{64}});
        data_ = static_cast<char*>(realloc_or_die(data_, grown));
        capacity_ = grown;
    }
    void append(const char* bytes, std::size_t count) {
        reserve(size_ + count + 1);
        copy_bytes(data_ + size_, bytes, count);
        size_ += count;
    }
    void push(char c) { append(&c, 1); }
    void clear() { size_ = 0; }
    void shrink_to(std::size_t size) { size_ = std::min(size_, size); }
    std::size_t size() const { return size_; }
    const char* data() const { return data_; }

    // The bytes as a NUL-terminated string that now belongs to the caller.
    char* release_string() {
        reserve(size_ + 1);
        data_[size_] = '\0';
        // Shrinking the heap's latest block costs nothing, and the result is
        // often kept for the run (a macro value, a command line).
        if (capacity_ - size_ > SPARE_KEPT) data_ = static_cast<char*>(realloc_or_die(data_, size_ + 1));
        char* text = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return text;
    }

private:
    friend class Output;
    static constexpr std::size_t SPARE_KEPT = 256;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A buffer's end held in locals for a loop of many short copies, and
// written back by sync (before anything else uses the buffer).
class Output {
public:
    explicit Output(ByteBuffer& buffer) : buffer_(buffer) { reload(); }
    void reload() {
        data_ = buffer_.data_;
        size = buffer_.size_;
        capacity_ = buffer_.capacity_;
    }
    void sync() { buffer_.size_ = size; }
    void put(const char* bytes, std::size_t count) {
        if (size + count + 1 > capacity_) {
            sync();
            buffer_.reserve(size + count + 1);
            reload();
        }
        copy_bytes(data_ + size, bytes, count);
        size += count;
    }

    std::size_t size;

private:
    ByteBuffer& buffer_;
    char* data_;
    std::size_t capacity_;
};

// The first c among count bytes at text, or nullptr. The distances expansion
// searches are mostly a few bytes (a name, the space between references), so
// the first bytes are looked at here before a call for the rest.
[[gnu::always_inline]] inline const char* find_byte(const char* text, char c, std::size_t count) {
    std::size_t near = std::min(count, std::size_t{16});
    for (std::size_t i = 0; i < near; ++i)
        if (text[i] == c) return text + i;
    if (near == count) return nullptr;
    return static_cast<const char*>(std::memchr(text + near, c, count - near));
}

// A macro's name in a message is cut to this many characters.
constexpr std::size_t MAX_NAME_IN_MESSAGE = 200;
// Open values up to this many are searched directly; those above are indexed.
constexpr std::size_t SHALLOW_OPEN = 16;

// A piece stands at a level of the stack (the input at level 0). When a
// reference read to the last character of a piece brings a value, that value
// takes the piece's level: the scan below it is exactly where it was when
// the piece's value came in. All the values that have stood at a level this
// way since the scan below it last moved are open there.
struct Piece {
    const char* value;  // where it starts: the macro's value, or the input
    const char* next;
    const char* end;
    std::size_t name_at;    // where the name of its macro stands in the names buffer
    std::size_t open_from;  // the first of this level's open values
    // This level's open values before this mark came in before a reference
    // that ended on "$*" at the end of a piece, whose name the character
    // after it (no "*") decided; with a "*" after the scan now, they are
    // not taken as open.
    std::size_t star_mark;
    std::size_t left() const { return static_cast<std::size_t>(end - next); }
};

struct OpenValue {
    const char* value;
    std::size_t level;
};

class Expander {
public:
    // sharing: long values are kept as pieces, not copied (see expand_command_line).
    Expander(const char* text, bool sharing)
        : run_(run()), input_{text, text, text + std::strlen(text), 0, 0, 0}, sharing_(sharing) {
        // A text with references gets room to double: most that grow, grow
        // by a fraction of themselves, and a buffer that must move to grow
        // costs a copy and leaves a block behind. The excess goes back at
        // the end.
        std::size_t length = input_.left();
        bool refers = std::memchr(text, '$', length) != nullptr;
        out_.reserve(refers ? 2 * length + 64 : length + 1);
    }

    char* expand() {
        while (!at_end()) {
            switch (copy_plain_run()) {
            case Stop::PIECE_DONE: break;
            case Stop::DOLLAR:
                if (!copy_plain_reference()) expand_reference();
                break;
            case Stop::VALUE_WITH_DOLLAR: expand_reference(); break;
            }
        }
        return out_.release_string();
    }

    ExpandedLine expand_line() {
        char* text = expand();
        if (shared_.empty()) return ExpandedLine{text, nullptr};
        // The text pieces lie one after another in text, each ended by the
        // NUL put in at a value's place or by the text's own.
        std::vector<LinePiece, RunAllocator<LinePiece>> pieces;
        std::size_t from = 0;
        for (const SharedValue& shared : shared_) {
            pieces.push_back(LinePiece{text + from, shared.at - from});
            pieces.push_back(shared.value);
            from = shared.at + 1;
        }
        pieces.push_back(LinePiece{text + from, std::strlen(text + from)});
        return ExpandedLine{nullptr, new_line_pieces(text, pieces.data(), pieces.size())};
    }

private:
    // Every piece on the stack holds at least one character; the level of
    // the one whose last character was read just now is kept aside as
    // finished until the scan moves on or a value takes that level.
    bool at_end() const { return pieces_.empty() && input_.next == input_.end; }
    Piece& top() { return pieces_.empty() ? input_ : pieces_.back(); }

    // The character `ahead` places on from the scan position, or -1 past the end.
    int peek(std::size_t ahead) const {
        for (std::size_t i = pieces_.size();; --i) {
            const Piece& p = i > 0 ? pieces_[i - 1] : input_;
            if (ahead < p.left()) return static_cast<unsigned char>(p.next[ahead]);
            ahead -= p.left();
            if (i == 0) return -1;
        }
    }

    // Steps over count characters of the top piece (at most all of it).
    void consume(std::size_t count) {
        close_finished();
        top().next += count;
        settle();
    }

    // After the scan moved on in the top piece.
    void settle() {
        Piece& p = top();
        if (pieces_.empty()) {
            substitutions_ = 0;  // the scan moved on through the input itself
        } else if (p.next == p.end) {
            finished_open_from_ = p.open_from;
            finished_star_mark_ = p.star_mark;
            has_finished_ = true;
            names_.shrink_to(p.name_at);
            pieces_.pop_back();
        }
    }

    // The scan goes on below the finished piece: its level's values close.
    void close_finished() {
        if (!has_finished_) return;
        has_finished_ = false;
        while (open_.size() > finished_open_from_) {
            std::size_t at = open_.size() - 1;
            if (at >= SHALLOW_OPEN) {
                auto found = deep_open_.find(open_[at].value);
                if (found != deep_open_.end() && found->second == at) deep_open_.erase(found);
            }
            open_.pop_back();
        }
    }

    void take_into_reference() {
        reference_.push(*top().next);
        consume(1);
    }

    // After "$": the "(" and the name up to the first ")". The common case,
    // a ")" in the same piece, is read in one step; the general one takes
    // the "(" and then reads on wherever the pieces join.
    void read_parenthesised_reference() {
        const Piece& p = top();  // it holds the "(", as every piece holds a character
        const void* close = std::memchr(p.next + 1, ')', p.left() - 1);
        if (close) {
            std::size_t count = static_cast<std::size_t>(static_cast<const char*>(close) - p.next) + 1;
            reference_.append(p.next, count);
            consume(count);
            return;
        }
        take_into_reference();
        read_parenthesised_name();
    }

    // After "$(": everything up to the first ")", wherever the pieces join.
    void read_parenthesised_name() {
        for (;;) {
            if (at_end()) fatal_error("')' expected");
            const Piece& p = top();
            const void* close = std::memchr(p.next, ')', p.left());
            if (close) {
                std::size_t count = static_cast<std::size_t>(static_cast<const char*>(close) - p.next) + 1;
                reference_.append(p.next, count);
                consume(count);
                return;
            }
            std::size_t count = p.left();
            reference_.append(p.next, count);
            consume(count);
        }
    }

    enum class Stop { PIECE_DONE, DOLLAR, VALUE_WITH_DOLLAR };

    // The most text of all: plain characters, and references "$(NAME)" with
    // a name a word holds and a value without "$" (see copy_plain_reference),
    // copied out of the top piece in one loop. Stops at the end of the piece
    // or on a "$" that needs more, telling whether that was a reference
    // whose value holds a "$".
    Stop copy_plain_run() {
        close_finished();
        Piece& p = top();
        const char* at = p.next;
        // Kept here, not in the members: every byte stored may alias them,
        // and they would be read again after each copy.
        const char* const end = p.end;
        const Database& db = run_.db;
        Output out(out_);
        std::size_t substitutions = substitutions_;
        Stop stop = Stop::PIECE_DONE;
        for (;;) {
            const char* dollar = find_byte(at, '$', static_cast<std::size_t>(end - at));
            const char* plain_end = dollar ? dollar : end;
            if (plain_end != at) {
                std::size_t count = static_cast<std::size_t>(plain_end - at);
                if (out.size + shared_bytes_ + count > MAX_EXPANSION_BYTES) too_long();
                out.put(at, count);
                substitutions = 0;
            }
            at = plain_end;
            if (!dollar) break;
            stop = Stop::DOLLAR;
            const char* name = at + 2;
            std::size_t length;
            std::uint64_t word;
            if (end - name < static_cast<std::ptrdiff_t>(sizeof word) || at[1] != '(' ||
                !short_name(name, length, word))
                break;
            MacroText text = lookup_short_macro_text(db, run_.env, name, length, word);
            if (text.length == 0) break;
            if (text.has_dollar) {
                stop = Stop::VALUE_WITH_DOLLAR;
                break;
            }
            if (++substitutions > MAX_SUBSTITUTIONS_WITHOUT_PROGRESS) {
                substitutions_ = substitutions;
                count_plain_substitution(name, length);
            }
            if (sharing_) {
                out.sync();
                emit_plain_value(name, length, text);
                out.reload();
            } else {
                if (out.size + shared_bytes_ + text.length > MAX_EXPANSION_BYTES)
                    fatal_error("expansion of macro '%.*s' is longer than 64 MiB", name_in_message(length), name);
                out.put(text.value, text.length);
            }
            substitutions = 0;
            at = name + length + 1;
            stop = Stop::PIECE_DONE;
            if (at == end) break;
        }
        out.sync();
        substitutions_ = substitutions;
        p.next = at;
        settle();
        return stop;
    }

    // The scan stands on a "$". The common reference, "$(NAME)" whole in one
    // piece with a value that holds no "$", is done here in one step: the
    // value's scan would only copy it out, and since such a value can never
    // be open its check is moot. Anything else is left to expand_reference.
    bool copy_plain_reference() {
        const Piece& p = top();
        if (p.left() < 3 || p.next[1] != '(') return false;
        const char* name = p.next + 2;
        std::size_t length;
        MacroText text;
        std::uint64_t word;
        if (p.left() >= 2 + sizeof word && short_name(name, length, word)) {
            text = lookup_short_macro_text(run_.db, run_.env, name, length, word);
        } else {
            const char* close = find_byte(name, ')', p.left() - 2);
            if (!close) return false;
            length = static_cast<std::size_t>(close - name);
            text = lookup_macro_text(run_.db, run_.env, name, length);
        }
        if (text.has_dollar) return false;
        consume(length + 3);
        count_plain_substitution(name, length);
        if (text.length == 0) {
            reference_.clear();
            reference_.append(name - 2, length + 3);
            name_start_ = 2;
            name_length_ = length;
            note_blank_in_name();
            return true;
        }
        emit_plain_value(name, length, text);
        return true;
    }

    // A value put in place of the reference $(name) while the scan has not
    // moved on through the input: too many in a row mean a macro that
    // refers to itself.
    void count_plain_substitution(const char* name, std::size_t length) {
        if (++substitutions_ > MAX_SUBSTITUTIONS_WITHOUT_PROGRESS)
            fatal_error("expansion of macro '%.*s' does not end (it refers to itself)", name_in_message(length),
                        name);
    }

    // The value of $(name), which holds no "$", copied out, or kept as a
    // piece of its own where that is wanted: a NUL marks its place.
    void emit_plain_value(const char* name, std::size_t length, const MacroText& text) {
        if (expanded_size() + text.length > MAX_EXPANSION_BYTES)
            fatal_error("expansion of macro '%.*s' is longer than 64 MiB", name_in_message(length), name);
        if (sharing_ && text.macro && text.length >= SHARED_VALUE_BYTES) return share_value(text);
        emit(text.value, text.length);
    }

    // Apart, so that the copy of the usual short value stays inline.
    [[gnu::noinline]] void share_value(const MacroText& text) {
        text.macro->value_shared = true;
        shared_.push_back(SharedValue{out_.size(), LinePiece{text.value, text.length}});
        out_.push('\0');
        shared_bytes_ += text.length - 1;
        substitutions_ = 0;
    }

    // The length of the expansion so far, its shared values included.
    std::size_t expanded_size() const { return out_.size() + shared_bytes_; }

    // Whether a ")" is among the eight bytes at name after one byte at
    // least; if so, length is how many come before it and word holds them in
    // memory order, padded with zeros. Found without a loop, as the names
    // of most references are this short.
    static bool short_name(const char* name, std::size_t& length, std::uint64_t& word) {
        constexpr std::uint64_t ONES = 0x0101010101010101ull;
        if constexpr (std::endian::native != std::endian::little) return false;
        std::memcpy(&word, name, sizeof word);
        std::uint64_t x = word ^ (')' * ONES);
        // The lowest flag is exact: only bytes above a ")" can be flagged falsely.
        std::uint64_t close = (x - ONES) & ~x & (0x80 * ONES);
        if (close == 0 || (close & 0x80) != 0) return false;
        length = static_cast<std::size_t>(__builtin_ctzll(close)) / 8;
        word &= (std::uint64_t{1} << (8 * length)) - 1;
        return true;
    }

    // The scan stands on a "$".
    void expand_reference() {
        reference_.clear();
        take_into_reference();
        if (at_end()) {
            emit("$", 1);  // a "$" that ends the text stays as it is
            return;
        }
        ended_on_star_ = false;
        if (peek(0) == '(') {
            read_parenthesised_reference();
            name_start_ = 2;
            name_length_ = reference_.size() - 3;
        } else {
            take_into_reference();
            if (reference_.data()[1] == '*') {
                // Past the end of a piece, the next character decides the name.
                bool looked_below = has_finished_;
                if (peek(0) == '*') take_into_reference();
                else ended_on_star_ = looked_below;
            }
            name_start_ = 1;
            name_length_ = reference_.size() - 1;
        }
        MacroText text = lookup_macro_text(run_.db, run_.env, reference_.data() + name_start_, name_length_);
        if (text.length == 0) note_blank_in_name();
        substitute(text.value, text.length);
    }

    // Other makes' "$(function arguments)" and "$(OBJS:.o=.c)" read here as
    // the names of macros that nobody defines: under -d, say where such a
    // reference vanished.
    void note_blank_in_name() const {
        if (!run_.options.debug) return;
        std::string_view name(reference_.data() + name_start_, name_length_);
        const char* kind = nullptr;
        if (std::any_of(name.begin(), name.end(), [](char c) { return is_white(c); })) kind = "holds a blank";
        else if (is_substitution_reference(name)) kind = "is a substitution reference";
        if (!kind) return;
        print_out("Macro reference '%.*s' %s and expands to nothing\n", static_cast<int>(reference_.size()),
                  reference_.data(), kind);
    }

    void substitute(const char* value, std::size_t length) {
        if (length == reference_.size() && std::memcmp(value, reference_.data(), length) == 0) {
            emit(reference_.data(), length);  // the macro stands for its own reference
            return;
        }
        if (length == 1 && value[0] == '$') {
            emit("$", 1);  // an inserted lone "$" starts no reference
            return;
        }
        if (++substitutions_ > MAX_SUBSTITUTIONS_WITHOUT_PROGRESS || (length > 0 && is_open(value)))
            fatal_error("expansion of macro '%.*s' does not end (it refers to itself)", name_for_message(),
                        reference_.data() + name_start_);
        if (length == 0) return;
        Piece piece{value, value, value + length, names_.size(), open_.size(), open_.size()};
        if (has_finished_) {
            // The value takes the finished piece's level, with its open values.
            has_finished_ = false;
            piece.open_from = finished_open_from_;
            piece.star_mark = ended_on_star_ ? open_.size() : finished_star_mark_;
        }
        add_open(value);
        pieces_.push_back(piece);
        names_.append(reference_.data() + name_start_, std::min(name_length_, MAX_NAME_IN_MESSAGE));
    }

    // A value met again while its earlier scan is open is scanned by the same
    // steps to the same place, and opens another scan there: it would never
    // end. Values are told apart by where they are stored. One exception: a
    // level whose reference ended on "$*" at the end of a piece took its
    // course from the character after it, which was no "*"; if a "*" follows
    // now, the course may differ.
    bool is_open(const char* value) const {
        std::size_t at = find_open(value);
        if (at == NOT_OPEN) return false;
        if (peek(0) != '*') return true;
        std::size_t level = open_[at].level;
        return at >= (level <= pieces_.size() ? pieces_[level - 1].star_mark : finished_star_mark_);
    }

    static constexpr std::size_t NOT_OPEN = ~std::size_t{0};
    std::size_t find_open(const char* value) const {
        std::size_t shallow = std::min(open_.size(), SHALLOW_OPEN);
        for (std::size_t i = 0; i < shallow; ++i)
            if (open_[i].value == value) return i;
        if (open_.size() <= SHALLOW_OPEN) return NOT_OPEN;
        auto found = deep_open_.find(value);
        return found == deep_open_.end() ? NOT_OPEN : found->second;
    }

    // At the level the new piece takes: the finished piece's, else one above the top.
    void add_open(const char* value) {
        std::size_t level = pieces_.size() + 1;
        if (open_.size() >= SHALLOW_OPEN) deep_open_.emplace(value, open_.size());
        open_.push_back(OpenValue{value, level});
    }

    void emit(const char* bytes, std::size_t count) {
        if (expanded_size() + count > MAX_EXPANSION_BYTES) too_long();
        out_.append(bytes, count);
        substitutions_ = 0;
    }

    // Named after the macro whose value is being scanned, else after the
    // reference just read (its value is what made the text too long).
    [[noreturn]] void too_long() {
        if (!pieces_.empty()) {
            const char* name = names_.data() + pieces_.back().name_at;
            std::size_t length = names_.size() - pieces_.back().name_at;
            fatal_error("expansion of macro '%.*s' is longer than 64 MiB", static_cast<int>(length), name);
        }
        if (reference_.size() == 0) fatal_error("expansion is longer than 64 MiB");
        fatal_error("expansion of macro '%.*s' is longer than 64 MiB", name_for_message(),
                    reference_.data() + name_start_);
    }

    int name_for_message() const { return name_in_message(name_length_); }
    static int name_in_message(std::size_t length) {
        return static_cast<int>(std::min(length, MAX_NAME_IN_MESSAGE));
    }

    const Instance& run_;
    Piece input_;
    std::vector<Piece, RunAllocator<Piece>> pieces_;
    // The level of the piece whose last character was read just now.
    bool has_finished_ = false;
    std::size_t finished_open_from_ = 0;
    std::size_t finished_star_mark_ = 0;
    bool ended_on_star_ = false;  // the reference just read
    ByteBuffer out_;
    // Every open value, by level and in the order they came; the later ones
    // are indexed too (the first position each value has).
    std::vector<OpenValue, RunAllocator<OpenValue>> open_;
    std::unordered_map<const char*, std::size_t, std::hash<const char*>, std::equal_to<const char*>,
                       RunAllocator<std::pair<const char* const, std::size_t>>>
        deep_open_;
    ByteBuffer names_;
    ByteBuffer reference_;  // the reference last read, "$" included
    std::size_t name_start_ = 0;
    std::size_t name_length_ = 0;
    std::size_t substitutions_ = 0;  // since the scan last moved on
    // Values kept as pieces: where each one's NUL stands in out_.
    struct SharedValue {
        std::size_t at;
        LinePiece value;
    };
    bool sharing_;
    std::vector<SharedValue, RunAllocator<SharedValue>> shared_;
    std::size_t shared_bytes_ = 0;  // what they add to out_'s length
};

}  // namespace

char* expand_macros(const char* text) {
    char* result = Expander(text, false).expand();
    const Instance& r = run();
    if (r.options.list_expansions && r.reader.read_depth != 0) {
        print_text(result);
        print_text("\n");
    }
    return result;
}

ExpandedLine expand_command_line(const char* text) { return Expander(text, true).expand_line(); }

}  // namespace tarvo
