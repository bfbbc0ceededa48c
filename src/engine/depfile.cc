#include "engine/depfile.h"

#include <cstring>

#include "engine/recorded_name.h"
#include "runtime/record_table.h"

namespace tarvo {

namespace {

using Offsets = std::vector<std::size_t, RunAllocator<std::size_t>>;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The names of a depfile, each once; the table's slots go with it.
class NameSet {
public:
    NameSet() = default;
    NameSet(const NameSet&) = delete;
    NameSet& operator=(const NameSet&) = delete;
    ~NameSet() { table_.clear(); }

    static auto same_as(const char* name) {
        return [name](const char* held) { return std::strcmp(held, name) == 0; };
    }

    bool contains(const char* name) const {
        std::size_t length = std::strlen(name);
        return table_.find(hash_text({name, length}), length, same_as(name));
    }
    // False when name was there already.
    bool add(const char* name) {
        std::size_t length = std::strlen(name);
        std::size_t hash = hash_text({name, length});
        auto& slot = table_.place(hash, length, same_as(name));
        if (slot.record) return false;
        table_.fill(slot, hash, length, name);
        return true;
    }

private:
    RecordTable<const char> table_;
};

enum class Token { name, colon, line_end, end, nul };

class DepfileParser {
public:
    DepfileParser(std::string_view content, const char* run_directory, Depfile& depfile)
        : in_(content), run_directory_(run_directory), out_(depfile) {
        // Decoding never lengthens a name, and each but the last gives up
        // at least the byte that ends it for its NUL.
        out_.text.reserve(content.size() + 1);
    }

    void parse() {
        Offsets targets, dependencies;
        bool after_colon = false;
        while (true) {
            Token token = next_token();
            if (token == Token::nul) return fail("a NUL byte");
            if (token == Token::name) {
                (after_colon ? dependencies : targets).push_back(name_);
            } else if (token == Token::colon) {
                if (after_colon) return fail("a second ':' in a rule");
                if (targets.empty()) return fail("no target before ':'");
                after_colon = true;
            } else {
                if (!after_colon && !targets.empty()) return fail("no ':' after the targets");
                // A rule of -MP, without dependencies, names no target.
                if (!dependencies.empty()) {
                    rule_targets_.insert(rule_targets_.end(), targets.begin(), targets.end());
                    dependencies_.insert(dependencies_.end(), dependencies.begin(), dependencies.end());
                }
                targets.clear();
                dependencies.clear();
                after_colon = false;
                if (token == Token::end) return collect();
                ++line_;
            }
        }
    }

private:
    // Past the end: a NUL, which no test below takes for what it looks for.
    char peek(std::size_t ahead = 0) const { return at_ + ahead < in_.size() ? in_[at_ + ahead] : '\0'; }
    bool at_end() const { return at_ >= in_.size(); }

    // The length of the backslash and line end at at_ + ahead, or 0. A
    // backslash that ends the text joins it to nothing.
    std::size_t continuation(std::size_t ahead = 0) const {
        if (peek(ahead) != '\\') return 0;
        if (at_ + ahead + 1 == in_.size()) return 1;
        if (peek(ahead + 1) == '\n') return 2;
        return peek(ahead + 1) == '\r' && peek(ahead + 2) == '\n' ? 3 : 0;
    }
    void skip_continuation(std::size_t length) {
        at_ += length;
        ++line_;
    }

    void skip_blanks() {
        while (!at_end()) {
            if (is_blank(peek())) ++at_;
            else if (std::size_t length = continuation()) skip_continuation(length);
            else return;
        }
    }

    // As make reads a comment: a backslash at its end continues it too.
    void skip_comment() {
        while (!at_end() && peek() != '\n') {
            if (std::size_t length = continuation()) skip_continuation(length);
            else ++at_;
        }
    }

    Token next_token() {
        while (true) {
            skip_blanks();
            if (at_end()) return Token::end;
            char c = peek();
            if (c == '#') {
                skip_comment();
                continue;
            }
            if (c == '\n') {
                // Counted once the rule it ends is judged, on its own line.
                ++at_;
                return Token::line_end;
            }
            if (c == ':') {
                ++at_;
                return Token::colon;
            }
            return read_name();
        }
    }

    void put(char c, std::size_t count = 1) { out_.text.insert(out_.text.end(), count, c); }

    // A run of backslashes: what it stands for, and whether the name goes on
    // after it.
    bool read_backslashes() {
        std::size_t count = 0;
        while (peek(count) == '\\') ++count;
        char after = peek(count);
        if (after == ' ' || after == '\t' || after == '#') {
            put('\\', count / 2);
            at_ += count;
            if (count % 2 == 0) return false;
            put(after);
            ++at_;
            return true;
        }
        if (continuation(count - 1)) {
            // The last backslash joins the lines; skip_blanks takes it.
            put('\\', count - 1);
            at_ += count - 1;
            return false;
        }
        put('\\', count);
        at_ += count;
        return true;
    }

    bool is_drive_colon(std::size_t start) const {
        return out_.text.size() == start + 1 && is_letter(out_.text[start]) && (peek(1) == '\\' || peek(1) == '/');
    }

    Token read_name() {
        std::size_t start = out_.text.size();
        while (!at_end()) {
            char c = peek();
            if (c == '\\') {
                if (!read_backslashes()) break;
            } else if (c == '$') {
                put('$');
                at_ += peek(1) == '$' ? 2 : 1;
            } else if (c == ':' && !is_drive_colon(start)) {
                break;
            } else if (is_blank(c) || c == '\n' || c == '#') {
                break;
            } else if (c == '\0') {
                return Token::nul;
            } else {
                put(c);
                ++at_;
            }
        }
        std::size_t length = out_.text.size() - start;
        put('\0');
        length = canonicalise_name(out_.text.data() + start, length, run_directory_);
        out_.text.resize(start + length + 1);
        name_ = start;
        return Token::name;
    }

    void fail(const char* problem) {
        out_.problem = problem;
        out_.problem_line = line_;
    }

    void collect() {
        const char* text = out_.text.data();
        NameSet targets, seen;
        for (std::size_t target : rule_targets_) targets.add(text + target);
        for (std::size_t dependency : dependencies_) {
            const char* name = text + dependency;
            if (!targets.contains(name) && seen.add(name)) out_.dependencies.push_back(name);
        }
    }

    std::string_view in_;
    std::size_t at_ = 0;
    int line_ = 1;
    const char* run_directory_;
    Depfile& out_;
    std::size_t name_ = 0;  // where the name just read starts in out_.text
    Offsets rule_targets_, dependencies_;
};

}  // namespace

Depfile parse_depfile(std::string_view content, const char* run_directory) {
    Depfile depfile;
    DepfileParser(content, run_directory, depfile).parse();
    return depfile;
}

}  // namespace tarvo
