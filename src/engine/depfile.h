// The depfiles that compilers of gcc's family write (-MD, -MMD, -MF): make's
// rule syntax, as much of it as they use.
//
//   out/a.o out/a.d: src/a.c include/a.h \   (the line goes on)
//     include/with\ blank.h price$$.h hash\#.h c:\sdk\stdio.h
//
//   include/a.h:
//
// A rule is targets, a colon and dependencies, on one line that a backslash
// at its end joins to the next (the line end may be CR LF). Names are
// separated by blanks. In a name, "$$" is "$"; a blank or "#" after an odd
// number of backslashes is part of the name and the backslashes before it
// are halved (an even number: halved, and the blank separates); other
// backslashes are themselves. A colon after a name's first letter and
// before a backslash or slash is a drive letter's; any other colon ends the
// targets. "#" starts a comment. -MT and -MQ give several targets, or
// several rules; -MP adds a rule without dependencies for each header,
// which names no target and adds nothing.
#pragma once

#include <string_view>
#include <vector>

#include "runtime/memory.h"

namespace tarvo {

struct Depfile {
    Depfile() = default;
    Depfile(Depfile&&) = default;
    Depfile& operator=(Depfile&&) = default;
    // A copy's names would point into the original's text.
    Depfile(const Depfile&) = delete;
    Depfile& operator=(const Depfile&) = delete;

    // What the rules depend on, each name once, in the order of first
    // mention, without the targets of rules that have dependencies; each in
    // canonical form (canonicalise_name). The names point into text.
    std::vector<const char*, RunAllocator<const char*>> dependencies;
    // Why the content is no depfile, a constant text: "no ':' after the
    // targets", "no target before ':'", "a second ':' in a rule" or "a NUL
    // byte"; then dependencies is empty. Null when it is one.
    const char* problem = nullptr;
    int problem_line = 0;  // where the problem is, counted from 1
    // The names, decoded and NUL-terminated one after another.
    std::vector<char, RunAllocator<char>> text;
};

// Reads content, a depfile's whole text (any bytes; empty is a depfile of no
// rules), with names made canonical for run_directory as canonicalise_name
// does. Ends the run only when no memory is left.
Depfile parse_depfile(std::string_view content, const char* run_directory);

}  // namespace tarvo
