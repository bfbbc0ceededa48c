// The library's entry points as a host sees them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "host/instance.h"
#include "platform/message_box.h"
#include "support/temp_dir.h"
#include "support/test_host.h"
#include "tarvo/legacy.h"
#include "tarvo/quernex.h"

using namespace tarvo_test;

namespace {

// The count and the registered hook both outlive a single test. Each test that uses them sets the
// count to 0 first and takes the hook out again afterwards.
int end_hook_calls = 0;
void count_end(void*) { ++end_hook_calls; }

}  // namespace

TEST(Entry, VersionWordsAndWep) {
    EXPECT_EQ(TARVO_VERSION(), 0);
    EXPECT_EQ(VANTORI_VERSION(), 3);
    EXPECT_EQ(WEP(7), 1);
}

TEST(Entry, PackageVersionIsTheProjectsOwn) {
    // This is the package's version string, separate from the numeric version words above.
    EXPECT_STREQ(tarvo_version(), TARVO_PRODUCT_VERSION);
}

// A host compiled against an older, shorter record leaves the later fields
// out: the library must read them as 0 even when the memory past the host's
// size holds anything.
TEST(RunOptions, FieldsPastTheHostsSizeAreTakenAsDefaults) {
    struct {
        TarvoRunOptions options;
        char guard[64];
    } padded;
    std::memset(&padded, 0x5A, sizeof padded);
    // The record ends just before jobs, so jobs and everything after it still hold 0x5A bytes.
    // Read as a 32-bit number that would be 1515870810, far above the limit of 4096 jobs.
    padded.options.size = offsetof(TarvoRunOptions, jobs);
    TestHost host;
    host.run_options = &padded.options;
    EXPECT_EQ(host.run({"-x"}), 1);
    EXPECT_EQ(host.messages.size(), 1u);

    TarvoRunOptions init = TARVO_RUN_OPTIONS_INIT;
    TarvoRunOptions filled;
    // Filling with 0x5A first makes any byte the initialiser leaves unset show up in the
    // comparison.
    std::memset(&filled, 0x5A, sizeof filled);
    tarvo_run_options_init(&filled);
    EXPECT_EQ(std::memcmp(&init, &filled, sizeof init), 0);
    EXPECT_EQ(filled.size, sizeof filled);
}

// A host built against a newer header hands in a longer record: the run
// takes it while the fields this library does not know are 0, and refuses
// it, through the diagnostics, as soon as one of them is set.
TEST(RunOptions, ALongerRecordIsTakenOnlyWithZerosPastTheKnownFields) {
    constexpr std::size_t KNOWN = sizeof(TarvoRunOptions);
    EXPECT_EQ(tarvo_run_options_size(), KNOWN);
    struct Case {
        std::size_t nonzero;  // the byte set to 1; past the record: none in it
        bool refused;
    };
    // The record is KNOWN + 16 bytes long. The bytes at KNOWN and KNOWN + 15 are the first and
    // last it holds beyond the known fields; the one at KNOWN + 16 lies just outside and must be
    // ignored.
    for (const Case& c : {Case{KNOWN + 16, false}, Case{KNOWN, true}, Case{KNOWN + 15, true}}) {
        SCOPED_TRACE(c.nonzero);
        TempDir dir;
        write_file("makefile", "all:\n\t@touch made\n");
        struct {
            TarvoRunOptions options;
            unsigned char later[64];
        } newer;
        std::memset(&newer, 0, sizeof newer);
        newer.options.size = KNOWN + 16;
        newer.options.diagnostic_output_fn = record_diagnostic_output;
        // Judged only once the record is taken.
        newer.options.jobs = -5;
        // options comes first and later needs no alignment, so offset KNOWN is later[0], and all
        // three offsets stay inside the struct.
        reinterpret_cast<unsigned char*>(&newer)[c.nonzero] = 1;
        TestHost host;
        host.run_options = &newer.options;
        // Both outcomes return 1 here because of the bad job count. The message tells them apart:
        // the size complaint when the record is refused, the job count complaint once it has been
        // taken.
        EXPECT_EQ(host.run({}), 1);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].kind, MESSAGE_ERROR);
        std::string text = c.refused ? "the run options hold " + std::to_string(KNOWN + 16) +
                                           " bytes, this library knows " + std::to_string(KNOWN)
                                     : "the job count must be 0 to 4096 or TARVO_JOBS_ALL_CORES, not -5";
        EXPECT_EQ(host.messages[0].text, text);
        EXPECT_EQ(host.diagnostic_output, "Error: " + text + "\r\n");
        // With a diagnostic function set, the error goes there and not to the ordinary output.
        EXPECT_EQ(host.output, "");
        // With a valid job count only the extra bytes can still stop the run, so made appears
        // exactly when the record is accepted.
        newer.options.jobs = 0;
        EXPECT_EQ(host.run({}), c.refused ? 1 : 0);
        EXPECT_EQ(file_exists("made"), !c.refused);
    }
}

