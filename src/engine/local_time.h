// Reading the clock's seconds on the local calendar. The system does the
// reading, but it walks the zone's transition table on every call; for all
// the seconds of an hour in which the zone's offset stays the same, the
// result is the seconds plus one fixed shift. A run keeps that shift for the
// hours it has seen. An hour in which the offset or the calendar changes (a
// daylight-saving change, a leap second, a date that one calendar has and
// the other lacks) shows a different shift at its two ends and is read
// second by second. No zone changes its offset twice within one hour.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

class LocalTimeCache {
public:
    // Whole seconds on the engine's scale for seconds since the epoch, as
    // the system reads them (read_local_calendar); false when it cannot.
    bool to_local_seconds(int64_t seconds, int64_t& local);

private:
    static constexpr std::size_t HOURS = 32;

    enum class Kind : uint8_t { unseen, steady, changing };
    struct Hour {
        int64_t number;  // hours since the epoch
        int64_t shift;   // local seconds minus seconds, in a steady hour
        Kind kind;
    };
    Hour look_at(int64_t number);

    Hour hours_[HOURS] = {};
};

}  // namespace tarvo
