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

[[noreturn]] void report_fatal(const char* text) {
    Instance& r = run();
    const ReaderState& reader = r.reader;
    // While a makefile is read: the file being read and its own line, so an
    // error inside an included file names that file.
    bool reading = reader.read_depth != 0;
    const char* file = reading ? reader.file : nullptr;
    int32_t line = reading ? reader.line_number - reader.file_base : -1;
    report_message(make_message(text, MESSAGE_ERROR, file, line));
    DiagnosticText diagnostic;
    if (reading && reader.read_depth > 1) {
        // The name apart: however long, it needs no memory to print.
        print_out("Error on line %d of '", static_cast<int>(line));
        print_part(file);
        print_part("': ");
    } else if (reading) {
        print_out("Error on line %d: ", static_cast<int>(line));
    } else {
        print_part("Error: ");
    }
    print_part(text);
    print_part("\n");
    end_run(1);
}

}  // namespace

void fatal_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formatted once: the record and the printed line use the same text.
    FormattedText message(format, args);
    va_end(args);
    report_fatal(message.text());
}

void out_of_memory() { report_fatal("out of memory"); }

void command_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formatted once: the record and the printed line use the same text.
    FormattedText message(format, args);
    va_end(args);
    report_message(make_message(message.text(), MESSAGE_ERROR, nullptr, -1));
    DiagnosticText diagnostic;
    print_part(USAGE_TEXT);
    print_part("\nCommand error: ");
    print_part(message.text());
    end_run(1);
}

}  // namespace tarvo
