#include "host/end_run.h"

#include <cstdarg>

#include "host/instance.h"
#include "host/notify.h"
#include "host/output.h"
#include "runtime/formatted_text.h"
#include "tarvo/quernex.h"

namespace tarvo {

namespace {

// One print of its own: like every print, it ends with a flush. Printing the
// text as it is needs no memory, even for a long message.
void print_part(const char* text) {
    print_text(text);
    flush_output();
}

void report_error_text(const char* text) {
    Instance& r = run();
    ReadPlace place = r.read_place ? r.read_place() : ReadPlace{0, nullptr, -1};
    // While a makefile is read: the file being read and its own line, so an
    // error inside an included file names that file.
    bool reading = place.depth != 0;
    const char* file = reading ? place.file : nullptr;
    int32_t line = reading ? place.line : -1;
    report_problem({MESSAGE_ERROR, text, file, line});
    DiagnosticText diagnostic;
    if (reading && place.depth > 1) {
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
}

[[noreturn]] void report_fatal(const char* text) {
    report_error_text(text);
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

void report_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormattedText message(format, args);
    va_end(args);
    report_error_text(message.text());
}

void out_of_memory() {
    run().out_of_memory_reported = true;
    report_fatal("out of memory");
}

void end_run(int status) { throw RunEnded{status}; }

void at_run_exit(void (*function)(void* context), void* context) {
    run().exit_functions.push_back({function, context});
}

void finish_run() {
    Instance& r = run();
    quernex_end_tools();
    while (!r.exit_functions.empty()) {
        ExitFunction f = r.exit_functions.back();
        r.exit_functions.pop_back();
        f.function(f.context);
    }
}

}  // namespace tarvo
