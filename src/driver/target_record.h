// The end of a read for an editor: what every target would be made with.
#pragma once

namespace tarvo {

// Resolves the inference rules as a build would, then records every target
// with its dependencies and where its commands come from, in the reader's
// ReadRecord. Nothing is made and no build log is opened.
void record_targets();

}  // namespace tarvo
