// The run's view of a host's cancel object.
#pragma once

#include "platform/cancel_flag.h"
#include "tarvo/tarvo.h"

namespace tarvo {

// The flag inside cancel; nullptr for nullptr.
const CancelFlag* cancel_flag_of(const TarvoCancel* cancel);

}  // namespace tarvo
