// A read of a makefile for an editor, through the run's own entry: the
// arguments, directory and cancel of a build, every makefile read with the
// library's reader in its recording mode (see makefile/read_record.h), and
// nothing made. tarvo-lsp links it; the shared library does not export it.
#pragma once

#include <string>
#include <vector>

#include "makefile/read_record.h"
#include "tarvo/tarvo.h"

namespace tarvo {

class ReadRecorder;

struct EditorRead {
    std::vector<std::string> arguments;  // as a build's, after the program's name
    std::string directory;               // "": the process's
    TarvoCancel* cancel = nullptr;       // may be null
    // Set: a build as the arguments say (with -q: nothing is carried out)
    // that reads the texts of record.find_text and records nothing but
    // its errors, the first of which ends it; record.status is its status.
    bool make_goals = false;
    std::string build_log;  // with make_goals: the run's build_log, "" none
};

enum class EditorReadEnd {
    READ,     // read to the end; record.errors holds its reading errors
    FAILED,   // an error outside every line (the arguments, an unreadable root) ended it
    STOPPED,  // a cancel, a poll's answer or a lack of memory: the record is incomplete
};

// Reads as a build with these arguments would, filling record (whose
// find_text, if set, gives unsaved texts). Never throws.
EditorReadEnd read_for_editor(const EditorRead& request, ReadRecord& record);

// The run's entry for a recorded read (in entry.cc): TARVO_ENTRY's with the
// recorder in the run's reader.
int run_recorded_read(int argc, char** argv, const HostCallbacks& callbacks, const TarvoRunOptions& options,
                      ReadRecorder& recorder);

}  // namespace tarvo
