// What tarvo needs to know of the make switches it hands on to the library:
// the library reads them, but tarvo's own output depends on a few.
#pragma once

namespace tarvo_cli {

// Whether a make argument is a switch word that sets one of letters (lower
// case; the switch's letter may be in either case): "-" and combined
// letters up to an "f" (the makefile name follows), or "/" and one letter.
bool switch_word_sets(const char* argument, const char* letters);

// Whether the build runs under a switch of letters: among the make
// arguments, or among the words of MAKEFLAGS (nullptr: none) that the
// library reads as switches, GNU make's first word of letters among them
// (for the letters n, s, i, q and t it takes) when makelevel (MAKELEVEL,
// nullptr: none) is not empty.
bool build_sets(int argc, char** argv, const char* makeflags, const char* makelevel, const char* letters);

// Whether the build runs under -s.
bool silent_build(int argc, char** argv, const char* makeflags, const char* makelevel);

// Whether the build is serial whatever its job count: under -d, -l, -n, -p,
// -q or -t, which report in order.
bool serial_build(int argc, char** argv, const char* makeflags, const char* makelevel);

}  // namespace tarvo_cli
