// --compdb: compile_commands.json from a dry run in which every target with
// commands is out of date. Each target's first visit counts; its first
// command line that runs a C or C++ compiler with -c becomes its entry.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "console_output.h"
#include "ide_modes.h"
#include "json_text.h"
#include "output_file.h"

namespace tarvo_cli {

namespace {

const char* const COMPILERS[] = {"cc", "gcc", "clang", "c++", "g++", "clang++", "tcc"};
const char* const COMPILER_ENDINGS[] = {"-gcc", "-g++", "-clang", "-clang++"};
const char* const WRAPPERS[] = {"ccache", "distcc"};
const char* const SOURCE_EXTENSIONS[] = {"c", "cc", "cp", "cpp", "cxx", "c++", "m", "mm"};

std::string folded(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

bool ends_with(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The program a word names: no directory, no ".exe", letter case folded.
std::string program_name(const std::string& word) {
    std::size_t slash = word.find_last_of("/\\");
    std::string name = folded(slash == std::string::npos ? word : word.substr(slash + 1));
    if (ends_with(name, ".exe")) name.resize(name.size() - 4);
    return name;
}

// A separate program's words, split as the program launcher splits them:
// blanks and tabs separate, double quotes group and go, a backslash before a
// double quote makes it literal.
std::vector<std::string> launcher_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            word += '"';
            in_word = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

bool has_source_extension(const std::string& word) {
    std::size_t dot = word.find_last_of('.');
    if (dot == std::string::npos || word.find_first_of("/\\", dot) != std::string::npos) return false;
    std::string extension = folded(word.substr(dot + 1));
    for (const char* e : SOURCE_EXTENSIONS)
        if (extension == e) return true;
    return false;
}

std::vector<std::string> blank_separated(const char* text) {
    std::vector<std::string> names;
    std::string name;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == ' ') {
            if (!name.empty()) names.push_back(folded(name));
            name.clear();
        } else {
            name += *p;
        }
    }
    if (!name.empty()) names.push_back(folded(name));
    return names;
}

struct Entry {
    std::vector<std::string> arguments;
    std::string file;
    std::string output;
};

class CompdbMode : public IdeMode {
public:
    explicit CompdbMode(const IdeOptions& options) {
        for (const std::string& c : options.compilers) extra_compilers_.push_back(program_name(c));
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd) directory_ = cwd;
        std::free(cwd);
    }

    void visit(const TarvoVisitEvent& e) override {
        current_.clear();
        if (!e.made || !e.target) return;
        if (!visited_.insert(folded(e.target)).second) return;  // a later visit
        current_ = e.target;
        source_ = e.source ? e.source : "";
        dependencies_ = blank_separated(e.dependencies);
        taken_ = false;
    }

    void command(const TarvoCommandEvent& e) override {
        if (e.phase != TARVO_COMMAND_STARTED || taken_ || current_.empty() || !e.target || !e.command) return;
        if (e.how == TARVO_RAN_BUILTIN || current_ != e.target) return;
        std::vector<std::string> words = launcher_words(e.command);
        while (!words.empty() && is_wrapper(words.front())) words.erase(words.begin());
        if (words.empty() || !is_compiler(words.front())) return;
        if (std::find(words.begin(), words.end(), "-c") == words.end()) return;
        std::string file = source_.empty() ? named_source(words) : source_;
        if (file.empty()) return;
        entries_.push_back(Entry{std::move(words), std::move(file), current_});
        taken_ = true;
    }

    int finish(int status) override {
        if (status != 0) return status;
        if (lost_event) {
            print_error_line("out of memory; compile_commands.json not written");
            return 1;
        }
        if (entries_.empty())
            print_error_line("warning: no command line runs a C or C++ compiler with -c; "
                             "compile_commands.json holds an empty array");
        std::string error;
        if (!write_whole_file("compile_commands.json", json(), error)) {
            print_error_line(error);
            return 1;
        }
        return 0;
    }

private:
    bool is_wrapper(const std::string& word) const {
        std::string name = program_name(word);
        for (const char* w : WRAPPERS)
            if (name == w) return true;
        return false;
    }
    bool is_compiler(const std::string& word) const {
        std::string name = program_name(word);
        for (const char* c : COMPILERS)
            if (name == c) return true;
        for (const char* e : COMPILER_ENDINGS)
            if (ends_with(name, e)) return true;
        return std::find(extra_compilers_.begin(), extra_compilers_.end(), name) != extra_compilers_.end();
    }
    // The first word that names a dependency with a C-family extension; else
    // the first word with such an extension that is no option.
    std::string named_source(const std::vector<std::string>& words) const {
        for (std::size_t i = 1; i < words.size(); ++i)
            if (has_source_extension(words[i]) &&
                std::find(dependencies_.begin(), dependencies_.end(), folded(words[i])) != dependencies_.end())
                return words[i];
        for (std::size_t i = 1; i < words.size(); ++i)
            if (words[i][0] != '-' && has_source_extension(words[i])) return words[i];
        return "";
    }
    std::string json() const {
        std::string out = "[";
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const Entry& entry = entries_[i];
            out += i ? ",\n  {" : "\n  {";
            out += "\"directory\": ";
            append_json_string(out, directory_);
            out += ",\n   \"arguments\": [";
            for (std::size_t a = 0; a < entry.arguments.size(); ++a) {
                if (a) out += ", ";
                append_json_string(out, entry.arguments[a]);
            }
            out += "],\n   \"file\": ";
            append_json_string(out, entry.file);
            out += ",\n   \"output\": ";
            append_json_string(out, entry.output);
            out += "}";
        }
        out += entries_.empty() ? "]\n" : "\n]\n";
        return out;
    }

    std::vector<std::string> extra_compilers_;
    std::string directory_;
    std::unordered_set<std::string> visited_;
    std::string current_;  // the target of a first visit that is made, or ""
    std::string source_;
    std::vector<std::string> dependencies_;
    bool taken_ = false;
    std::vector<Entry> entries_;
};

}  // namespace

std::unique_ptr<IdeMode> make_compdb_mode(const IdeOptions& options) {
    return std::make_unique<CompdbMode>(options);
}

}  // namespace tarvo_cli
