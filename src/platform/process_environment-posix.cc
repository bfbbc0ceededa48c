#include "platform/process_environment.h"

extern char** environ;

namespace tarvo {

void for_each_process_variable(void (*take)(const char* entry, void* context), void* context) {
    for (char** e = environ; e && *e; ++e) take(*e, context);
}

}  // namespace tarvo
