// The host's cancel objects. The object is the host's; a run only reads it.
#include <new>

#include "host/export.h"
#include "platform/cancel_flag.h"
#include "tarvo/tarvo.h"

struct TarvoCancel {
    tarvo::CancelFlag flag;
};

TARVO_EXPORT TarvoCancel* tarvo_cancel_new(void) {
    auto* cancel = new (std::nothrow) TarvoCancel;
    if (cancel && !cancel->flag.open()) {
        delete cancel;
        return nullptr;
    }
    return cancel;
}

TARVO_EXPORT void tarvo_cancel_request(TarvoCancel* cancel) {
    if (cancel) cancel->flag.request();
}

TARVO_EXPORT void tarvo_cancel_free(TarvoCancel* cancel) { delete cancel; }

namespace tarvo {

const CancelFlag* cancel_flag_of(const TarvoCancel* cancel) { return cancel ? &cancel->flag : nullptr; }

}  // namespace tarvo
