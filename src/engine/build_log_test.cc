/*
 * Tests BuildLog through its file: they write records, close the log, open it again and compare
 * what find gives, the bytes left in the file and the warnings sent to the host. records_of and
 * log_of take apart and make a log's bytes with the format's own functions, so a file can be
 * judged and prepared without BuildLog. Further tests damage the file, limit its size, compact it,
 * or let two runs, threads or processes write to it.
 */
#include "engine/build_log.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/instance.h"
#include "support/captured_run.h"
#include "support/temp_dir.h"

using namespace tarvo;
using tarvo_test::CapturedRunTest;
using tarvo_test::file_exists;
using tarvo_test::read_file;
using tarvo_test::write_file;

namespace {

// The seconds alone vary, so two states are equal exactly when they were made from the same
// number.
LogFileState file_at(int64_t seconds) {
    LogFileState state;
    state.exists = true;
    state.seconds = seconds;
    state.nanoseconds = 123456789;
    state.size = 4096;
    state.inode = 77;
    return state;
}

// The signature also serves as the file's time, so finishing a target twice with one signature and
// outcome gives the same ending twice. ARunThatChangesNothingWritesNothing builds on that.
void finish(BuildLog& log, std::string_view target, uint64_t signature, bool succeeded = true) {
    LogEnding ending;
    ending.file = file_at(static_cast<int64_t>(signature));
    ending.signature = signature;
    ending.succeeded = succeeded;
    log.finish(target, ending);
}

// The records of a log's bytes, each whole; *rest is what follows the last
// good one (the whole file when its header is not good).
std::vector<std::string> records_of(const std::string& bytes, std::size_t* rest = nullptr) {
    std::vector<std::string> records;
    std::size_t at = LOG_HEADER_SIZE;
    // An offset of 0 skips the loop and makes the rest the whole file; past a good header it is at
    // least 16.
    if (check_log_header(bytes.data(), bytes.size()) != LogHeaderState::good) at = 0;
    while (at > 0 && at < bytes.size()) {
        std::size_t length = check_log_record(bytes.data() + at, bytes.size() - at);
        if (!length) break;
        records.push_back(bytes.substr(at, length));
        at += length;
    }
    if (rest) *rest = bytes.size() - at;
    return records;
}

// A log of count records written by earlier runs, record k of target
// "t<k % targets>" with signature k.
std::string log_of(std::size_t count, std::size_t targets) {
    std::string bytes(LOG_HEADER_SIZE, '\0');
    write_log_header(bytes.data());
    for (std::size_t k = 0; k < count; ++k) {
        LogEnding ending;
        ending.signature = k;
        EncodedRecord r = encode_ended("t" + std::to_string(k % targets), ending);
        bytes.append(r.bytes, r.size);
        // The block is the caller's to free once its bytes are copied into the string.
        free_block(r.bytes);
    }
    return bytes;
}

// A run of its own on the calling thread, as a second run that shares the
// log would have.
class OwnRun {
public:
    // Remembers the instance in use before the new one replaces it; the destructor puts it back,
    // so such runs nest as scopes do.
    OwnRun() : outer_(current_instance()), run_(create_instance()) {
        run_->live.version = HOST_RECORD_VERSION;
        use_instance(run_);
    }
    ~OwnRun() {
        destroy_instance(run_);
        use_instance(outer_);
    }

private:
    Instance* outer_;
    Instance* run_;
};

// What each writer appends when several write at once: a began and an
// ended record for each of its targets.
constexpr int TARGETS_EACH = 300;

// A signature tells both writer and target, as long as TARGETS_EACH stays within 100000: writer
// 1's target 5 has 100005. expect_every_writer_intact works out the same names and numbers.
void append_as_writer(int writer) {
    BuildLog log;
    log.open("log", false);
    for (int i = 0; i < TARGETS_EACH; ++i) {
        std::string target = "w" + std::to_string(writer) + "/t" + std::to_string(i);
        log.begin(target, file_at(i));
        finish(log, target, static_cast<uint64_t>(writer * 100000 + i));
    }
    log.close();
}

class BuildLogTest : public CapturedRunTest {
protected:
    // Every writer's targets hold their ended records, and the file is
    // whole: one header, then nothing but good records.
    void expect_every_writer_intact(int writers) {
        std::size_t rest;
        // Two records for each target, which holds only while nothing is compacted: two writers
        // leave 600 live records and 600 replaced ones, fewer than the thousand that compaction
        // needs.
        EXPECT_EQ(records_of(read_file("log"), &rest).size(), 2u * writers * TARGETS_EACH);
        EXPECT_EQ(rest, 0u);
        BuildLog log;
        log.open("log", true);
        for (int w = 0; w < writers; ++w) {
            for (int i = 0; i < TARGETS_EACH; ++i) {
                LogRecord r = log.find("w" + std::to_string(w) + "/t" + std::to_string(i));
                ASSERT_TRUE(r);
                EXPECT_EQ(r.kind(), LogKind::ended);
                EXPECT_EQ(r.signature(), static_cast<uint64_t>(w * 100000 + i));
            }
        }
    }

