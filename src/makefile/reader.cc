#include "makefile/reader.h"

namespace tarvo {

CommandNode** read_makefile(const char* /*name*/, CommandNode** tail) { return tail; }

}  // namespace tarvo
