// Marks an entry point of the shared library. Everything else is hidden, and
// the linker's version script keeps the exported set to exactly these.
#pragma once

#define TARVO_EXPORT extern "C" __attribute__((visibility("default")))
