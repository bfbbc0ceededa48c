#include "driver/diagnostics.h"

#include <cstdarg>

#include "host/end_run.h"
#include "host/instance.h"
#include "host/notify.h"
#include "host/output.h"
#include "runtime/formatted_text.h"
#include "tarvo/tarvo.h"

namespace tarvo {

const char USAGE_TEXT[] =
    "Orvane Make Version 4.00\n"
    "\tMAKE {target} {macro=text} {-dilnqst} [-fmakefile] {@file}\n"
    "\n"
    "@file\tGet command args from environment or file\n"
    "target\tWhat targets to make\t    macro=text\tDefine macro to be text\n"
    "-d\tOutput debugging info\t    -ffile\tUse file instead of makefile\n"
    "-f-\tRead makefile from stdin    -i\tIgnore errors from executing make rules\n"
    "-l\tList macro expansions\t    -n\tJust echo rules that would be executed\n"
    "-q\tIf rules would be executed  -s\tDo not echo make rules\n"
    "\tthen exit with errorlevel 1 -t\tJust touch files\n"
    "\n"
    "Predefined macros:\n"
    "\t$$\tExpand to $\n"
    "\t$@\tFull target name\n"
    "\t$?\tList of dependencies that are newer than target\n"
    "\t$**\tFull list of dependencies\n"
    "\t$*\tName of current target without extension\n"
    "\t$<\tFrom name of current target, if made using an implicit rule\n"
    "Rule flags:\n"
    "\t+\tForce use of COMMAND.COM to execute rule\n"
    "\t-\tIgnore exit status\n"
    "\t@\tDo not echo rule\n"
    "\t*\tCan handle environment response files";

namespace {

// One print of its own: like every print, it ends with a flush. Printing the
// text as it is needs no memory, even for a long message.
void print_part(const char* text) {
    print_text(text);
    flush_output();
}

}  // namespace

void command_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formatted once: the record and the printed line use the same text.
    FormattedText message(format, args);
    va_end(args);
    report_problem({MESSAGE_ERROR, message.text()});
    DiagnosticText diagnostic;
    print_part(USAGE_TEXT);
    print_part("\nCommand error: ");
    print_part(message.text());
    end_run(1);
}

}  // namespace tarvo
