// Rule lines ("targets : dependencies") and inference-rule lines
// (".frm.to:"). Each gives its targets or rules a new command block and
// returns the command tail where the lines that follow it are stored.
#pragma once

#include <string_view>

#include "makefile/database.h"

namespace tarvo {

struct ReaderState;

// Records an expanded rule line: targets, ":" or "::", dependencies, and an
// optional ";" with a first command. The line may be cut while it is read,
// and is whole again afterwards; everything kept is copied. end: the
// line's NUL.
CommandNode** read_rule_line(char* line, const char* end);

// Records an expanded inference-rule line: one or more ".frm.to" pairs of
// 1 to 3 name characters each, ":", and an optional ";" with a first command.
CommandNode** read_inference_rule(char* line);

// The first few names of text, the line after the current one as read
// ahead (before expansion), announced to the target index: a rule line's
// names are looked up while the line before is handled, and would otherwise
// each wait for memory when their own line comes. So is the target the
// reader will guess for that line's first name (see
// ReaderState::last_rule_target), whose name the guess compares; while the
// guesses hold, that name's own slot is left out. Nothing else changes.
void announce_names(const ReaderState& reader, std::string_view text);

// The latest rule line's block gets no more commands (the next rule line or
// the end of reading): left empty, it is freed and its targets hold none.
// True when it was, and a command tail into it is gone.
bool drop_open_block_if_empty();

}  // namespace tarvo