    tarvo_test::TempDir dir;
};

// Covers each field of an ended record over a close and a new open, with a line longer than is
// kept, a name with a space in it, and a failed target without dependencies.
TEST_F(BuildLogTest, RecordsComeBackAsTheyWereWritten) {
    // At 300 bytes it passes LOG_KEPT_LINE, so its record must give the length 300 but only the
    // first 256 bytes. The command holds a view of it, so the string must outlive the finish
    // below.
    std::string long_line(300, 'x');
    long_line[0] = 'c';
    const LogCommand commands[] = {{11, "cc -c a.c"}, {22, long_line}};
    const std::string_view dependencies[] = {"a.c", "include/a.h", "b c.h"};
    LogEnding ending;
    ending.file = file_at(1700000000);
    ending.signature = 0x1234567890abcdefull;
    ending.commands = commands;
    ending.dependencies = dependencies;
    ending.succeeded = true;
    ending.duration = 987654321;
    {
        BuildLog log;
        log.open("log", false);
        log.begin("a.o", LogFileState{});
        // A record is found by the run that wrote it at once, before the log is closed.
        EXPECT_EQ(log.find("a.o").kind(), LogKind::began);
        log.finish("a.o", ending);
        finish(log, "b.o", 5, false);
        log.close();
    }
    BuildLog log;
    log.open("log", false);
    LogRecord a = log.find("a.o");
    ASSERT_TRUE(a);
    EXPECT_EQ(a.target(), "a.o");
    EXPECT_EQ(a.kind(), LogKind::ended);
    EXPECT_TRUE(a.succeeded());
    EXPECT_TRUE(a.file() == ending.file);
    EXPECT_EQ(a.signature(), ending.signature);
    EXPECT_EQ(a.duration(), ending.duration);
    std::vector<LoggedCommand> lines;
    a.for_each_command([&](const LoggedCommand& c) { lines.push_back(c); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].hash, 11u);
    EXPECT_EQ(lines[0].kept, "cc -c a.c");
    EXPECT_EQ(lines[1].hash, 22u);
    EXPECT_EQ(lines[1].length, 300u);
    EXPECT_EQ(lines[1].kept, long_line.substr(0, LOG_KEPT_LINE));
    std::vector<std::string> names;
    a.for_each_dependency([&](std::string_view d) {
        // Reads one byte past the view on purpose: the format promises a NUL there.
        EXPECT_EQ(d.data()[d.size()], '\0');
        names.emplace_back(d);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"a.c", "include/a.h", "b c.h"}));
    LogRecord b = log.find("b.o");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b.succeeded());
    EXPECT_EQ(b.dependency_count(), 0u);
    // One name is a prefix of a.o and the other starts with it; neither may match.
    EXPECT_FALSE(log.find("a"));
    EXPECT_FALSE(log.find("a.o2"));
    EXPECT_EQ(output(), "");
}

// Four records for two targets leave two live and two replaced. The latest one counts whatever its
// kind, so b reads as began although an ended record of it comes earlier.
TEST_F(BuildLogTest, ATargetsLaterRecordWins) {
    {
        BuildLog log;
        log.open("log", false);
        finish(log, "a", 1);
        finish(log, "b", 2);
        finish(log, "a", 3);
        log.begin("b", file_at(9));  // began and never ended
        log.close();
    }
    BuildLog log;
    log.open("log", false);
    EXPECT_EQ(log.find("a").signature(), 3u);
    EXPECT_EQ(log.find("b").kind(), LogKind::began);
    EXPECT_EQ(log.replaced_records(), 2u);
    // Replaces the file state alone; the signature must stay 3, both in this run and after the log
    // is read again.
    log.restamp("a", file_at(42));
    EXPECT_EQ(log.find("a").file().seconds, 42);
    EXPECT_EQ(log.find("a").signature(), 3u);
    log.close();
    BuildLog again;
    again.open("log", true);
    EXPECT_EQ(again.find("a").file().seconds, 42);
}

