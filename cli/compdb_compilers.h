// What --compdb knows of the compilers that makefiles name: which programs
// are compilers, when a line of one only compiles, and the arguments of its
// entry, in a form clangd reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ide_options.h"

namespace tarvo_cli {

// The families of switches. gcc and cl pass to clangd as they are (cl with
// --driver-mode=cl when its name does not say so); the older DOS compilers'
// switches are read and only their include directories and definitions go
// on, as -I, -D and -U.
enum class CompilerFamily { gcc, cl, borland, watcom, zortech };

struct Compiler {
    std::string name;  // the program: no directory, no ".exe", letter case folded
    CompilerFamily family = CompilerFamily::gcc;
};

// Letter case folded, as DOS names are compared.
std::string folded(std::string text);

// The program a word names: no directory, no ".exe", letter case folded.
std::string program_name(const std::string& word);

// The compiler the first word of a line names, those that --compdb-compiler
// named first; nullopt: no compiler.
std::optional<Compiler> compiler_named(const std::string& word, const std::vector<NamedCompiler>& named);

// Whether a command line of the compiler, words[0] naming it, only
// compiles (and so is an entry, not a link).
bool compiles_only(const Compiler& compiler, const std::vector<std::string>& words);

// Whether a word of the compiler's line is a switch and so never the file.
bool is_switch(const Compiler& compiler, const std::string& word);

// The entry's arguments for the line words, whose file is file: words[0]
// stays as it is written.
std::vector<std::string> entry_arguments(const Compiler& compiler, const std::vector<std::string>& words,
                                         const std::string& file);

}  // namespace tarvo_cli
