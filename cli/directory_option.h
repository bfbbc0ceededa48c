// The directory tarvo's build runs in: -C DIR, -CDIR, --directory=DIR and
// --directory DIR, wherever they stand among the arguments, as -j does
// (option_table.cc).
// They are tarvo's own options, taken out before the library sees the
// arguments (whose own switches fold case, so -c stays an undefined one).
// tarvo never changes its own directory: it hands DIR to the library.
#pragma once

#include <string>

namespace tarvo_cli {

// Takes directory from a directory option's value (nullptr: none), as the
// option named option gives it: several combine as GNU make's do, each
// taken from the one before (-C a -C b is a/b, -C a -C /x is /x). error:
// set when there is no directory name.
void add_directory(const char* option, const char* value, std::string& directory, std::string& error);

// name taken from directory, as the library takes a run's relative names
// ("" directory: name as it is).
std::string in_directory(const std::string& directory, const std::string& name);

// The lines GNU make prints around a build in another directory, so that
// editors that follow them (Emacs's compile mode) find the files that
// diagnostics name relative to it: "tarvo: Entering directory '/abs/DIR'"
// and "tarvo: Leaving directory '/abs/DIR'", each with its line feed. ""
// when the directory cannot be found (the run then says why).
std::string directory_line(const std::string& directory, bool entering);

}  // namespace tarvo_cli
