#include "exec/launcher.h"

#include <cstdint>
#include <cstring>

#include "host/end_run.h"
#include "exec/job_program.h"
#include "exec/redirect.h"
#include "exec/spawn_wait.h"
#include "host/instance.h"
#include "host/notify.h"
#include "host/stack_switch.h"
#include "makefile/text.h"
#include "runtime/heap_block.h"
#include "tarvo/quernex.h"

namespace tarvo {

namespace {

const char* const ACTIVITY_NAMES[] = {"Compiling",     "Linking", "Disassembling", "Preprocessing",
                                      "Shell command", "Packing", "Making"};
constexpr std::size_t ACTIVITY_COUNT = sizeof ACTIVITY_NAMES / sizeof ACTIVITY_NAMES[0];
// For an index a host's tool library gives beyond the table.
constexpr const char* OTHER_ACTIVITY = "Running";
constexpr const char* IDENTIFICATION = "TARVO make engine";

// The argument vector holds its element count in an int16_t.
constexpr std::size_t MOST_TOOL_WORDS = INT16_MAX - 1;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Cuts the next word out of the text in place: its start, or nullptr at the
// end; *rest is where the search goes on.
char* next_word(char* text, char** rest) {
    while (is_separator(*text)) ++text;
    if (*text == '\0') return nullptr;
    char* end = text;
    while (*end && !is_separator(*end)) ++end;
    *rest = *end ? end + 1 : end;
    *end = '\0';
    return text;
}

std::size_t count_tool_words(const char* text) {
    std::size_t words = 0;
    for (const char* p = text; *p;) {
        while (is_separator(*p)) ++p;
        if (*p == '\0') break;
        if (*p != '>') ++words;
        while (*p && !is_separator(*p)) ++p;
    }
    return words;
}

struct ToolCall {
    const ToolDescriptor* tool;
    char** vector;
    int16_t count;
    const char* redirection;  // the text after the last ">" word, or nullptr
};

// Splits the argument text in place into vector[1..]; ">" words are taken out.
void split_tool_arguments(char* arguments, ToolCall& call) {
    int16_t count = 1;
    char* rest = arguments;
    while (char* word = next_word(rest, &rest)) {
        if (*word == '>') call.redirection = word + 1;
        else call.vector[count++] = word;
    }
    call.vector[count] = nullptr;
    call.count = count;
}

void report_tool_activity(const ToolDescriptor& tool) {
    if (!wants_activity()) return;
    ActivityRecord record{};
    bool known = tool.activity_index < ACTIVITY_COUNT;
    record.activity_name = known ? ACTIVITY_NAMES[tool.activity_index] : OTHER_ACTIVITY;
    record.tool_info = tool.tool_info;
    record.identification = IDENTIFICATION;
    record.tool_value = tool.value_fn ? tool.value_fn() : 0;
    report_activity(record);
}

// Closes the redirection file on every way out of the tool's run.
struct RedirectionScope {
    ~RedirectionScope() { close_redirection(); }
};

int run_in_process(const ToolDescriptor* tool, char* upper_name, const char* program, char* arguments,
                   const HostCallbacks& callbacks) {
    std::size_t words = count_tool_words(arguments);
    if (words > MOST_TOOL_WORDS)
        fatal_error("too many arguments for '%s': %zu, at most %zu", program, words, MOST_TOOL_WORDS);
    HeapBlock<char*> vector(words + 2);
    ToolCall call{tool, vector.get(), 0, nullptr};
    call.vector[0] = upper_name;
    split_tool_arguments(arguments, call);
    report_tool_activity(*tool);

    RedirectionScope scope;
    HostCallbacks redirected = callbacks;
    const HostCallbacks* record = &callbacks;
    if (call.redirection) {
        bool append = call.redirection[0] == '>';
        if (open_redirection(call.redirection + (append ? 1 : 0), append)) {
            redirected.output_fn = redirect_output;
            record = &redirected;
        }
    }
    return quernex_run_tool(call.tool, call.count, call.vector, record);
}

struct SeparateCall {
    const char* program;
    const char* arguments;
    int status;
};

void run_separate(void* context) {
    auto* call = static_cast<SeparateCall*>(context);
    call->status = spawn_and_wait(call->program, call->arguments);
}

// The program name as the tool library is asked for it: in upper case.
struct UpperName : HeapBlock<char> {
    explicit UpperName(const char* program) : HeapBlock<char>(std::strlen(program) + 1) {
        for (std::size_t i = 0; program[i]; ++i) get()[i] = upper_case(program[i]);
    }
};

}  // namespace

bool is_in_process_tool(const char* program) {
    UpperName upper_name(program);
    return quernex_find_tool(upper_name.get()) != nullptr;
}

// The interpreter cut the line's first word off only to decide how it runs.
// A separate program gets the word and its arguments joined again, as one
// text, never split: a Windows body of WinExec passes that text to the
// program unchanged, for the program to split as it likes; only the POSIX
// body splits it into an argument vector.
int launch_program(const char* program, char* arguments, const HostCallbacks& callbacks) {
    if (!program || !arguments) return 1;
    UpperName upper_name(program);
    const ToolDescriptor* tool = quernex_find_tool(upper_name.get());
    if (tool) return run_in_process(tool, upper_name.get(), program, arguments, callbacks);
    // The wait runs host code (output, window procedures) and must be on the
    // host's stack.
    SeparateCall call{program, arguments, 1};
    call_on_host_stack(run_separate, &call);
    return call.status;
}

int launch_or_start(const char* program, char* arguments, const HostCallbacks& callbacks,
                    JobProgram& program_started) {
    if (!program || !arguments) return 1;
    UpperName upper_name(program);
    const ToolDescriptor* tool = quernex_find_tool(upper_name.get());
    if (tool) return run_in_process(tool, upper_name.get(), program, arguments, callbacks);
    return program_started.start(program, arguments) ? LAUNCH_STARTED : 1;
}

}  // namespace tarvo
