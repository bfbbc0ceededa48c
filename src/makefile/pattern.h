// Wildcard patterns for file times and the "del" command.
#pragma once

namespace tarvo {

// Whether the name matches pattern: "*" stands for any run of bytes, "?" for
// one byte, every other byte for itself. "*.*" matches every name, with or
// without a dot.
bool match_pattern(const char* pattern, const char* name);

// Whether the text holds "*" or "?".
bool has_wildcards(const char* text);

// Deletes, for each white-space separated word of text in turn, the files
// that the word matches. Reports nothing.
void delete_files(const char* text);

// Deletes the regular files matching pattern, in the order the directory
// lists them. The directory part ends at the last "/"; only its last
// component may hold wildcards. Dot files, directories and files without any
// write permission bit are passed over, and so is whatever cannot be deleted.
void delete_matching(const char* pattern);

}  // namespace tarvo
