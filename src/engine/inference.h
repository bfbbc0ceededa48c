// Inference-rule resolution.
#pragma once

#include "makefile/file_name.h"

namespace tarvo {

// Gives every target without commands the commands of the first inference
// rule that fits it and whose source exists or is a target, and makes that
// source its dependency. Targets it creates are visited by the same pass, so
// chains through intermediate files work.
void resolve_inference_rules();

}  // namespace tarvo
