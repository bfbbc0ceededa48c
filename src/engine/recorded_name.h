// The one spelling the build log keeps of each file a command read, so that
// a file the compiler names in two ways ("./a.h", "/run/dir/a.h") is
// recorded once and meets the target the makefile names "a.h".
//
// The form is textual, never looked up on disk: "." parts dropped, runs of
// slashes made one, a trailing slash dropped, "x/.." folded where x is a
// plain name, "/.." kept at the root, leading ".." parts of a relative name
// kept; then an absolute name below the run's directory made relative to it.
// Folding "x/.." by text is wrong where x is a symbolic link to a directory
// elsewhere; that is the accepted price (ninja pays it too) of a name that
// costs no system call and is the same on every run. Only "/" separates:
// the dialect's target names tell a backslash from a slash, and so does
// this form. Letter case is kept: looking the name up as a target folds it,
// as every target lookup does.
#pragma once

#include <cstddef>

namespace tarvo {

// Rewrites the length bytes of name, followed by room for a NUL, into
// their canonical form, NUL-terminated, and gives its length: never longer
// than length; "." for a name that folds to nothing, "" only for "".
// run_directory is an absolute name as RunDirectory::path gives it (no ".",
// ".." or doubled slash; a trailing slash allowed); null or relative: no
// name is made relative.
std::size_t canonicalise_name(char* name, std::size_t length, const char* run_directory);

// A new string on the run's heap: name in canonical form.
char* canonical_name(const char* name, const char* run_directory);

}  // namespace tarvo
