#include "dialect_note.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "makefile/foreign_construct.h"

namespace tarvo_cli {

std::optional<ForeignConstruct> find_foreign_construct(const std::string& line) {
    auto construct = tarvo::find_foreign_construct(line);
    if (!construct) return std::nullopt;
    return ForeignConstruct{construct->text, construct->anchor};
}

std::string dialect_note(const std::string& line) {
    auto construct = find_foreign_construct(line);
    if (!construct) return "";
    return "note: '" + construct->text + "' is not part of this makefile dialect; see docs/makefiles.md#" +
           construct->anchor + "\n";
}

std::optional<std::string> makefile_line(const std::string& file, long number) {
    if (file == "-" || number < 1) return std::nullopt;
    // The run has read the makefile already: one that is a FIFO or a device
    // has nothing left to give, and opening it again would wait.
    struct stat facts;
    if (::stat(file.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    // stdio rather than a file stream: a stream would link the streams'
    // locale machinery into the command, to be loaded and set up at every
    // start for a note that few runs print.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!in) return std::nullopt;
    std::string line;
    long current = 1;
    for (int c; (c = std::getc(in.get())) != EOF;) {
        if (c != '\n') {
            if (current == number) line.push_back(static_cast<char>(c));
        } else if (current++ == number) {
            return line;
        }
    }
    // A last line without its newline is a line too.
    if (current == number && !line.empty()) return line;
    return std::nullopt;
}

}  // namespace tarvo_cli
