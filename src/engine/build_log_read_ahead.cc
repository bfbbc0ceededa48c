#include "engine/build_log_read_ahead.h"

#include <algorithm>

#include "platform/pages.h"

namespace tarvo {

namespace {

// A log bigger than this is read by the run's thread in pieces as before:
// one block of it all would cost more memory than it saves time.
constexpr uint64_t LARGEST_READ_AHEAD = uint64_t{512} << 20;
// A multiple of every page size.
constexpr std::size_t PAGE_MULTIPLE = 64 * 1024;

std::size_t whole_pages(std::size_t size) { return (size + PAGE_MULTIPLE - 1) / PAGE_MULTIPLE * PAGE_MULTIPLE; }

}  // namespace

LogReadAhead::~LogReadAhead() {
    thread_.join();
    release_worker_slots(slots_);
    drop();
    if (records_) unmap_pages(records_, records_mapped_);
}

void LogReadAhead::start(SystemHandle directory, const char* name) {
    directory_ = directory;
    name_ = name;
    slots_ = take_worker_slots(1);
    if (slots_ && thread_.start(1, read_file, this) == 1) return;
    release_worker_slots(slots_);
    slots_ = 0;
}

bool LogReadAhead::take(LogRead& read) {
    thread_.join();
    release_worker_slots(slots_);
    slots_ = 0;
    if (!done_) return false;
    done_ = false;
    read = read_;
    read_ = LogRead{};
    return true;
}

// On the helper: nothing here may reach the run, its heap or its host.
void LogReadAhead::read_file(void* self) {
    auto* ahead = static_cast<LogReadAhead*>(self);
    LogFile file;
    LogRead& read = ahead->read_;
    if (file.open_for_reading(ahead->directory_, ahead->name_) || file.facts(&read.facts)) return;
    uint64_t size = read.facts.size;
    if (!read.facts.regular || size == 0 || size > LARGEST_READ_AHEAD) return;
    read.mapped = whole_pages(static_cast<std::size_t>(size));
    read.bytes = static_cast<char*>(map_pages(read.mapped));
    if (!read.bytes) return;
    populate_pages(read.bytes, read.mapped);
    std::size_t got = 0;
    // A file that grew since its size was read is taken as it was then.
    if (file.read(0, read.bytes, static_cast<std::size_t>(size), &got) || got != size) {
        ahead->drop();
        return;
    }
    ahead->read_records();
}

void LogReadAhead::read_records() {
    std::size_t size = static_cast<std::size_t>(read_.facts.size);
    read_.header = check_log_header(read_.bytes, std::min(size, LOG_HEADER_SIZE));
    if (read_.header != LogHeaderState::good) {
        done_ = true;
        return;
    }
    records_mapped_ = whole_pages((size / LOG_RECORD_FIXED_SIZE + 1) * sizeof(uint32_t));
    records_ = static_cast<uint32_t*>(map_pages(records_mapped_));
    if (!records_) {
        drop();
        return;
    }
    std::size_t at = LOG_HEADER_SIZE;
    std::size_t count = 0;
    while (at < size) {
        std::size_t length = check_log_record(read_.bytes + at, size - at);
        if (!length) break;
        records_[count++] = static_cast<uint32_t>(at);
        at += length;
    }
    read_.end = at;
    read_.records = records_;
    read_.record_count = count;
    done_ = true;
}

void LogReadAhead::drop() {
    if (read_.bytes) unmap_pages(read_.bytes, read_.mapped);
    read_ = LogRead{};
}

}  // namespace tarvo
