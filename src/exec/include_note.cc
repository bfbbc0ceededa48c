/*
 * Tells an include note from other output by its prefix and cuts out the file name, as a view into
 * the caller's line.
 */
#include "exec/include_note.h"

namespace tarvo {

IncludeNote read_include_note(std::string_view line, std::string_view prefix) {
    if (prefix.empty()) prefix = DEFAULT_SHOWINCLUDES_PREFIX;
    if (!line.starts_with(prefix)) return {false, {}};
    line.remove_prefix(prefix.size());
    // The newline goes first, since in "\r\n" it hides the carriage return.
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t name = line.find_first_not_of(" \t");
    return {true, name == std::string_view::npos ? std::string_view{} : line.substr(name)};
}

}  // namespace tarvo