TEST(Entry, WrongRecordVersionIsRefusedWithTheMessageBox) {
    for (uint16_t version : {1, 3}) {
        SCOPED_TRACE(version);
        end_hook_calls = 0;
        quernex_set_end_hook(count_end, nullptr);
        TestHost host;
        host.callbacks.version = version;
        EXPECT_EQ(host.run({"-x"}), 1);
        // The hook is removed before the checks. They expect that a record of the wrong version
        // has no callback called and doesn't count as a run for the end hook either; the message
        // box is the only report.
        quernex_set_end_hook(nullptr, nullptr);
        EXPECT_EQ(host.output, "");
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(host.polls, 0);
        EXPECT_EQ(end_hook_calls, 0);
        EXPECT_EQ(tarvo::testing_last_message_box(),
                  "Version Control: Fatal Error: IDE Using Improper Version of VANTORI\n");
    }
}

TEST(Entry, NullRecordAndBadArgumentVectorsAreRefused) {
    char name[] = "tarvo";
    // argv holds one name and a null, so a count of 2 below claims an argument that isn't there.
    char* argv[] = {name, nullptr};
    EXPECT_EQ(TARVO_ENTRY(1, argv, nullptr), 1);
    TestHost host;
    EXPECT_EQ(TARVO_ENTRY(-1, argv, &host.callbacks), 1);
    EXPECT_EQ(TARVO_ENTRY(2, argv, &host.callbacks), 1);  // argv[1] is null
    // Bad arguments are refused by status alone, even though this host's record could have taken a
    // message.
    EXPECT_TRUE(host.messages.empty());
}

TEST(Entry, UnknownSwitchPrintsUsageAndCommandError) {
    TestHost host;
    EXPECT_EQ(host.run({"-x"}), 1);
    // The output adds a blank line and the "Command error: " prefix, while the message carries
    // only the bare text with its newline.
    EXPECT_EQ(host.output, usage_text_crlf() + "\r\nCommand error: undefined switch '-x'\r\n");
    ASSERT_EQ(host.messages.size(), 1u);
    const RecordedMessage& m = host.messages[0];
    EXPECT_EQ(m.tag, 1);
    EXPECT_EQ(m.text, "undefined switch '-x'\n");
    EXPECT_EQ(m.kind, MESSAGE_ERROR);
    EXPECT_FALSE(m.has_file);
    // The error belongs to no makefile, so there is no file and the line is -1.
    EXPECT_EQ(m.line, -1);
    EXPECT_EQ(m.reserved1, 0xFFFF);
    EXPECT_EQ(m.reserved2, 0);
}

TEST(Entry, EndHookRunsOncePerRun) {
    TempDir dir;
    write_file("makefile", "");
    end_hook_calls = 0;
    quernex_set_end_hook(count_end, nullptr);
    TestHost host;
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.run({"-x"}), 1);
    EXPECT_EQ(host.run({"-f", "missing.mak"}), 1);
    quernex_set_end_hook(nullptr, nullptr);
    // One call for each run, however it ended: a success on an empty makefile, a command error and
    // a makefile that can't be opened.
    EXPECT_EQ(end_hook_calls, 3);
}

namespace {

// The output callback receives only the text, so it has to find its host through this pointer.
TestHost* changing_host = nullptr;
uint16_t versions_seen[2];
void note_versions_and_change_record(const char* text) {
    versions_seen[0] = TARVO_VERSION();
    versions_seen[1] = VANTORI_VERSION();
    // The run copied the record at its start: this changes nothing for it.
    changing_host->callbacks.output_fn = nullptr;
    changing_host->callbacks.message_fn = nullptr;
    // This function replaces the host's own output callback, so it must collect the text itself.
    changing_host->output += text;
}

}  // namespace

TEST(Entry, VersionWordsInsideARunAndTheRecordIsCopiedAtTheStart) {
    for (uint16_t stack_mode : {0, 1}) {
        SCOPED_TRACE(stack_mode);
        TestHost host;
        changing_host = &host;
        host.callbacks.stack_mode = stack_mode;
        host.callbacks.output_fn = note_versions_and_change_record;
        // Neither function returns 99, so the checks below also prove that the callback ran.
        versions_seen[0] = versions_seen[1] = 99;
        EXPECT_EQ(host.run({"-x"}), 1);
        EXPECT_EQ(versions_seen[0], 0);
        EXPECT_EQ(versions_seen[1], 3);
        // The host's fields are null from the first output call on. The full text can arrive only
        // if the run keeps using the copy it took at the start.
        EXPECT_EQ(host.output, usage_text_crlf() + "\r\nCommand error: undefined switch '-x'\r\n");
        EXPECT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.callbacks.stack_mode, stack_mode);  // the host's own record is never written
    }
    // host is gone once its iteration ends, so the pointer must not be left on it.
    changing_host = nullptr;
}

TEST(Entry, TrampolinesOutsideEveryRunCallNobody) {
    TestHost host;
    // A host is active here but no run has started, so each call must return without reaching a
    // callback, and the progress call must answer 0.
    TestHost::Activation active(host);
    MessageRecord m{};
    ActivityRecord a{};
    EXPECT_EQ(SWITCHPROGRESS(-1), 0);
    SWITCHOUTPUT("text");
    SWITCHMESSAGE(&m);
    SWITCHTARGET("target");
    SWITCHFILE("file", 1);
    SWITCHACTIVITY(&a);
    EXPECT_EQ(host.polls, 0);
    EXPECT_EQ(host.output, "");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.targets.empty());
    EXPECT_TRUE(host.files.empty());
    EXPECT_TRUE(host.activities.empty());
}
