/*
 * Runs the two command line functions over tables of lines, each row holding an input and the
 * result expected of it. One table covers how words are split, the other which command.com lines
 * are run and with what shell text. SCOPED_TRACE adds the row's line to a failure, which would
 * otherwise not tell which row it came from.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

using tarvo::interpret_command_com;
using tarvo::split_command_line;
using Words = std::vector<std::string>;

TEST(SplitCommandLine, BlanksQuotesAndBackslashes) {
    struct Case {
        const char* line;
        Words words;
    };
    for (const Case& c : {
             // Two blanks in a row give no empty word, and the blank at the end adds none; the ""
             // row gets one because a quote alone starts a word.
             Case{"cc  -c\tx.c ", {"cc", "-c", "x.c"}},
             Case{"prog \"two words\" x", {"prog", "two words", "x"}},
             Case{"prog a\"b c\"d", {"prog", "ab cd"}},
             Case{"prog \\\"q\\\" \"in \\\" side\"", {"prog", "\"q\"", "in \" side"}},
             Case{"prog c:\\dir\\file \\\\", {"prog", "c:\\dir\\file", "\\\\"}},
             Case{"prog \"\" end", {"prog", "", "end"}},
             Case{"   ", {}},
         }) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split_command_line(c.line), c.words);
    }
}

TEST(InterpretCommandCom, ShellTextDriveChangesAndComments) {
    struct Case {
        const char* line;
        bool is_interpreter;
        bool run;
        const char* text;
    };
    for (const Case& c : {
             // One blank after /c is used up and the rest kept, so two blanks before dir leave "
             // dir". Rows with run false expect "", since shell_text is filled only for a line to
             // run. c:x runs because no white space follows the colon.
             Case{"command.com /c echo \"a  b\" > x", true, true, "echo \"a  b\" > x"},
             Case{"COMMAND.COM /C  dir", true, true, " dir"},
             Case{"command.com /c c:", true, false, ""},
             Case{"command.com /c  Z: ", true, false, ""},
             Case{"command.com /c d: extra words", true, false, ""},
             Case{"command.com /c Z:\twords", true, false, ""},
             Case{"command.com /c c:x", true, true, "c:x"},
             Case{"command.com /c rem anything at all", true, false, ""},
             Case{"command.com /c REM", true, false, ""},
             Case{"command.com /c remove", true, true, "remove"},
             Case{"command.com /c cd..", true, true, "cd.."},
             Case{"command.com /c ab:", true, true, "ab:"},
             Case{"command.comx /c dir", false, false, ""},
             Case{"cl /c x.c", false, false, ""},
         }) {
        SCOPED_TRACE(c.line);
        tarvo::InterpreterLine got = interpret_command_com(c.line);
        EXPECT_EQ(got.is_interpreter, c.is_interpreter);
        EXPECT_EQ(got.run, c.run);
        EXPECT_EQ(got.shell_text, c.text);
    }
}
