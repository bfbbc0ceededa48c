#include "exec/dependency_outputs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "host/end_run.h"
#include "makefile/file_name.h"
#include "platform/command_line.h"

namespace tarvo {

namespace {

using Words = std::vector<std::string>;

// The options of gcc's family whose argument may stand as the next word:
// that word is never a source file.
constexpr std::string_view OPTIONS_WITH_ARGUMENT[] = {
    "-MF",         "-MT",       "-MQ",       "-x",       "-I",
    "-D",          "-U",        "-include",  "-imacros", "-isystem",
    "-idirafter",  "-iquote",   "-L",        "-Xlinker", "-Xclang",
    "-Xassembler", "-aux-info", "-dumpbase", "-dumpdir", "-Xpreprocessor",
};

// The extensions of the files these compilers preprocess, in their letter
// case: ".s" is assembled without the preprocessor and writes no depfile.
constexpr std::string_view SOURCE_EXTENSIONS[] = {
    ".c",  ".i",   ".ii",  ".m",   ".mi",  ".mm", ".M", ".mii", ".cc",
    ".cp", ".cxx", ".cpp", ".CPP", ".c++", ".C",  ".S", ".sx",  ".cu",
};

template <std::size_t N>
bool is_one_of(std::string_view word, const std::string_view (&table)[N]) {
    return std::find(std::begin(table), std::end(table), word) != std::end(table);
}

bool is_source(const std::string& word) {
    return !word.empty() && word[0] != '-' && is_one_of(find_extension(word.c_str()), SOURCE_EXTENSIONS);
}

// What the words say, before the depfiles' names are settled.
struct Scan {
    bool asks_depfile = false;     // -MD or -MMD
    bool names_depfile = false;    // -MF
    const char* named = nullptr;   // the name -MF gives
    const char* output = nullptr;  // the name -o gives
    bool links = true;             // no -c, -S or -E
    std::vector<const char*, RunAllocator<const char*>> sources;
    std::vector<std::string_view, RunAllocator<std::string_view>> preprocessor_depfiles;  // from -Wp,
    bool show_includes = false;
};

// The preprocessor's own "-MD FILE" handed through by -Wp, as its
// comma-separated list.
void scan_preprocessor_words(std::string_view list, Scan& scan) {
    bool depfile_next = false;
    while (true) {
        std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        if (depfile_next && !item.empty()) scan.preprocessor_depfiles.push_back(item);
        depfile_next = item == "-MD" || item == "-MMD";
        if (comma == std::string_view::npos) return;
        list.remove_prefix(comma + 1);
    }
}

bool is_show_includes(std::string_view word) {
    if (word.empty() || (word[0] != '/' && word[0] != '-')) return false;
    word.remove_prefix(1);
    return word == "showIncludes" || word == "showIncludes:user";
}

Scan scan_words(const Words& words) {
    Scan scan;
    // The first word is the program.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::string_view view = word;
        bool has_next = i + 1 < words.size();
        // Every option starts so: a link line's thousands of objects are
        // passed over with one look each.
        if (view.empty() || view[0] != '-') {
            if (is_show_includes(view)) scan.show_includes = true;
            else if (is_source(word)) scan.sources.push_back(word.c_str());
            continue;
        }
        if (view == "-MD" || view == "-MMD") {
            scan.asks_depfile = true;
        } else if (view.starts_with("-MF")) {
            scan.names_depfile = true;
            if (view.size() > 3) scan.named = word.c_str() + 3;
            else if (has_next) scan.named = words[++i].c_str();
        } else if (view.starts_with("-Wp,")) {
            scan_preprocessor_words(view.substr(4), scan);
        } else if (is_show_includes(view)) {
            scan.show_includes = true;
        } else if (view.starts_with("-o")) {
            if (view.size() > 2) scan.output = word.c_str() + 2;
            else if (has_next) scan.output = words[++i].c_str();
        } else if (view == "-c" || view == "-S" || view == "-E") {
            scan.links = false;
        } else if (is_one_of(view, OPTIONS_WITH_ARGUMENT)) {
            ++i;
        } else if (is_source(word)) {
            scan.sources.push_back(word.c_str());
        }
    }
    return scan;
}

// name with its extension (as find_extension finds it) replaced by ".d".
RunString with_depfile_extension(std::string_view prefix, const char* name) {
    RunString result(prefix);
    result.append(name, static_cast<std::size_t>(find_extension(name) - name));
    result += ".d";
    return result;
}

const char* base_name(const char* name) {
    const char* base = name;
    for (const char* at = name; *at; ++at)
        if (*at == '/' || *at == '\\' || *at == ':') base = at + 1;
    return base;
}

bool is_clang(const std::string& program) { return std::string_view(base_name(program.c_str())).starts_with("clang"); }

void add_once(DependencyOutputs& found, RunString name) {
    if (name.empty() || std::find(found.depfiles.begin(), found.depfiles.end(), name) != found.depfiles.end()) return;
    found.depfiles.push_back(std::move(name));
}

// The compilers' own name when no -MF gives one.
void add_default_depfiles(const Scan& scan, bool clang, DependencyOutputs& found) {
    if (scan.output) {
        add_once(found, with_depfile_extension("", scan.output));
        return;
    }
    // gcc names the files of a line that links after its a.out.
    std::string_view prefix = scan.links && !clang ? "a-" : "";
    for (const char* source : scan.sources) add_once(found, with_depfile_extension(prefix, base_name(source)));
}

Words split_words(const char* line) {
    try {
        return split_command_line(line);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
}

}  // namespace

DependencyOutputs scan_dependency_outputs(const char* line) {
    DependencyOutputs found;
    // Every option that names a depfile holds "-M", and a quote could join
    // one out of pieces: a line with neither, nor the notes' option, says
    // nothing, and is not split (a link line is the size of its objects).
    if (!std::strchr(line, '"') && !std::strstr(line, "-M") && !std::strstr(line, "showIncludes")) return found;
    Words words = split_words(line);
    if (words.empty()) return found;
    Scan scan = scan_words(words);
    found.show_includes = scan.show_includes;
    // Where the notes are asked for, the program is cl's kind, whose -MD
    // picks the runtime library and writes no depfile.
    bool writes_depfile = scan.names_depfile || (scan.asks_depfile && !scan.show_includes);
    if (scan.named) add_once(found, RunString(scan.named));
    else if (writes_depfile) add_default_depfiles(scan, is_clang(words[0]), found);
    for (std::string_view name : scan.preprocessor_depfiles) add_once(found, RunString(name));
    return found;
}

}  // namespace tarvo
