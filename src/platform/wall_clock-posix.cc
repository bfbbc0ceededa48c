#include "platform/wall_clock.h"

#include <time.h>

namespace tarvo {

WallTime wall_clock() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return WallTime{now.tv_sec, now.tv_nsec};
}

}  // namespace tarvo
