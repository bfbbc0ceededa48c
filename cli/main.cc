// tarvo: the command-line host. It hands its arguments to the library and
// writes what the library prints to standard output, CR LF turned into LF.
#include <unistd.h>

#include <cstring>

#include "tarvo/tarvo.h"

namespace {

bool held_cr = false;  // a CR that ended a piece, waiting to see whether an LF follows

void write_all(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(1, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void on_output(const char* text) {
    size_t length = std::strlen(text);
    size_t start = 0;
    if (held_cr) {
        held_cr = false;
        if (length == 0 || text[0] != '\n') write_all("\r", 1);
    }
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\r') continue;
        write_all(text + start, i - start);
        start = i + 1;
        if (i + 1 == length) held_cr = true;
        else if (text[i + 1] != '\n') write_all("\r", 1);
    }
    write_all(text + start, length - start);
}

}  // namespace

int main(int argc, char** argv) {
    HostCallbacks callbacks{};
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.output_fn = on_output;
    int status = TARVO_ENTRY(argc, argv, &callbacks);
    if (held_cr) write_all("\r", 1);
    return status;
}
