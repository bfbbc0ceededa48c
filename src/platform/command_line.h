// How a command line handed to WinExec becomes a program and its arguments.
#pragma once

#include <string>
#include <vector>

namespace tarvo {

// The words of a command line: blanks and tabs separate; a double quote
// groups and is removed; a backslash right before a double quote makes that
// quote literal; every other backslash is literal. "" is an empty word.
std::vector<std::string> split_command_line(const char* line);

// What the stand-in of the system command interpreter makes of a command line
// naming "command.com": run = false for a line it succeeds on doing nothing (a
// drive change or a "rem" line); else the shell text to run with /bin/sh -c.
struct InterpreterLine {
    bool is_interpreter;  // the first word is command.com (any case)
    bool run;
    std::string shell_text;
};
InterpreterLine interpret_command_com(const char* line);

}  // namespace tarvo
