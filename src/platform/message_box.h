// The platform's message box. There is no windowing system: the box is one
// line on the process's standard error, kept for tests to read.
#pragma once

#include <string>

namespace tarvo {

void MessageBox(const char* text, const char* caption);

// Testing: the text of the last box shown ("Caption: Text\n"), "" if none.
std::string testing_last_message_box();

}  // namespace tarvo
