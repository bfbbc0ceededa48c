// One recorded read of a root makefile and its includes, indexed for an
// editor's questions: what stands at a place, where a name is defined and
// used, what a target is made with. Targets compare without regard to
// letter case, macros exactly, as the dialect compares them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "makefile/read_record.h"

namespace tarvo_lsp {

using tarvo::ReadRecord;
using tarvo::RecordedPlace;

// Something that stands at a place of a makefile.
struct Occurrence {
    enum Kind { REFERENCE, DEFINITION, TARGET, DEPENDENCY, INCLUDE, INFERENCE_RULE };
    Kind kind;
    int32_t index;  // into the record's list of that kind (rule lines for TARGET and DEPENDENCY,
                    // files for INCLUDE)
    int32_t item;   // TARGET, DEPENDENCY: the name's place in its rule line's list
    RecordedPlace place;
};

class Analysis {
public:
    // record: a finished read of root (an absolute name) in directory.
    Analysis(ReadRecord record, std::string directory);

    const ReadRecord& record() const { return record_; }
    // The absolute name of each file of the record, by its index.
    const std::vector<std::string>& paths() const { return paths_; }
    int32_t file_of(const std::string& path) const;
    // A file's name for a person: relative to the directory when inside it.
    std::string shown_name(int32_t file) const;
    // The document versions the read used, by absolute name (-1: from disk).
    std::map<std::string, int64_t> versions;

    // What stands at byte column (the reader's) of the file's line (1 first).
    const Occurrence* at(int32_t file, int32_t line, uint32_t column) const;
    // The name an occurrence stands for (a target's, a macro's, a file's).
    const std::string& name_of(const Occurrence& o) const;
    // Every occurrence of the macro (exactly) or the target (case folded).
    std::vector<const Occurrence*> macro_uses(const std::string& name) const;
    std::vector<const Occurrence*> target_uses(const std::string& name) const;
    // The target's record after inference, or nullptr.
    const tarvo::RecordedTarget* target(const std::string& name) const;
    // The place of the name on the line that gives the target its
    // commands, else on its first rule line, else of its inference rule.
    RecordedPlace target_definition(const std::string& name) const;
    // The file index of a name as the run writes it; -1 when none.
    int32_t file_named(const std::string& written) const;
    // The first definition of name that took effect: for a reference that
    // found none, one further down.
    const tarvo::RecordedDefinition* any_definition(const std::string& name) const;
    const std::vector<const Occurrence*>& occurrences_of(int32_t file) const;

private:
    void index();
    void add(Occurrence::Kind kind, int32_t index, int32_t item, const RecordedPlace& place);

    ReadRecord record_;
    std::string directory_;
    std::vector<std::string> paths_;
    std::vector<Occurrence> all_;
    // Sorted by place. Names have no index: a big makefile's would cost
    // more to build at every change than the few searches of them do.
    std::vector<std::vector<const Occurrence*>> by_file_;
};

std::string folded(const std::string& name);
// A place as "file:line", the file as the workspace's directory names it.
std::string place_text(const Analysis& analysis, const RecordedPlace& place);
// The absolute, normal form of name taken from directory.
std::string absolute_path(const std::string& name, const std::string& directory);

}  // namespace tarvo_lsp
