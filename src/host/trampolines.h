// The trampolines SWITCHPROGRESS, SWITCHOUTPUT, SWITCHMESSAGE, SWITCHTARGET,
// SWITCHFILE and SWITCHACTIVITY (declared in tarvo/tarvo.h): what the live
// record holds in place of the host's functions once a run has moved to its
// private stack, so that the engine and in-process tools reach the host on
// the host's own stack.
#pragma once

#include "tarvo/tarvo.h"

namespace tarvo {

// Puts in record the trampoline of the same role in place of every function
// that is not null; null stays null, so absent callbacks stay absent.
void install_trampolines(HostCallbacks& record);

}  // namespace tarvo
