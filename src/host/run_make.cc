#include "host/run_make.h"

#include "driver/driver.h"

namespace tarvo {

void run_make(int argc, char** argv) { run_driver(argc, argv); }

}  // namespace tarvo
