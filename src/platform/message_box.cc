#include "platform/message_box.h"

#include <unistd.h>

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
    // The only write the library ever makes to the process's own descriptors.
    ssize_t ignored = ::write(2, line.data(), line.size());
    (void)ignored;
}

std::string testing_last_message_box() {
    std::lock_guard<std::mutex> guard(last_lock);
    return last_box();
}

}  // namespace tarvo
