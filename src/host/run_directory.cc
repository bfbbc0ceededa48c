#include "host/run_directory.h"

#include <cstring>

#include "host/end_run.h"
#include "host/export.h"
#include "host/instance.h"
#include "platform/error_text.h"
#include "runtime/heap_block.h"
#include "tarvo/tarvo.h"

namespace tarvo {

void open_run_directory() {
    Instance& r = run();
    const char* name = r.run_options.directory;
    if (int error = r.directory.open(name))
        fatal_error("can't use directory '%s': %s", name, describe_error(error).text);
    if (!r.directory.own()) return;
    // $(PWD) reaches the environment through the macro fallback, and a
    // program's shell takes PWD as its directory's name.
    const char* path = r.directory.path();
    std::size_t length = std::strlen(path);
    HeapBlock<char> entry(length + 5);
    std::memcpy(entry.get(), "PWD=", 4);
    std::memcpy(entry.get() + 4, path, length + 1);
    r.env.set(entry.get());
}

}  // namespace tarvo

TARVO_EXPORT const char* tarvo_run_directory(void) {
    tarvo::Instance* r = tarvo::current_instance();
    return r ? r->directory.path() : nullptr;
}
