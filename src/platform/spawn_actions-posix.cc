/*
 * Builds the descriptor actions for posix_spawn and keeps the last set, so the returned pointer
 * holds only until a call with other arguments or the object's end.
 */
#include "platform/spawn_actions.h"

#include <fcntl.h>

namespace tarvo {

const posix_spawn_file_actions_t* SpawnActions::for_output(int output, bool null_input) {
    if (output == output_ && null_input == null_input_) return &actions_;
    clear();
    if (posix_spawn_file_actions_init(&actions_) != 0) return nullptr;
    bool made = posix_spawn_file_actions_adddup2(&actions_, output, 1) == 0 &&
                posix_spawn_file_actions_adddup2(&actions_, output, 2) == 0;
    if (null_input) made = made && posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    // Also what another thread of the host opened without close-on-exec.
    made = made && posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
#endif
    // The call to clear has already left output_ at -1, so after a failure nothing counts as kept
    // and the next call builds anew.
    if (!made) {
        posix_spawn_file_actions_destroy(&actions_);
        return nullptr;
    }
    output_ = output;
    null_input_ = null_input;
    return &actions_;
}

void SpawnActions::clear() {
    // Keeps actions_ from being destroyed when it was never initialised.
    if (output_ < 0) return;
    posix_spawn_file_actions_destroy(&actions_);
    output_ = -1;
}

}  // namespace tarvo
