// Where a command line's program reports the files it read: the depfiles a
// compiler of gcc's family writes, and the note lines of /showIncludes.
// Told from the line's words alone, whatever the program, so any compiler
// that takes these options is understood and none has to be known by name.
#pragma once

#include <string>
#include <vector>

#include "runtime/memory.h"

namespace tarvo {

using RunString = std::basic_string<char, std::char_traits<char>, RunAllocator<char>>;

struct DependencyOutputs {
    // The depfiles the line writes, named as the line names them (relative
    // to the directory its program starts in), each once, in the order the
    // line gives them. Empty: the line writes none.
    std::vector<RunString, RunAllocator<RunString>> depfiles;
    // The line asks for the note lines of the files it includes.
    bool show_includes = false;
};

// What an expanded command line (its "@", "-" and "+" prefixes taken off)
// says of its dependency reports. It is split into words as its program's
// arguments are (split_command_line), so words inside one quoted argument
// are part of that argument and never options. Recognised: -MD and -MMD,
// -MF FILE and -MFFILE (also with -M or -MM, and alone), -Wp,-MD,FILE and
// -Wp,-MMD,FILE, /showIncludes and -showIncludes (and their ":user" forms).
// Beside /showIncludes, -MD is cl's choice of runtime library: no depfile.
// Without -MF the name is the compilers' default: the -o file with its
// extension replaced by ".d", else for each source file its base name so
// changed, in the current directory; when such a line also links (no -c,
// -S or -E), gcc puts "a-" before that name and clang does not.
DependencyOutputs scan_dependency_outputs(const char* line);

}  // namespace tarvo