TEST_F(BuildLogTest, ARunThatChangesNothingWritesNothing) {
    {
        BuildLog log;
        log.open("log", false);
        // Looking up a target in a log that does not exist must create neither the log nor its
        // lock file.
        EXPECT_FALSE(log.find("a"));
        log.close();
    }
    EXPECT_FALSE(file_exists("log"));
    EXPECT_FALSE(file_exists("log.lock"));
    {
        BuildLog log;
        log.open("log", false);
        finish(log, "a", 1);
        log.close();
    }
    std::string before = read_file("log");
    BuildLog log;
    log.open("log", false);
    // Each of these three calls has nothing to add: the same ending as the stored one, the file
    // state that finish already gave it, and a target without a record.
    finish(log, "a", 1);
    log.restamp("a", file_at(1));
    log.restamp("missing", file_at(1));
    log.close();
    EXPECT_EQ(read_file("log"), before);
}

// A small log: what each record says, in the order written.
struct Written {
    const char* target;
    LogKind kind;
    uint64_t signature;
};
// a.o comes three times and its last record is a began one, so the expected answer depends on how
// many records survive: its signature is 1 after two records, and after six it is began again with
// signature 0.
const Written SMALL_LOG[] = {{"a.o", LogKind::began, 0}, {"a.o", LogKind::ended, 1},
                             {"b.o", LogKind::began, 0}, {"b.o", LogKind::ended, 2},
                             {"lib/c.o", LogKind::ended, 3}, {"a.o", LogKind::began, 0}};
constexpr std::size_t SMALL_LOG_RECORDS = sizeof SMALL_LOG / sizeof SMALL_LOG[0];

// Writes SMALL_LOG once through BuildLog for each test and keeps its bytes in good. The tests
// write altered copies over the file and use starts to work out which records must survive.
class DamagedLogTest : public BuildLogTest {
protected:
    void SetUp() override {
        BuildLogTest::SetUp();
        const std::string_view dependencies[] = {"a.c", "a.h"};
        const LogCommand commands[] = {{5, "cc -c -o a.o a.c"}};
        BuildLog log;
        log.open("log", false);
        for (std::size_t i = 0; i < SMALL_LOG_RECORDS; ++i) {
            const Written& w = SMALL_LOG[i];
            if (w.kind == LogKind::began) {
                log.begin(w.target, file_at(static_cast<int64_t>(i)));
                continue;
            }
            LogEnding ending;
            // The record's place in SMALL_LOG is its file time, so no two records here have the
            // same file state.
            ending.file = file_at(static_cast<int64_t>(i));
            ending.signature = w.signature;
            ending.commands = commands;
            ending.dependencies = dependencies;
            ending.succeeded = true;
            log.finish(w.target, ending);
        }
        log.close();
        good = read_file("log");
        ASSERT_EQ(records_of(good).size(), SMALL_LOG_RECORDS);
        // One more entry than there are records: record i lies from starts[i] to starts[i + 1],
        // and the last entry is the file's size.
        starts.push_back(LOG_HEADER_SIZE);
        for (const std::string& r : records_of(good)) starts.push_back(starts.back() + r.size());
    }

    // A log loaded now holds what the first count records say, and nothing
    // of the others.
    void expect_first_records(std::size_t count) {
        BuildLog log;
        // Opened for reading only, so that the check itself cannot alter the file under test.
        log.open("log", true);
        for (const char* target : {"a.o", "b.o", "lib/c.o"}) {
            // The last of the first count entries for this target. None means that the log must
            // not know the target, which catches a record read from beyond the cut.
            const Written* latest = nullptr;
            for (std::size_t i = 0; i < count; ++i)
                if (std::string_view(SMALL_LOG[i].target) == target) latest = &SMALL_LOG[i];
            LogRecord r = log.find(target);
            ASSERT_EQ(static_cast<bool>(r), latest != nullptr) << target;
            if (!latest) continue;
            EXPECT_EQ(r.kind(), latest->kind) << target;
            EXPECT_EQ(r.signature(), latest->signature) << target;
        }
    }

