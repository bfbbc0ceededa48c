#include "engine/inference.h"

namespace tarvo {

void resolve_inference_rules() {}

}  // namespace tarvo
