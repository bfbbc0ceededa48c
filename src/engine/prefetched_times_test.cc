#include "engine/time_prefetch.h"

#include <time.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/captured_run.h"
#include "support/temp_dir.h"

using namespace tarvo;
using tarvo_test::CapturedRunTest;

namespace {

constexpr long long T0 = 1000000000;
constexpr int TARGETS = 3000;

// The clock's figures in the future-time warnings blanked out: they move
// between two lookups.
std::string without_clock(const std::string& text) {
    static const std::regex CLOCK("(system time = )-?[0-9]+|(Sys  time = ')[^\n]*");
    return std::regex_replace(text, CLOCK, "$1$2<now>");
}

class TimePrefetchTest : public CapturedRunTest {
protected:
    // Targets of every kind a lookup meets: present files (some dated after
    // the clock, so that the warning shows), missing ones, a path through a
    // plain file, and wildcard names, which are never read ahead. The
    // wildcard matches no file that a test changes: which match it meets
    // first is the file system's order.
    void make_targets() {
        tarvo_test::write_file("plain", "");
        long long later = static_cast<long long>(::time(nullptr)) + 86400;
        for (int k = 0; k < TARGETS; ++k) {
            std::string name = "f" + std::to_string(k);
            if (k % 3 != 0) {
                tarvo_test::write_file(name, "");
                tarvo_test::set_mtime(name, k % 100 == 1 ? later : T0 + k, k);
            }
            names.push_back(k % 500 == 7 ? "plain/" + name : k % 700 == 9 ? "f4*" : name);
            targets.push_back(find_target(names.back().c_str(), true));
        }
    }
    // What a serial lookup of every target gives, in order, with its output.
    std::vector<FileTime> serial_times() {
        std::vector<FileTime> times;
        for (const std::string& name : names) times.push_back(file_time(name.c_str()));
        return times;
    }
    std::vector<FileTime> prefetched_times() {
        std::vector<FileTime> times;
        for (const Target* t : targets) times.push_back(target_time(t));
        return times;
    }

    tarvo_test::TempDir dir;
    std::vector<std::string> names;
    std::vector<Target*> targets;
};

}  // namespace

TEST_F(TimePrefetchTest, ServesWhatASerialLookupGivesUntilTheRunCarriesSomethingOut) {
    if (usable_processors() < 2) GTEST_SKIP() << "one processor: nothing is read ahead";
    make_targets();
    std::vector<FileTime> serial = serial_times();
    std::string serial_output = without_clock(output());
    ASSERT_NE(serial_output.find("is newer than system time"), std::string::npos);
    captured().clear();

    TimePrefetch& prefetch = instance->prefetch;
    prefetch.start(instance->db, 4, WORKING_DIRECTORY);
    ASSERT_GE(prefetch.helpers(), 2u);
    ASSERT_LE(prefetch.helpers(), 4u);
    prefetch.testing_finish_reading();
    // The files change behind the run's back: the prefetched times are
    // those from before, as a lookup would have found them then.
    ::unlink("f1");
    tarvo_test::write_file("f3", "");
    tarvo_test::set_mtime("f2", T0 - 5);
    EXPECT_EQ(prefetched_times(), serial);
    EXPECT_EQ(without_clock(output()), serial_output);

    // From the first thing carried out on, each lookup asks afresh.
    before_carrying_out();
    EXPECT_EQ(prefetch.helpers(), 0u);
    captured().clear();
    std::vector<FileTime> fresh = prefetched_times();
    EXPECT_EQ(fresh, serial_times());
    EXPECT_EQ(fresh[1], TIME_MISSING);
    EXPECT_NE(fresh[3], TIME_MISSING);
    EXPECT_LT(fresh[2], serial[2]);
}

TEST_F(TimePrefetchTest, WithoutHelpersTheWalkReadsAListAheadUnlessTurnedOff) {
    make_targets();
    std::vector<FileTime> serial = serial_times();
    struct Case {
        int cap;
        std::size_t targets;
    };
    for (Case c : {Case{1, TARGETS}, Case{0, 1500}, Case{4, 100}}) {
        SCOPED_TRACE(c.cap);
        Database small{};
        for (std::size_t k = 0; k < c.targets; ++k) {
            // The same records, listed again in a database of their own.
            targets[k]->next = k + 1 < c.targets ? targets[k + 1] : nullptr;
            targets[k]->prefetch_state = TimePrefetch::NOT_QUEUED;
        }
        small.target_list = targets[0];
        TimePrefetch prefetch;
        prefetch.start(small, c.cap, WORKING_DIRECTORY);
        EXPECT_EQ(prefetch.helpers(), 0u);
        bool missing;
        int64_t raw;
        EXPECT_FALSE(prefetch.prefetched(targets[2], missing, raw));
        // f0 is missing, f1 dated after the clock, f2 present.
        DependencyList list{};
        for (int k = 0; k < 3; ++k) add_dependency(list, targets[k]);
        bool off = c.cap == 1;
        EXPECT_EQ(prefetch.read_list_ahead(list.head, 2), off ? 0u : 2u);
        EXPECT_EQ(prefetch.prefetched(targets[0], missing, raw), !off);
        EXPECT_FALSE(prefetch.prefetched(targets[2], missing, raw));
        if (!off) {
            EXPECT_EQ(target_time(targets[1]), serial[1]);
        }
        prefetch.stop();
        EXPECT_EQ(prefetch.read_list_ahead(list.head, 3), 0u);
        free_dependency_list(list);
    }
}
