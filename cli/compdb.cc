// --compdb: compile_commands.json from a dry run in which every target with
// commands is out of date. Each target's first visit counts; its first
// command line that runs a C or C++ compiler and only compiles becomes its
// entry (compdb_compilers.h knows the compilers).
#if defined(_WIN32)
#include <direct.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "compdb_compilers.h"
#include "console_output.h"
#include "directory_option.h"
#include "ide_modes.h"
#include "json_text.h"
#include "output_file.h"

namespace tarvo_cli {

namespace {

const char* const WRAPPERS[] = {"ccache", "distcc"};
const char* const SOURCE_EXTENSIONS[] = {"c", "cc", "cp", "cpp", "cxx", "c++", "m", "mm"};

// A separate program's words, split as the program launcher splits them:
// blanks and tabs separate, double quotes group and go, a backslash before a
// double quote makes it literal.
std::vector<std::string> launcher_words(const std::string& line) {
    std::vector<std::string> words;
    words.reserve(16);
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

// Borland's batch form {$< } expands to a word in braces, "{a.c }", which
// the launcher splits in two; its inside is the plain names. A brace that
// is not closed stays as it is.
bool closes_brace(const std::string& word, bool opens_it) {
    return word.size() > (opens_it ? 1u : 0u) && word.back() == '}';
}

std::vector<std::string> without_braces(const std::vector<std::string>& words) {
    std::vector<std::string> plain;
    plain.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::size_t last = i;
        if (words[i][0] == '{')
            while (last < words.size() && !closes_brace(words[last], last == i)) ++last;
        if (words[i][0] != '{' || last == words.size()) {
            plain.push_back(words[i]);
            continue;
        }
        for (std::size_t w = i; w <= last; ++w) {
            std::string name = words[w];
            if (w == i) name.erase(0, 1);
            if (w == last) name.pop_back();
            if (!name.empty()) plain.push_back(name);
        }
        i = last;
    }
    return plain;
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

class CompdbMode : public IdeMode {
public:
    CompdbMode(const IdeOptions& options, const std::string& directory)
        : file_(in_directory(directory, "compile_commands.json")) {
        named_compilers_ = options.compilers;
        // The directory the entries' relative names are taken from: the
        // build's, as the library takes it.
#if defined(_WIN32)
        char* absolute = directory.empty() ? ::_getcwd(nullptr, 0) : ::_fullpath(nullptr, directory.c_str(), 0);
#else
        char* absolute = directory.empty() ? ::getcwd(nullptr, 0) : ::realpath(directory.c_str(), nullptr);
#endif
        if (absolute) directory_ = absolute;
        std::free(absolute);
    }

    bool ready(std::string& error) const override { return file_.check(error); }

    void visit(const TarvoVisitEvent& e) override {
        current_.clear();
        if (!e.made || !e.target || !e.first_visit) return;
        current_ = e.target;
        source_ = e.source ? e.source : "";
        // Read only when a compile line has no inference source to name.
        dependencies_.assign(source_.empty() && e.dependencies ? e.dependencies : "");
        taken_ = false;
    }

    void command(const TarvoCommandEvent& e) override {
        if (e.phase != TARVO_COMMAND_STARTED || taken_ || current_.empty() || !e.target || !e.command) return;
        if (e.how == TARVO_RAN_BUILTIN || current_ != e.target) return;
        std::vector<std::string> words = without_braces(launcher_words(e.command));
        std::size_t first = 0;  // the compiler: wrappers in front of it are left out
        while (first < words.size() && is_wrapper(words[first])) ++first;
        if (first == words.size()) return;
        std::optional<Compiler> compiler = compiler_named(words[first], named_compilers_);
        if (!compiler) return;
        if (first > 0) words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(first));
        if (!compiles_only(*compiler, words)) return;
        std::string file = source_.empty() ? named_source(*compiler, words) : source_;
        if (file.empty()) return;
        add_entry(entry_arguments(*compiler, words, file), file);
        taken_ = true;
    }

    int finish(int status) override {
        if (status != 0) return status;
        if (lost_event) {
            print_error_line("out of memory; compile_commands.json not written");
            return 1;
        }
        if (entries_ == 0)
            print_error_line("warning: no command line runs a C or C++ compiler with -c; "
                             "compile_commands.json holds an empty array");
        file_.append(entries_ ? "\n]\n" : "[]\n");
        std::string error;
        if (!file_.commit(error)) {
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
    // The first word that names a dependency with a C-family extension; else
    // the first word with such an extension that is no option.
    std::string named_source(const Compiler& compiler, const std::vector<std::string>& words) const {
        std::vector<std::string> dependencies = blank_separated(dependencies_.c_str());
        for (std::size_t i = 1; i < words.size(); ++i)
            if (has_source_extension(words[i]) &&
                std::find(dependencies.begin(), dependencies.end(), folded(words[i])) != dependencies.end())
                return words[i];
        for (std::size_t i = 1; i < words.size(); ++i)
            if (!is_switch(compiler, words[i]) && has_source_extension(words[i])) return words[i];
        return "";
    }
    void add_entry(const std::vector<std::string>& arguments, const std::string& file) {
        json_.assign(entries_ ? ",\n  {" : "[\n  {");
        json_ += "\"directory\": ";
        append_json_string(json_, directory_);
        json_ += ",\n   \"arguments\": [";
        for (std::size_t a = 0; a < arguments.size(); ++a) {
            if (a) json_ += ", ";
            append_json_string(json_, arguments[a]);
        }
        json_ += "],\n   \"file\": ";
        append_json_string(json_, file);
        json_ += ",\n   \"output\": ";
        append_json_string(json_, current_);
        json_ += "}";
        file_.append(json_);
        ++entries_;
    }

    std::vector<NamedCompiler> named_compilers_;
    std::string directory_;
    std::string current_;  // the target of a first visit that is made, or ""
    std::string source_;
    std::string dependencies_;  // the $** list, when source_ is empty
    bool taken_ = false;
    std::size_t entries_ = 0;
    std::string json_;  // the entry being written
    // Written as the entries are found, so that the database of a large tree
    // is never held whole; in place only when the run succeeds.
    WholeFile file_;
};

}  // namespace

std::unique_ptr<IdeMode> make_compdb_mode(const IdeOptions& options, const std::string& directory) {
    return std::make_unique<CompdbMode>(options, directory);
}

}  // namespace tarvo_cli