    std::string good;
    std::vector<std::size_t> starts;  // of each record, and the file's end
};

TEST_F(DamagedLogTest, ABadTailIsCutBackToTheLastGoodRecordAtEveryLength) {
    // Takes in the empty file, each cut inside the header, and the full length, at which nothing
    // may be lost.
    for (std::size_t length = 0; length <= good.size(); ++length) {
        SCOPED_TRACE(length);
        write_file("log", good.substr(0, length));
        std::size_t whole = 0;
        while (whole < SMALL_LOG_RECORDS && starts[whole + 1] <= length) ++whole;
        // A file shorter than its header keeps nothing; otherwise the cut falls where the first
        // incomplete record starts. With the header and half a record, whole is 0 and 16 bytes are
        // kept.
        std::size_t kept = length < LOG_HEADER_SIZE ? 0 : starts[whole];
        {
            BuildLog log;
            log.open("log", false);
            // Looked at while the log is still open, which shows that opening makes the cut, not
            // the next record or the close.
            EXPECT_EQ(read_file("log").size(), kept);
            finish(log, "z", 99);
            log.close();
        }
        expect_first_records(whole);
        std::size_t rest;
        // The new record must follow the last good one directly; behind leftover bytes a reader
        // would never get to it.
        EXPECT_EQ(records_of(read_file("log"), &rest).size(), whole + 1);
        EXPECT_EQ(rest, 0u);
    }
    EXPECT_EQ(output(), "");
}

TEST_F(DamagedLogTest, AFlippedByteEndsTheGoodRecordsBeforeIt) {
    for (std::size_t record = 0; record < SMALL_LOG_RECORDS; ++record) {
        // Goes through the check field and the padding too, not just the fields with a meaning.
        for (std::size_t at = starts[record]; at < starts[record + 1]; ++at) {
            SCOPED_TRACE(testing::Message() << "record " << record << ", byte " << at);
            std::string flipped = good;
            // Flips a single bit, so the byte is sure to differ from what it was.
            flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
            write_file("log", flipped);
            {
                BuildLog log;
                log.open("log", false);
            }
            // The records after the flipped one are still whole, but they go as well: the good
            // part of a log ends at its first bad record.
            EXPECT_EQ(read_file("log"), good.substr(0, starts[record]));
            expect_first_records(record);
        }
    }
    EXPECT_EQ(output(), "");
}

TEST_F(DamagedLogTest, ARunThatOnlyReadsLeavesADamagedLogAsItWas) {
    ::unlink("log.lock");
    // Three bytes less leave the last record incomplete, while foreign has no good header at all.
    // A run that may write would cut the first and rename the second.
    std::string cut = good.substr(0, good.size() - 3);
    std::string foreign = "all: ; echo\n" + good;
    for (const std::string& bytes : {cut, foreign}) {
        write_file("log", bytes);
        BuildLog log;
        log.open("log", true);
        // Writing calls are accepted on a log open for reading only, but must not reach the file.
        log.begin("a.o", file_at(1));
        finish(log, "a.o", 9);
        log.close();
        EXPECT_EQ(read_file("log"), bytes);
    }
    EXPECT_FALSE(file_exists("log.lock"));
    EXPECT_FALSE(file_exists("log.bad"));
    EXPECT_EQ(output(), "");
}

