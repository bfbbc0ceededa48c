#include "platform/wall_clock.h"

#include "platform/file_times-windows.h"

namespace tarvo {

WallTime wall_clock() {
    FILETIME now;
    ::GetSystemTimePreciseAsFileTime(&now);
    return wall_time_of(now);
}

// By the zone's daylight-saving rule for the date of the moment, not the
// offset in force now (as FileTimeToLocalFileTime would), so that a file's
// local time stays the same across a change of season.
bool read_local_calendar(int64_t seconds, LocalCalendar* calendar) {
    FILETIME utc;
    SYSTEMTIME universal, local;
    if (!file_time_of(WallTime{seconds, 0}, &utc) || !::FileTimeToSystemTime(&utc, &universal)) return false;
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) return false;
    *calendar = LocalCalendar{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
    return true;
}

}  // namespace tarvo
