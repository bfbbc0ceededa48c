#include "platform/message_box.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
// The system's own MessageBox is a macro there; this file defines the layer's.
#undef MessageBox
#else
#include <unistd.h>
#endif

#include <mutex>

namespace tarvo {

namespace {
std::mutex last_lock;
std::string& last_box() {
    static std::string last;
    return last;
}
}  // namespace

void MessageBox(const char* text, const char* caption) {
    std::string line = std::string(caption) + ": " + text + "\n";
    {
        std::lock_guard<std::mutex> guard(last_lock);
        last_box() = line;
    }
#if defined(_WIN32)
    // A Windows IDE has no console to read standard error in: its debugger
    // shows the debug output. Never a modal box, which would stop the build.
    ::OutputDebugStringA(line.c_str());
    int ignored = ::_write(2, line.data(), static_cast<unsigned>(line.size()));
#else
    // The only write the library ever makes to the process's own descriptors.
    ssize_t ignored = ::write(2, line.data(), line.size());
#endif
    (void)ignored;
}

std::string testing_last_message_box() {
    std::lock_guard<std::mutex> guard(last_lock);
    return last_box();
}

}  // namespace tarvo
