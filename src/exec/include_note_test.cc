/*
 * Runs read_include_note over a table of single lines, each with a prefix and the expected answer,
 * from real notes through near misses to ordinary compiler output.
 */
#include "exec/include_note.h"

#include <gtest/gtest.h>

using namespace tarvo;

TEST(ReadIncludeNote, NoteLinesUnderTheirPrefix) {
    struct Case {
        const char* line;
        const char* prefix;
        bool is_note;
        // Empty for a note with nothing after its prefix too, so only is_note tells that row from
        // a line that is no note.
        const char* file;
    };
    // The blank after "header.h" stays in the expected name: only leading blanks and the line end
    // are cut.
    const Case cases[] = {
        {"Note: including file: c:\\sdk\\stdio.h\r\n", "", true, "c:\\sdk\\stdio.h"},
        {"Note: including file:    inc/nested header.h \n", "", true, "inc/nested header.h "},
        {"Note: including file:\tlib.h", "Note: including file:", true, "lib.h"},
        {"Note: including file:\r\n", "", true, ""},
        {"Remarque : inclusion du fichier :  c:\\inc\\a.h\r\n", "Remarque : inclusion du fichier :", true,
         "c:\\inc\\a.h"},
        {"Note: including file: a.h\r\n", "Remarque : inclusion du fichier :", false, ""},
        {"a.c\r\n", "", false, ""},
        {"a.c(3): warning C4101: 'x': unreferenced local variable\r\n", "", false, ""},
        {"note: including file: a.h", "", false, ""},
        {" Note: including file: a.h", "", false, ""},
        {"Note: including", "", false, ""},
        {"", "", false, ""},
    };
    for (const Case& c : cases) {
        // Names the failing row, since all rows share the same two checks.
        SCOPED_TRACE(c.line);
        IncludeNote note = read_include_note(c.line, c.prefix);
        EXPECT_EQ(note.is_note, c.is_note);
        EXPECT_EQ(note.file, c.file);
    }
}
