// What a recorded read of a makefile keeps for an editor: where each macro
// definition and reference, rule line, inference rule and include stands,
// the value each reference had when its line was read, the reading errors
// (the read goes on after each from the next line) and, once reading is
// over, what every target would be made with. The records are the
// process's, not the run's: they outlive the run that fills them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// A stretch of one physical line: its file (an index into ReadRecord::files),
// its own line number (1 first) and byte columns [begin, end) in the line as
// the file holds it.
struct RecordedPlace {
    int32_t file = -1;  // -1: no place
    int32_t line = 0;
    uint32_t begin = 0;
    uint32_t end = 0;
};

struct RecordedFile {
    std::string name;           // as the include line (or the run's -f) writes it
    int32_t included_from = -1;  // the file whose include line read it; -1 for the root
    RecordedPlace include_word;  // that include line's file name
};

// Where the value a reference found came from.
enum class MacroSource { MAKEFILE, COMMAND_LINE, ENVIRONMENT, PREDEFINED, UNDEFINED };

struct RecordedDefinition {
    std::string name;
    RecordedPlace place;  // the name
    std::string value;    // as stored: expanded, leading white space dropped
    bool ignored = false;  // a command-line macro of that name wins
};

struct RecordedReference {
    std::string name;
    RecordedPlace place;  // the whole reference, "$(" and ")" included
    std::string value;    // its value at that line
    MacroSource source = MacroSource::UNDEFINED;
    int32_t definition = -1;  // MAKEFILE: the definition in force there
    bool in_command = false;  // on a command line
};

struct RecordedName {
    std::string name;
    RecordedPlace place;
};

struct RecordedRuleLine {
    RecordedPlace line;  // the first physical line, whole
    std::vector<RecordedName> targets;
    std::vector<RecordedName> dependencies;
};

struct RecordedInferenceRule {
    std::string name;  // ".c.obj", as written
    RecordedPlace place;
};

struct RecordedError {
    std::string text;
    RecordedPlace line;     // the logical line's first physical line, whole; file -1: none
    int32_t last_line = 0;  // the logical line's last physical line
    std::string line_text;  // that logical line as read (before expansion)
};

// Where the commands of a target come from once inference is done.
enum class CommandsFrom { NONE, RULE_LINE, INFERENCE, DEFAULT };

struct RecordedTarget {
    std::string name;
    // After inference, each followed by one blank: one text, as the $**
    // of a visit, since a big build has as many lists as targets.
    std::string dependencies;
    std::size_t dependency_count = 0;
    CommandsFrom from = CommandsFrom::NONE;
    int32_t rule_file = -1;  // the file of the rule line or inference rule that gives the commands
    int32_t rule_line = -1;
    std::string inference_rule;  // INFERENCE: ".c.o"
    std::string source;          // INFERENCE: $<
};

struct ReadRecord {
    std::vector<RecordedFile> files;
    std::vector<RecordedDefinition> definitions;
    std::vector<RecordedReference> references;
    std::vector<RecordedRuleLine> rule_lines;
    std::vector<RecordedInferenceRule> inference_rules;
    std::vector<RecordedError> errors;
    // In the order the run made them; a target with no dependencies and no
    // commands (a file that nothing makes) is left out.
    std::vector<RecordedTarget> targets;
    int status = 0;  // the run's
    // Set before the read: the text of a makefile by its name as written,
    // in place of the file on disk (an editor's unsaved buffer); false: the
    // file is read. The bytes must stay where they are until the read is
    // over, and one name must always give the same bytes.
    std::function<bool(std::string_view name, std::string_view& text)> find_text;
};

}  // namespace tarvo
