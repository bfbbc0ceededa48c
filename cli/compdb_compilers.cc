#include "compdb_compilers.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace tarvo_cli {

namespace {

const char* const GCC_NAMES[] = {"cc", "gcc", "clang", "c++", "g++", "clang++"};
const char* const CL_NAMES[] = {"cl", "clang-cl", "qcl", "icl", "icc"};  // icc: Intel's for Windows
const char* const BORLAND_NAMES[] = {"bcc", "bcc32", "tcc"};             // tcc: Turbo C
const char* const WATCOM_NAMES[] = {"wcl", "wcl386", "wcc", "wcc386"};
const char* const ZORTECH_NAMES[] = {"ztc", "dmc", "sc"};  // Zortech, then Symantec, then Digital Mars

struct KnownFamily {
    CompilerFamily family;
    std::span<const char* const> names;
};
const KnownFamily KNOWN_FAMILIES[] = {
    {CompilerFamily::gcc, GCC_NAMES},         {CompilerFamily::cl, CL_NAMES},
    {CompilerFamily::borland, BORLAND_NAMES}, {CompilerFamily::watcom, WATCOM_NAMES},
    {CompilerFamily::zortech, ZORTECH_NAMES},
};
const char* const GCC_ENDINGS[] = {"-gcc", "-g++", "-clang", "-clang++"};

bool ends_with(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// Watcom's wcc and wcc386 are the compilers proper: they never link, so
// every line of theirs compiles.
bool always_compiles(const Compiler& compiler) { return compiler.name == "wcc" || compiler.name == "wcc386"; }

// Watcom takes its switches after "/" as after "-"; cl-style compilers do too.
bool slash_switches(CompilerFamily family) { return family == CompilerFamily::cl || family == CompilerFamily::watcom; }

// A list of directories or definitions as the DOS compilers take it: one
// switch, the items separated by ";".
void add_each(const std::string& list, const char* as, std::vector<std::string>& into) {
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = std::min(list.find(';', at), list.size());
        if (end > at) into.push_back(as + list.substr(at, end - at));
        at = end + 1;
    }
}

bool starts_a_name(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// One switch of an older compiler, written without its "-" or "/", as clangd
// takes it; nothing for the others (memory models, warnings, optimisation,
// code generation), which clangd would reject or does not need.
void add_translated(CompilerFamily family, const std::string& body, std::vector<std::string>& into) {
    if (body == "c") {
        into.push_back("-c");
        return;
    }
    char letter = body.empty() ? '\0' : body[0];
    std::string rest = body.empty() ? "" : body.substr(1);
    if (family == CompilerFamily::watcom) {
        // -i=dir or -idir; -dNAME[=text], but -d0 to -d3, -d+ and -db are
        // debugging and browsing switches.
        if (letter == 'i') add_each(rest.rfind('=', 0) == 0 ? rest.substr(1) : rest, "-I", into);
        if (letter == 'd' && !rest.empty() && starts_a_name(rest[0]) && rest != "b") into.push_back("-D" + rest);
        if (letter == 'u' && !rest.empty()) into.push_back("-U" + rest);
        return;
    }
    if (letter == 'I') add_each(rest, "-I", into);
    // A -D alone defines DEBUG as 1 to Zortech's compilers.
    if (letter == 'D' && rest.empty() && family == CompilerFamily::zortech) into.push_back("-DDEBUG=1");
    // Borland takes several definitions in one -D, separated by ";".
    if (letter == 'D' && family == CompilerFamily::borland) add_each(rest, "-D", into);
    if (letter == 'D' && !rest.empty() && family == CompilerFamily::zortech) into.push_back("-D" + rest);
    if (letter == 'U' && family == CompilerFamily::borland) add_each(rest, "-U", into);
}

}  // namespace

std::string folded(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

std::string program_name(const std::string& word) {
    std::size_t slash = word.find_last_of("/\\");
    std::string name = folded(slash == std::string::npos ? word : word.substr(slash + 1));
    if (ends_with(name, ".exe")) name.resize(name.size() - 4);
    return name;
}

std::optional<Compiler> compiler_named(const std::string& word, const std::vector<NamedCompiler>& named) {
    std::string name = program_name(word);
    std::optional<Compiler> known;
    for (const KnownFamily& f : KNOWN_FAMILIES)
        for (const char* n : f.names)
            if (name == n) known = Compiler{name, f.family};
    for (const char* e : GCC_ENDINGS)
        if (!known && ends_with(name, e)) known = Compiler{name, CompilerFamily::gcc};
    for (const NamedCompiler& n : named) {
        if (program_name(n.name) != name || (known && !n.style_given)) continue;
        return Compiler{name, n.style == CompilerStyle::cl ? CompilerFamily::cl : CompilerFamily::gcc};
    }
    return known;
}

bool compiles_only(const Compiler& compiler, const std::vector<std::string>& words) {
    if (always_compiles(compiler)) return true;
    bool slash = slash_switches(compiler.family);
    return std::any_of(words.begin() + 1, words.end(),
                       [slash](const std::string& w) { return w == "-c" || (slash && w == "/c"); });
}

bool is_switch(const Compiler& compiler, const std::string& word) {
    return word[0] == '-' || (word[0] == '/' && slash_switches(compiler.family));
}

std::vector<std::string> entry_arguments(const Compiler& compiler, const std::vector<std::string>& words,
                                         const std::string& file) {
    std::vector<std::string> arguments{words[0]};
    // clangd takes a name ending in "cl" (cl, clang-cl, qcl) as cl's; any
    // other needs telling.
    if (compiler.family == CompilerFamily::cl && !ends_with(compiler.name, "cl"))
        arguments.push_back("--driver-mode=cl");
    if (compiler.family == CompilerFamily::gcc || compiler.family == CompilerFamily::cl) {
        arguments.insert(arguments.end(), words.begin() + 1, words.end());
        return arguments;
    }
    bool file_taken = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == file && !file_taken) {
            arguments.push_back(word);
            file_taken = true;
        } else if (!word.empty() && is_switch(compiler, word)) {
            add_translated(compiler.family, word.substr(1), arguments);
        }
    }
    if (!file_taken) arguments.push_back(file);  // written on the line otherwise, as .\a.c
    return arguments;
}

}  // namespace tarvo_cli
