#include "help.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console_output.h"
#include "tarvo/legacy.h"
#include "tarvo/tarvo.h"

namespace tarvo_cli {
namespace {

const char HOST_OPTIONS_TEXT[] =
    "Usage: tarvo [host options] [make arguments]\n"
    "\n"
    "Host options, taken only before the first make argument:\n"
    "  --help           show this text and exit\n"
    "  --version        show the version of tarvo and of its host interface and exit\n"
    "  --json           also write every diagnostic to standard error as one JSON\n"
    "                   object a line: kind, text, file, line\n"
    "  --private-stack  run the build on the library's private stack\n"
    "  --               end of the host options; what follows goes to make\n"
    "\n"
    "Ctrl-C stops the build after the program that is running; a second Ctrl-C\n"
    "stops tarvo at once. See tarvo(1).\n"
    "\n"
    "Make arguments:\n";

std::string captured;

void capture_piece(const char* text) { captured += text; }

std::string without_cr(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// The library prints its usage text in front of every command-line error, so
// a run with a switch it does not know gives the text; what follows the text
// ("Command error: ...") is not shown. MAKEFLAGS is put aside first: its words
// are handled before the arguments and could change what the run prints.
std::string library_usage_text(char* program_name) {
    ::unsetenv("MAKEFLAGS");
    char probe[] = "-?";
    char* argv[] = {program_name, probe, nullptr};
    HostCallbacks callbacks{};
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.output_fn = capture_piece;
    captured.clear();
    TARVO_ENTRY(2, argv, &callbacks);
    std::string text = without_cr(captured);
    std::size_t end = text.find("\nCommand error: ");
    if (end != std::string::npos) text.erase(end);
    return text + "\n";
}

}  // namespace

void print_help(char* program_name) {
    std::string text = HOST_OPTIONS_TEXT + library_usage_text(program_name);
    write_all(1, text.data(), text.size());
}

void print_version() {
    char text[128];
    int length = std::snprintf(text, sizeof text, "tarvo %s (host interface VANTORI %u)\n",
                               TARVO_PRODUCT_VERSION, static_cast<unsigned>(VANTORI_VERSION()));
    if (length > 0) write_all(1, text, static_cast<std::size_t>(length));
}

}  // namespace tarvo_cli
