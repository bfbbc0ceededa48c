// Command-line switches, macro=text definitions, targets and response files.
#pragma once

namespace tarvo {

// One argument or MAKEFLAGS word. May overwrite the first "=" of text with a
// terminator, and keeps pointers into text.
void handle_argument(char* text);

// Replaces each "@name" argument by the words of the variable or file name.
// 0 on success (argc and argv describe the new list), 1 on failure (unchanged).
int expand_response_files(int* argc, char*** argv);

}  // namespace tarvo