TEST_F(BuildLogTest, AFileThatIsNoLogIsRenamedAndANewOneStarted) {
    // A whole header of 16 bytes with the right signature but version 0, which check_log_header
    // calls damaged, not newer.
    std::string version_zero(LOG_SIGNATURE, sizeof LOG_SIGNATURE);
    version_zero += std::string(8, '\0');
    // The first text is longer than a header and fails on the signature. The second has only 8
    // bytes and differs in its last, so it is not taken for a header cut short.
    for (const std::string& bytes : {std::string("a.o: a.c\n\tcc -c a.c\n"), std::string("TARVOLOX"), version_zero}) {
        SCOPED_TRACE(bytes);
        captured().clear();
        ::unlink("log");
        write_file("log", bytes);
        BuildLog log;
        log.open("log", false);
        EXPECT_EQ(output(), "tarvo: warning: build log 'log' is damaged; renamed to 'log.bad', starting a new one\n");
        // Each pass finds its own bytes here, so a log.bad from the pass before must give way to
        // the new one.
        EXPECT_EQ(read_file("log.bad"), bytes);
        EXPECT_FALSE(log.find("a.o"));
        // The new log comes into being with its first record, not when the damaged one is moved
        // away.
        EXPECT_FALSE(file_exists("log"));
        finish(log, "a.o", 1);
        log.close();
        EXPECT_EQ(records_of(read_file("log")).size(), 1u);
    }
}

// A host may start a run of its own from its output callback, and that run
// must not find the log's lock held.
TEST_F(BuildLogTest, AWarningReachesTheHostWithTheLockFree) {
    write_file("log", "no log\n");
    // Static because the callback is a plain function pointer and its lambda can capture nothing.
    // It is set again below, since a static keeps its value if the test is repeated in one
    // process.
    static bool lock_was_free;
    lock_was_free = false;
    instance->live.output_fn = [](const char* text) {
        captured() += text;
#if defined(_WIN32)
        // Opens only a lock file that exists: if none was made, the handle is invalid and the test
        // fails instead of passing for nothing.
        HANDLE lock = ::CreateFileA("log.lock", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        OVERLAPPED whole{};
        lock_was_free = lock != INVALID_HANDLE_VALUE &&
                        ::LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                                     MAXDWORD, &whole);
        if (lock != INVALID_HANDLE_VALUE) ::CloseHandle(lock);
#else
        int fd = ::open("log.lock", O_RDWR | O_CLOEXEC);
        struct flock whole{};
        // A zero length, left by the braces above, means up to the end of the file however far
        // that is, so the whole file is asked for.
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        // A lock of the open file description, which conflicts with another open in the same
        // process. A plain F_SETLK lock belongs to the process and would be granted even while
        // this run held its own. The call does not wait, so a held lock shows as a failure and not
        // as a hang.
        lock_was_free = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
        if (fd >= 0) ::close(fd);
#endif
    };
    BuildLog log;
    log.open("log", false);
    EXPECT_NE(output(), "");
    EXPECT_TRUE(lock_was_free);
}

TEST_F(BuildLogTest, ALogOfANewerVersionIsNeitherReadNorWritten) {
    {
        BuildLog log;
        log.open("log", false);
        finish(log, "a.o", 1);
        log.close();
    }
    std::string newer = read_file("log");
    // The version is little-endian at offset 8, so changing its lowest byte is enough to make it
    // one higher.
    newer[8] = static_cast<char>(LOG_VERSION + 1);
    write_file("log", newer);
    ::unlink("log.lock");
    for (bool read_only : {false, true}) {
        captured().clear();
        BuildLog log;
        log.open("log", read_only);
        EXPECT_EQ(output(), "tarvo: warning: build log 'log' was written by a newer version; not used\n");
        EXPECT_FALSE(log.in_use());
        EXPECT_FALSE(log.find("a.o"));
        // Both writes must be dropped without a word: the output compared below is still the one
        // warning from open.
        finish(log, "b.o", 2);
        log.begin("c.o", file_at(3));
        log.close();
        EXPECT_EQ(read_file("log"), newer);
        EXPECT_FALSE(file_exists("log.lock"));
        EXPECT_EQ(output(), "tarvo: warning: build log 'log' was written by a newer version; not used\n");
    }
}

// Running as root, no permission keeps a write out: a log whose folder is
// a plain file cannot be made, whoever runs.
TEST_F(BuildLogTest, ALogThatCannotBeMadeWarnsOnceAndIsLeftAlone) {
    write_file("plain", "");
    BuildLog log;
    log.open("plain/log", false);
    // Opening says nothing, since a missing log is no fault by itself; the warning waits for the
    // first record that cannot be written.
    EXPECT_EQ(output(), "");
    finish(log, "a.o", 1);
    log.begin("b.o", file_at(2));
    finish(log, "b.o", 2);
    log.close();
    // Windows finds no such path where POSIX finds a file that is no directory.
#if defined(_WIN32)
    EXPECT_EQ(output(), "tarvo: warning: can't write build log 'plain/log': no such file or directory; going on without it\n");
#else
    EXPECT_EQ(output(), "tarvo: warning: can't write build log 'plain/log': not a directory; going on without it\n");
#endif
}

