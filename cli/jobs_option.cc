#include "jobs_option.h"

#include <cstring>

namespace tarvo_cli {

namespace {

constexpr long MOST_JOBS = 4096;

bool is_count(const char* text) {
    if (*text == '-' || *text == '+') ++text;
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

void set_count(const char* text, JobsOption& option) {
    option.given = true;
    char* end = nullptr;
    long count = std::strtol(text, &end, 10);
    bool digits = *text >= '0' && *text <= '9';
    if (!digits || *end != '\0' || count < 1 || count > MOST_JOBS) {
        option.error = std::string("the job count must be a number from 1 to 4096, not '") + text + "'";
        return;
    }
    option.jobs = static_cast<int>(count);
}

}  // namespace

JobsOption take_jobs_option(std::vector<char*>& arguments) {
    JobsOption option;
    std::vector<char*> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        char* a = arguments[i];
        if (i == 0 || !a) {
            kept.push_back(a);
        } else if (std::strcmp(a, "-j") == 0 || std::strcmp(a, "--jobs") == 0) {
            // A count in the next argument, else every core: "-j all" builds
            // the goal all. GNU make reads "--jobs 3" so too.
            if (i + 1 < arguments.size() && arguments[i + 1] && is_count(arguments[i + 1])) {
                set_count(arguments[++i], option);
            } else {
                option.given = true;
                option.jobs = -1;
            }
        } else if (std::strncmp(a, "-j", 2) == 0) {
            set_count(a + 2, option);
        } else if (std::strncmp(a, "--jobs=", 7) == 0) {
            set_count(a + 7, option);
        } else {
            kept.push_back(a);
        }
        if (!option.error.empty()) break;
    }
    arguments.swap(kept);
    return option;
}

}  // namespace tarvo_cli
