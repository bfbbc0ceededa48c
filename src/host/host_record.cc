/*
 * Copies a host's record of differing size into the library's own, and later ends the run over one
 * noted as refused.
 */
#include "host/host_record.h"

#include <algorithm>
#include <cstring>

#include "host/end_run.h"
#include "host/instance.h"

namespace tarvo {

bool copy_host_record(void* own, std::size_t known, const void* record, uint32_t size) {
    std::size_t copied = std::min<std::size_t>(size, known);
    std::memcpy(own, record, copied);
    const auto* bytes = static_cast<const unsigned char*>(record);
    // Size 40 against known 48 leaves an empty range, so true; 56 against 48 tests bytes 48 to 55.
    return std::all_of(bytes + copied, bytes + size, [](unsigned char byte) { return byte == 0; });
}

void check_host_records() {
    const RefusedRecord& refused = run().refused_record;
    if (refused.name)
        fatal_error("the %s hold %lu bytes, this library knows %lu", refused.name,
                    static_cast<unsigned long>(refused.size), static_cast<unsigned long>(refused.known));
}

}  // namespace tarvo