// A limit on the size of a process's files, and fork, are POSIX's alone.
#if !defined(_WIN32)
// A full disk, as a limit on the size of the files a process writes: the
// record that does not fit leaves no part of itself, the run warns once
// and writes nothing more. In a child process, since the limit holds for
// every thread of its process.
TEST_F(BuildLogTest, AFullDiskWarnsOnceAndLeavesNoPartOfARecord) {
    {
        BuildLog log;
        log.open("log", false);
        finish(log, "a.o", 1);
        log.close();
    }
    std::string before = read_file("log");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Lowers the soft limit alone. The hard one stays, so the old limit can be set again
        // before the child writes its output.
        rlimit full = limit;
        // Room for 40 bytes where the shortest record takes 88: a write may put down its first
        // part before it fails, and that part must be gone in the end. SIGXFSZ is ignored above
        // because it would otherwise kill the child instead of letting the write fail.
        full.rlim_cur = before.size() + 40;
        ::setrlimit(RLIMIT_FSIZE, &full);
        BuildLog log;
        log.open("log", false);
        finish(log, "b.o", 2);
        finish(log, "c.o", 3);
        log.close();
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // What the child captured lives in its own memory, so it reaches the parent through a
        // file. The child then leaves by _exit, which runs neither destructors nor exit handlers
        // of the test program it was forked from.
        write_file("child-output", output());
        ::_exit(0);
    }
    int status;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file("child-output"),
              "tarvo: warning: can't write build log 'log': file too large; going on without it\n");
    EXPECT_EQ(read_file("log"), before);
}
#endif

struct CompactionCase {
    std::size_t live;
    std::size_t replaced;  // after the run's own record
    bool compacted;
};

TEST_F(BuildLogTest, ALogIsCompactedOnceReplacedRecordsPassThreeTimesTheLiveAndAThousand) {
    // Pairs on either side of each bound. With 1 live record the thousand decides, as three times
    // 1 is far less; with 400 live it is three times the live, 1200.
    for (const CompactionCase& c : {CompactionCase{1, 1000, false}, CompactionCase{1, 1001, true},
                                    CompactionCase{400, 1200, false}, CompactionCase{400, 1201, true}}) {
        SCOPED_TRACE(testing::Message() << c.live << " live, " << c.replaced << " replaced");
        // The run's own record replaces one more.
        std::size_t earlier = c.live + c.replaced - 1;
        // For 1 live and 1001 replaced, 1001 earlier records are written; the run's own makes
        // 1002, of which one is live.
        write_file("log", log_of(earlier, c.live));
        {
            BuildLog log;
            log.open("log", false);
            // Higher than any signature log_of gives here, so it cannot equal the stored ending
            // and be skipped.
            finish(log, "t0", 1u << 30);
            log.close();
        }
        std::size_t rest;
        EXPECT_EQ(records_of(read_file("log"), &rest).size(), c.compacted ? c.live : c.live + c.replaced);
        EXPECT_EQ(rest, 0u);
        BuildLog log;
        log.open("log", true);
        EXPECT_EQ(log.find("t0").signature(), 1u << 30);
        for (std::size_t t = 1; t < c.live; ++t) {
            LogRecord r = log.find("t" + std::to_string(t));
            ASSERT_TRUE(r);
            // The last k below earlier with k % live equal to t. For 400 live and 1201 replaced,
            // earlier is 1600, and t1 gets 1 + 1598 / 400 * 400 = 1201, the division rounding
            // down.
            EXPECT_EQ(r.signature(), t + (earlier - 1 - t) / c.live * c.live);
        }
    }
    EXPECT_FALSE(file_exists("log.tmp"));
    EXPECT_EQ(output(), "");
}

