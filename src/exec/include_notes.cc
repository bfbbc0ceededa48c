/*
 * Sorts a program's output line by line into noted file names and remaining text, with begin_line
 * resetting the state for each command.
 */
#include "exec/include_notes.h"

namespace tarvo {

void IncludeNotes::begin_line(const char* line, std::string_view prefix) {
    active_ = scan_dependency_outputs(line).show_includes;
    prefix_.assign(prefix.data(), prefix.size());
    // files_ is not cleared, so names gather over successive command lines.
    pending_.clear();
}

RunString IncludeNotes::take_lines(bool at_end) {
    RunString rest;
    std::size_t start = 0;
    while (start < pending_.size()) {
        std::size_t end = pending_.find('\n', start);
        if (end == RunString::npos) {
            if (!at_end) break;
            // Without a line end, the last character closes the line: end + 1 is then the size,
            // which ends the loop.
            end = pending_.size() - 1;
        }
        std::string_view line(pending_.data() + start, end + 1 - start);
        IncludeNote note = read_include_note(line, prefix_);
        // Copied, because note.file points into pending_, which is erased below.
        if (note.is_note) files_.emplace_back(note.file.data(), note.file.size());
        else rest.append(line.data(), line.size());
        start = end + 1;
    }
    pending_.erase(0, start);
    return rest;
}

}  // namespace tarvo
