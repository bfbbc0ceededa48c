// Inference-rule resolution and the file-name operations on extensions.
#pragma once

namespace tarvo {

// Gives every target without commands the commands of the first inference
// rule that fits it and whose source exists or is a target.
void resolve_inference_rules();

}  // namespace tarvo
