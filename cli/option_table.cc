/*
 * Ties each command-line option to a small function that stores its effect in a HostOptions. The
 * functions share one signature, so a reader of the arguments can call them through the table
 * without knowing the option. Most values are handed on to the module that checks them, along with
 * into.error for reporting misuse. The table is checked while it compiles, so a malformed record
 * or a repeated name stops the build.
 */
#include "option_table.h"

#include <filesystem>
#include <string>
#include <string_view>

#include "directory_option.h"
#include "ide_options.h"
#include "jobs_option.h"
#include "jobserver_option.h"

namespace tarvo_cli {

namespace {

// The member to set is a template argument, which gives each flag its own plain function with the
// signature of ApplyOption; a member pointer passed at run time would not fit it. The flag must be
// a bool directly in HostOptions, so always_make, which lies in ide, has a function of its own.
template <bool HostOptions::*flag>
void set_flag(HostOptions& into, const char*, const char*) {
    into.*flag = true;
}

void set_always_make(HostOptions& into, const char*, const char*) { into.ide.always_make = true; }

// The output is fixed at compile time for the same reason as the flags above. The name as given
// goes along with the value, which is null when there is none.
template <IdeOutput output>
void choose_output(HostOptions& into, const char* name, const char* value) {
    choose_ide_output(output, name, value, into.ide, into.error);
}

void add_compiler(HostOptions& into, const char*, const char* value) {
    add_compdb_compiler(value, into.ide, into.error);
}

// value is null for a bare -j, which set_job_count turns into -1.
void take_jobs(HostOptions& into, const char*, const char* value) { set_job_count(value, into.jobs, into.error); }

void take_jobserver_style(HostOptions& into, const char*, const char* value) {
    set_jobserver_style(value, into.jobserver_fifo, into.error);
}

void take_directory(HostOptions& into, const char* name, const char* value) {
    add_directory(name, value, into.directory, into.error);
}

// A file tarvo's own options name is taken from where tarvo started; the
// library takes a relative name from the run's directory, so it is handed
// an absolute one.
void take_build_log(HostOptions& into, const char* name, const char* value) {
    if (!*value) {
        into.error = std::string(name) + " needs a file name: " + name + "=FILE";
        return;
    }
    std::error_code failed;
    // This overload reports failure through the error code instead of throwing. With tarvo started
    // in /work, "log" becomes /work/log, and the file need not exist yet; a later --build-log
    // replaces an earlier one.
    std::filesystem::path absolute = std::filesystem::absolute(value, failed);
    if (failed) {
        into.error = std::string("can't use build log '") + value + "': " + failed.message();
        return;
    }
    into.build_log = absolute.string();
}

// A flag of its own, not an emptied build_log, so that it wins whichever of the two options comes
// first.
void drop_build_log(HostOptions& into, const char*, const char*) { into.no_build_log = true; }

// A field left out keeps its default from OptionRecord: no value, Place::front, no test of the
// next argument. So --why takes whatever follows as its target, while -j asks is_job_count first
// and leaves "all" in "-j all" as a goal. The designators must stay in the order the fields are
// declared in, and the order of the records is that of the help.
constexpr OptionRecord OPTION_TABLE[] = {
    {.short_name = "-h", .long_name = "--help", .apply = set_flag<&HostOptions::help>,
     .help = "show this help and exit"},
    {.long_name = "--version", .apply = set_flag<&HostOptions::version>,
     .help = "show the versions of tarvo and of the library it loaded"},
    {.long_name = "--json", .apply = set_flag<&HostOptions::json>,
     .help = "write each diagnostic to standard error as one JSON\n"
             "object a line (see tarvo(1) for its keys)"},
    {.long_name = "--private-stack", .apply = set_flag<&HostOptions::private_stack>,
     .help = "run the build on the library's private stack"},
    {.short_name = "-j", .long_name = "--jobs", .value_forms = SEPARATE | ATTACHED | AFTER_EQUALS,
     .value_name = "N", .next_is_value = is_job_count, .place = Place::anywhere, .apply = take_jobs,
     .help = "run up to N programs at once (also -jN and --jobs N);\n"
             "-j or --jobs alone: one per core; the nested makes\n"
             "and tarvos they start share the N slots"},
    {.long_name = "--jobserver-style", .value_forms = AFTER_EQUALS, .value_name = "STYLE",
     .place = Place::anywhere, .apply = take_jobserver_style,
     .help = "how -j N offers its job slots to its programs:\n"
             "STYLE pipe (the default), descriptors that every\n"
             "GNU make reads; STYLE fifo, a FIFO, for GNU make\n"
             "4.4 and ninja 1.13"},
    {.short_name = "-k", .long_name = "--keep-going", .place = Place::anywhere,
     .apply = set_flag<&HostOptions::keep_going>,
     .help = "after a failure, go on with every target that does not\n"
             "depend on the one that failed"},
    {.short_name = "-C", .long_name = "--directory", .value_forms = SEPARATE | ATTACHED | AFTER_EQUALS,
     .value_name = "DIR", .place = Place::anywhere, .apply = take_directory,
     .help = "run the build in DIR (also -CDIR, --directory DIR);\n"
             "a later one is taken from the one before; the build's\n"
             "output comes between \"Entering directory\" and \"Leaving\n"
             "directory\" lines, as GNU make prints them"},
    {.long_name = "--build-log", .value_forms = AFTER_EQUALS, .value_name = "FILE", .place = Place::anywhere,
     .apply = take_build_log,
     .help = "keep the build log in FILE, not in .tarvo_log in the\n"
             "build's directory: what each target's commands were,\n"
             "read and left, so that edits the makefile does not\n"
             "name remake what they touch"},
    {.long_name = "--no-build-log", .place = Place::anywhere, .apply = drop_build_log,
     .help = "keep no build log (it wins over --build-log)"},
    {.long_name = "--always-make", .apply = set_always_make,
     .help = "count every target with commands as out of date"},
    {.long_name = "--preview", .apply = choose_output<IdeOutput::preview>,
     .help = "print the plan of the build without running anything,\n"
             "assuming each target it would make becomes newer than\n"
             "everything, so the steps above it show too"},
    {.long_name = "--compdb", .apply = choose_output<IdeOutput::compdb>,
     .help = "write compile_commands.json for the goals, run nothing"},
    {.long_name = "--compdb-compiler", .value_forms = AFTER_EQUALS, .value_name = "NAME[:STYLE]",
     .apply = add_compiler,
     .help = "count the program NAME as a compiler too;\n"
             "STYLE gcc (the default): its switches are gcc's, -c -I -D;\n"
             "STYLE cl: they are cl's, /c /I /D"},
    {.long_name = "--graph", .apply = choose_output<IdeOutput::graph>,
     .help = "print the dependency graph of the goals in Graphviz DOT"},
    {.long_name = "--trace", .value_forms = AFTER_EQUALS, .value_name = "FILE",
     .apply = choose_output<IdeOutput::trace>,
     .help = "write a timeline of the build to FILE (Trace Event JSON)"},
    {.long_name = "--targets", .apply = choose_output<IdeOutput::targets>,
     .help = "list the targets and inference rules of the makefile"},
    {.long_name = "--why", .value_forms = SEPARATE, .value_name = "TARGET", .apply = choose_output<IdeOutput::why>,
     .help = "print what the build log holds of TARGET and why the\n"
             "next build would remake it (or not), in the words of\n"
             "-d; nothing is made or written"},
    {.long_name = "--", .ends_host_options = true, .help = "end of the host options; what follows goes to make"},
};

// What the reader and the help count on, checked where the table is made.
// (Not the functions: a sanitizer's build cannot compare their addresses
// while it compiles.)
constexpr bool well_formed(const OptionRecord& r) {
    // value_forms and value_name must be both set or both absent, so that the help and the reader
    // agree on whether there is a value. An attached value needs a short name to follow, as in
    // "-CDIR", and one after "=" needs a long name. "--" itself passes as a long name.
    bool has_value = r.value_forms != 0;
    return (r.short_name || r.long_name) && has_value == (r.value_name != nullptr) &&
           (!(r.value_forms & ATTACHED) || r.short_name) && (!(r.value_forms & AFTER_EQUALS) || r.long_name) &&
           (!r.short_name || (std::string_view(r.short_name).size() == 2 && r.short_name[0] == '-')) &&
           (!r.long_name || std::string_view(r.long_name).starts_with("--"));
}

constexpr bool names_differ(const OptionRecord& a, const OptionRecord& b) {
    // Short names are compared with long ones too. Null names are skipped, so two records that
    // both lack a short name do not clash.
    for (const char* x : {a.short_name, a.long_name})
        for (const char* y : {b.short_name, b.long_name})
            if (x && y && std::string_view(x) == y) return false;
    return true;
}

constexpr bool table_well_formed() {
    for (std::size_t i = 0; i < std::size(OPTION_TABLE); ++i) {
        if (!well_formed(OPTION_TABLE[i])) return false;
        // Starting at i + 1 compares each pair once and never a record with itself, which would
        // always clash.
        for (std::size_t j = i + 1; j < std::size(OPTION_TABLE); ++j)
            if (!names_differ(OPTION_TABLE[i], OPTION_TABLE[j])) return false;
    }
    return true;
}

static_assert(table_well_formed(), "an option record lacks a name or a value name, or shares a name");

}  // namespace

// The span points at the constant array, which lasts as long as the process, so a caller may keep
// it.
std::span<const OptionRecord> option_table() { return OPTION_TABLE; }

}  // namespace tarvo_cli
