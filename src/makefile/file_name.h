// The file-name operations on extensions.
//
// A name's extension is the text after the last dot that follows its last
// backslash, slash or colon; the dot may be the name's first character.
#pragma once

namespace tarvo {

// The dot that starts name's extension, or name's terminating NUL.
const char* find_extension(const char* name);

// A new string on the run's heap: name without its extension, then a dot and
// suffix.
char* replace_extension(const char* name, const char* suffix);

// A new string on the run's heap: name without its extension and its dot.
char* strip_extension(const char* name);

struct Target;
// A new string on the run's heap: the value $< has for target's commands,
// the value of $* with a dot and the target's from_suffix after it.
char* source_macro_value(const Target* target);

}  // namespace tarvo