// Another writer killed in the middle of its record, after this run read
// the log: the part it left is cut before this run's next record, which
// would be lost behind it.
TEST_F(BuildLogTest, APartOfARecordLeftSinceTheRunReadTheLogIsCutBeforeItsNextRecord) {
    {
        BuildLog log;
        log.open("log", false);
        finish(log, "a", 1);
        log.close();
    }
    BuildLog log;
    log.open("log", false);
    LogEnding ending;
    EncodedRecord r = encode_ended("b", ending);
    // Added behind the open log's back: half of b's record of 88 bytes, too short to pass
    // check_log_record.
    write_file("log", read_file("log") + std::string(r.bytes, r.size / 2));
    free_block(r.bytes);
    finish(log, "c", 3);
    log.close();
    std::size_t rest;
    // The records of a and c. Had c been appended behind the half record, the scan would stop
    // after a and report a rest.
    EXPECT_EQ(records_of(read_file("log"), &rest).size(), 2u);
    EXPECT_EQ(rest, 0u);
}

// Two runs on one thread, as a run nested in another's command: the outer
// one's next record goes to the file that the inner one's compaction put in
// place, not to the old one it still holds open.
TEST_F(BuildLogTest, ARecordAfterAnotherRunCompactedTheLogLandsInTheNewFile) {
    // One live record and 1001 replaced ones, so the log is already past the bounds and the inner
    // run's record sets off the compaction.
    write_file("log", log_of(1002, 1));
    BuildLog outer;
    outer.open("log", false);
    finish(outer, "b", 1);
    {
        BuildLog inner;
        inner.open("log", false);
        finish(inner, "t0", 5000);
        inner.close();
    }
    // What is left is t0 and b: the inner run must also have kept the record that the outer one
    // added after the log was made.
    EXPECT_EQ(records_of(read_file("log")).size(), 2u);
    finish(outer, "c", 2);
    outer.close();
    BuildLog log;
    log.open("log", true);
    EXPECT_EQ(log.find("t0").signature(), 5000u);
    EXPECT_TRUE(log.find("b"));
    // Found only if the outer run noticed that the name now leads to another file; a record in the
    // old one would be lost.
    EXPECT_TRUE(log.find("c"));
}

// The writers start together. Not std::barrier: where the C++ library has
// no futex (mingw-w64's), its wait can miss the last arrival for ever.
class StartGate {
public:
    // Good for one use, by exactly count threads: the number only goes down, so with fewer
    // arrivals the waiting ones are never let go.
    explicit StartGate(int count) : waiting_(count) {}
    void arrive_and_wait() {
        std::unique_lock<std::mutex> hold(lock_);
        if (--waiting_ == 0) opened_.notify_all();
        // The predicate lets the last to arrive pass without waiting for its own notification, and
        // sends a thread that woke for no reason back to sleep.
        opened_.wait(hold, [this] { return waiting_ == 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable opened_;
    int waiting_;
};

TEST_F(BuildLogTest, RunsOnTwoThreadsAppendToANewLogAtOnce) {
    constexpr int WRITERS = 2;
    StartGate start(WRITERS);
    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; ++w) {
        threads.emplace_back([w, &start] {
            // Made before the gate, so the threads leave it with nothing but the appending still
            // to do. The instance is set up on the thread that uses it.
            OwnRun run;
            start.arrive_and_wait();
            append_as_writer(w);
        });
    }
    // Joined before the file is checked, and before start, which the threads hold by reference,
    // goes away.
    for (std::thread& t : threads) t.join();
    expect_every_writer_intact(WRITERS);
}

// fork is POSIX's alone; the lock's exclusion of two opens is the same
// within a process (the test above).
#if !defined(_WIN32)
TEST_F(BuildLogTest, TwoProcessesAppendToANewLogAtOnce) {
    constexpr int WRITERS = 2;
    // The start gate between processes: each child blocks until it has read one byte, and the
    // parent writes them after the last fork.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < WRITERS; ++w) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char byte;
            ::close(go[1]);
            // The child has closed its own writing end; if the parent closes its end without
            // writing, the read gives 0 at the end of the pipe and the child gives up.
            if (::read(go[0], &byte, 1) != 1) ::_exit(1);
            append_as_writer(w);
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(go[0]);
    // One byte for each child in a single write, so the text must have at least WRITERS
    // characters.
    ASSERT_EQ(::write(go[1], "gogo", WRITERS), WRITERS);
    ::close(go[1]);
    for (pid_t child : children) {
        int status;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    expect_every_writer_intact(WRITERS);
}
#endif

}  // namespace
