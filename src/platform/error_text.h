// The system's words for an errno value, for messages that quote why a call
// failed.
#pragma once

namespace tarvo {

struct ErrorText {
    char text[96];
};

// The description of error in lower case, such as "permission denied", in
// the system's own words whatever the process's locale; "error N" for a
// value the system has no words for. Needs no memory, so a report that
// quotes it cannot fail.
ErrorText describe_error(int error);

}  // namespace tarvo
