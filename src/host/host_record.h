// The records a host hands in grow at their end, and each starts with its
// size as the host's header declares it. A host built against a newer
// header may hand in a longer record: the library takes it only when every
// byte past the fields it knows is 0, since a field it cannot read would
// otherwise be dropped without a word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

// A record the run refused, kept until the run can report it.
struct RefusedRecord {
    const char* name = nullptr;  // such as "run options"; nullptr: none refused
    uint32_t size = 0;           // the host's size
    uint32_t known = 0;          // the library's
};

// Copies the first min(size, known) bytes of the host's record of size
// bytes into own, which holds known bytes; the rest of own stays as it is.
// Returns false when the host's record holds a nonzero byte past known.
bool copy_host_record(void* own, std::size_t known, const void* record, uint32_t size);

// Ends the run with the diagnostic of the record refused at its start, if
// any: "the run options hold N bytes, this library knows M".
void check_host_records();

}  // namespace tarvo
