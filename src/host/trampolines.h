// The trampolines SWITCHPROGRESS, SWITCHOUTPUT, SWITCHMESSAGE, SWITCHTARGET,
// SWITCHFILE and SWITCHACTIVITY (declared in tarvo/tarvo.h): what the live
// record holds in place of the host's functions once a run has moved to its
// private stack, so that the engine and in-process tools reach the host on
// the host's own stack, and what the live record holds where the host set a
// function's variant with context, so that in-process tools reach it.
#pragma once

#include "tarvo/tarvo.h"

namespace tarvo {

// Puts in record the trampoline of the same role in place of every function
// that is not null; null stays null, so absent callbacks stay absent.
void install_trampolines(HostCallbacks& record);

// Puts in record the trampoline of each role whose variant with context the
// options set (output, progress, target, activity, and message for
// problem_fn), whether the host's function is null or not: the record an
// in-process tool gets then reaches the variant, which a trampoline calls in
// place of the host's function.
void route_to_variants(HostCallbacks& record, const TarvoRunOptions& options);

}  // namespace tarvo
