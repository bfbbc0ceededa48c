// Inference-rule resolution and the file-name operations on extensions.
//
// A name's extension is the text after the last dot that follows its last
// backslash, slash or colon; the dot may be the name's first character.
#pragma once

namespace tarvo {

// Gives every target without commands the commands of the first inference
// rule that fits it and whose source exists or is a target, and makes that
// source its dependency. Targets it creates are visited by the same pass, so
// chains through intermediate files work.
void resolve_inference_rules();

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
