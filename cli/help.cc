#include "help.h"

#include <cstdio>
#include <cstring>

#include "console_output.h"
#include "tarvo/tarvo.h"

namespace tarvo_cli {
namespace {

// The one place of the help: every host option has its line here, also
// those of features that other parts of tarvo provide.
const char HELP_TEXT[] =
    "Usage: tarvo [host options] [switches] [macro=text] [target]... [@name]...\n"
    "\n"
    "tarvo brings the targets of a makefile up to date: those named, else the\n"
    "targets of the first rule line. It reads \"makefile\" (or the file -f names)\n"
    "in the makefile dialect of the TARVO make engine, and is the command-line\n"
    "host of that engine, the library libtarvo that IDEs run builds with.\n"
    "\n"
    "Host options, taken before the first make argument (-j and -C anywhere):\n"
    "  -h, --help       show this help and exit\n"
    "  --version        show the versions of tarvo and of the library it loaded\n"
    "  --json           write each diagnostic to standard error as one JSON\n"
    "                   object a line (see tarvo(1) for its keys)\n"
    "  --private-stack  run the build on the library's private stack\n"
    "  -j N, --jobs=N   run up to N programs at once (also -jN and --jobs N);\n"
    "                   -j or --jobs alone: one per core\n"
    "  -C DIR, --directory=DIR  run the build in DIR (also -CDIR, --directory DIR);\n"
    "                   a later one is taken from the one before; the build's\n"
    "                   output comes between \"Entering directory\" and \"Leaving\n"
    "                   directory\" lines, as GNU make prints them\n"
    "  --always-make    count every target with commands as out of date\n"
    "  --preview        print the plan of the build without running anything,\n"
    "                   assuming each target it would make becomes newer than\n"
    "                   everything, so the steps above it show too\n"
    "  --compdb         write compile_commands.json for the goals, run nothing\n"
    "  --compdb-compiler=NAME  count the program NAME as a C or C++ compiler too\n"
    "  --graph          print the dependency graph of the goals in Graphviz DOT\n"
    "  --trace=FILE     write a timeline of the build to FILE (Trace Event JSON)\n"
    "  --targets        list the targets and inference rules of the makefile\n"
    "  --               end of the host options; what follows goes to make\n"
    "\n"
    "Switches (a \"/\" may stand for the \"-\"; the letter in either case):\n"
    "  -d        print why each target is made or not\n"
    "  -f FILE   read FILE instead of makefile; -f - reads standard input\n"
    "  -i        ignore the exit status of every command, like .IGNORE\n"
    "  -l        print each makefile line after its macros are expanded\n"
    "  -n        print the commands that would run, and run nothing\n"
    "  -p, -r    accepted for other makes' sake; they change nothing\n"
    "  -q        run nothing; exit with 1 if anything would run, else 0\n"
    "  -s        do not print command lines before they run, like .SILENT\n"
    "  -t        touch out-of-date targets instead of running their commands\n"
    "  -?        the engine's own short usage text (with status 1)\n"
    "\n"
    "  macro=text  define a macro; it overrides the makefile and the environment\n"
    "  target      a target to bring up to date\n"
    "  @name       the words of the environment variable name or, when there is\n"
    "              none, of the file name; a quoted word keeps its blanks\n"
    "\n"
    "The words of the environment variable MAKEFLAGS are read before the\n"
    "arguments, as if they stood first; words of GNU make's own form (such as\n"
    "--jobserver-auth=3,4 or -j2) are skipped.\n"
    "\n"
    "Diagnostics go to standard error (\"makefile:4: error: ...\"); echoed\n"
    "commands and what the programs print go to standard output.\n"
    "\n"
    "Exit status:\n"
    "  0      the build succeeded; under -q: nothing would run\n"
    "  1      an error, a program that could not start, a cancelled build;\n"
    "         under -q: something would run\n"
    "  other  the status of the command that failed\n"
    "Ctrl-C, SIGTERM and SIGHUP stop the build after the program that is\n"
    "running, and tarvo ends by that signal; a second one stops tarvo at once.\n"
    "\n"
    "Guides: tarvo(1); docs/makefiles.md (writing makefiles) and\n"
    "docs/embedding.md (hosts of the library) in the TARVO sources.\n";

}  // namespace

void print_help() { write_all(1, HELP_TEXT, std::strlen(HELP_TEXT)); }

// The library's values are those of the one loaded, which an install may
// have paired with a tarvo of another version.
void print_version() {
    char text[192];
    int length = std::snprintf(text, sizeof text,
                               "tarvo %s (library %s; callback record version %d; run options %lu bytes)\n",
                               TARVO_PRODUCT_VERSION, tarvo_version(), HOST_RECORD_VERSION,
                               static_cast<unsigned long>(tarvo_run_options_size()));
    if (length > 0) write_all(1, text, static_cast<std::size_t>(length));
}

}  // namespace tarvo_cli
