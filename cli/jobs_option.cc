/*
 * Accepts a job count in two stages: a loose test that lets signed words through, then a strict
 * reading, so that "-j -3" ends in an error about the count.
 */
#include "jobs_option.h"

#include <cstdlib>

namespace tarvo_cli {

namespace {

constexpr long MOST_JOBS = 4096;

}  // namespace

bool is_job_count(const char* text) {
    if (*text == '-' || *text == '+') ++text;
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

void set_job_count(const char* value, int& jobs, std::string& error) {
    if (!value) {
        jobs = -1;
        return;
    }
    char* end = nullptr;
    long count = std::strtol(value, &end, 10);
    // strtol alone would also take "+4" or leading blanks, so the first character must be a digit.
    bool digits = *value >= '0' && *value <= '9';
    if (!digits || *end != '\0' || count < 1 || count > MOST_JOBS) {
        error = std::string("the job count must be a number from 1 to 4096, not '") + value + "'";
        return;
    }
    jobs = static_cast<int>(count);
}

}  // namespace tarvo_cli
