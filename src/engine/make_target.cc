#include "engine/make_target.h"

namespace tarvo {

int make_target(Target* /*target*/) { return 0; }

}  // namespace tarvo
