/*
 * Builds the --help text and the --version line and writes each to standard output. The help is a
 * fixed opening, the lines of each record in option_table(), and a fixed closing text. For one
 * record, option_label() gives the spelling and option_lines() sets it beside its text;
 * anywhere_note() goes through the same table for the options that have no fixed place. A host
 * option changed in the table therefore shows up here by itself, while the two fixed texts are
 * edited by hand.
 */
#include "help.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console_output.h"
#include "option_table.h"
#include "tarvo/tarvo.h"

namespace tarvo_cli {
namespace {

// The help before the host options and after them; their lines come from
// the option table.
const char HELP_BEFORE_OPTIONS[] =
    "Usage: tarvo [host options] [switches] [macro=text] [target]... [@name]...\n"
    "\n"
    "tarvo brings the targets of a makefile up to date: those named, else the\n"
    "targets of the first rule line. It reads \"makefile\" (or the file -f names)\n"
    "in the makefile dialect of the TARVO make engine, and is the command-line\n"
    "host of that engine, the library libtarvo that IDEs run builds with.\n"
    "\n";

// The leading line break leaves a blank line below the last host option.
const char HELP_AFTER_OPTIONS[] =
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
    "--jobserver-auth=3,4 or -j2) are skipped. Under GNU make (MAKELEVEL set),\n"
    "its first word of letters counts for n, s, i, q, t and k (keep going);\n"
    "its -lN, -IDIR and -OMODE words are skipped. Without -j, tarvo runs its\n"
    "jobs in the slots of the GNU make whose --jobserver-auth= MAKEFLAGS names\n"
    "(mark the make's recipe line with '+').\n"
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

// Where an option's text starts in its lines, after two blanks and the
// option.
constexpr std::size_t HELP_COLUMN = 19;

// The option as the help shows it: "-C DIR, --directory=DIR".
std::string option_label(const OptionRecord& record) {
    std::string label;
    // A short name that can take its value as the next argument is shown with a blank, even if it
    // takes it attached as well; otherwise the value follows directly, as in "-jN".
    if (record.short_name) {
        label = record.short_name;
        if (record.value_name) label += std::string(record.value_forms & SEPARATE ? " " : "") + record.value_name;
    }
    // The "=" form is preferred where the long name allows it. The comma is added only after a
    // short name, so an option with a long name alone starts with that.
    if (record.long_name) {
        if (!label.empty()) label += ", ";
        label += record.long_name;
        if (record.value_name) label += std::string(record.value_forms & AFTER_EQUALS ? "=" : " ") + record.value_name;
    }
    return label;
}

// An option's lines: a label too long for its column keeps two blanks
// before the text.
std::string option_lines(const OptionRecord& record) {
    std::string label = "  " + option_label(record);
    // The size includes the two leading blanks. A label of 12 characters gets 7 blanks, so its
    // text starts after 19; one of 17 just fits with 2; one of 18 gets 2 as well, and its first
    // line starts one place further right.
    std::string lines = label + std::string(label.size() + 2 <= HELP_COLUMN ? HELP_COLUMN - label.size() : 2, ' ');
    // Further lines of the text start at HELP_COLUMN whatever the label's length. A text ending in
    // a line break would add a line of blanks, since the closing break is added below.
    for (const char* c = record.help; *c; ++c) {
        lines += *c;
        if (*c == '\n') lines += std::string(HELP_COLUMN, ' ');
    }
    return lines + "\n";
}

// "(-j, -k, -C and --build-log anywhere)" on a line of its own: each by its
// short name if it has one.
std::string anywhere_note() {
    std::vector<std::string> names;
    // A record without a short name must have a long one here, as a string cannot be built from a
    // null pointer.
    for (const OptionRecord& record : option_table())
        if (record.place == Place::anywhere) names.push_back(record.short_name ? record.short_name : record.long_name);
    std::string note;
    // One name gives "-j", two give "-j and -k", three "-j, -k and -C".
    for (std::size_t i = 0; i < names.size(); ++i)
        note += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    // The break in front moves the note below the heading; with no such option the heading runs
    // straight on to its colon.
    return note.empty() ? "" : "\n(" + note + " anywhere)";
}

std::string help_text() {
    std::string text = HELP_BEFORE_OPTIONS;
    text += "Host options, taken before the first make argument" + anywhere_note() + ":\n";
    for (const OptionRecord& record : option_table()) text += option_lines(record);
    return text + HELP_AFTER_OPTIONS;
}

}  // namespace

void print_help() {
    std::string text = help_text();
    write_all(1, text.data(), text.size());
}

// The library's values are those of the one loaded, which an install may
// have paired with a tarvo of another version.
void print_version() {
    char text[192];
    int length = std::snprintf(text, sizeof text,
                               "tarvo %s (library %s; callback record version %d; run options %lu bytes)\n",
                               TARVO_PRODUCT_VERSION, tarvo_version(), HOST_RECORD_VERSION,
                               static_cast<unsigned long>(tarvo_run_options_size()));
    // A negative length means that the formatting failed, and nothing is printed.
    if (length > 0) write_all(1, text, static_cast<std::size_t>(length));
}

}  // namespace tarvo_cli
