// tarvo.dll as a Windows IDE uses it: loaded with LoadLibraryW, its functions
// taken by ordinal, builds run through them, then unloaded. This program
// links nothing of the library; it only knows the public header's records.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tarvo/tarvo.h"

namespace {

namespace fs = std::filesystem;

// The export table an IDE is written against: names at their ordinals.
const char* const EXPORTS[] = {
    "TARVO_VERSION", "TARVO_ENTRY", "WEP", "VANTORI_VERSION", "SWITCHPROGRESS", "SWITCHACTIVITY",
    "SWITCHOUTPUT", "SWITCHMESSAGE", "SWITCHTARGET", "SWITCHFILE", "WINEXECENABLEWINDOW", "_ADDTERMDATA",
    "_REMOVETERMDATA", "WINEXECANDWAITCALLBACK", "tarvo_version", "tarvo_cancel_new", "tarvo_cancel_request",
    "tarvo_cancel_free", "tarvo_run_options_init", "tarvo_run_options_size", "tarvo_run",
    "tarvo_recorded_dependencies", "tarvo_recording_targets", "tarvo_run_directory"};
// An export's ordinal is its index in EXPORTS plus one, so tarvo_run at index 20 is ordinal 21.
// The literal ordinals used further down depend on this order, and a new export belongs at the
// end.
constexpr int EXPORT_COUNT = sizeof EXPORTS / sizeof EXPORTS[0];

using EntryFunction = int (*)(int, char**, const HostCallbacks*);
using RunFunction = int (*)(int, char**, const HostCallbacks*, const TarvoRunOptions*);
using VersionFunction = uint16_t (*)();

// MAKEINTRESOURCEA packs the number into the low word of a pointer, which GetProcAddress takes as
// an ordinal instead of a name. The result is null when nothing is exported there.
FARPROC by_ordinal(HMODULE module, int ordinal) {
    return ::GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
}

// The export at the ordinal as the function it is.
template <typename Function>
Function function_at(HMODULE module, int ordinal) {
    // The step through void* keeps compilers from warning about a cast between unlike function
    // types. Nothing checks that Function matches the export, so the caller must name the right
    // signature for the ordinal.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(by_ordinal(module, ordinal)));
}

// The threads of this process now.
int thread_count() {
    // A thread snapshot covers the whole system whatever process id is passed, which is why the
    // loop below compares each entry's owner.
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    // Thread32First fails unless dwSize holds the structure's size.
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
    ::CloseHandle(snapshot);
    return count;
}

// What the host's callbacks received.
thread_local std::string output;
// Being thread_local, these collect only what is called back on the thread that reads them. A
// callback made on another thread would fill that thread's own copy, and the test would not see
// it.
thread_local std::vector<std::string> messages;

void take_output(const char* text) { output += text; }
// The text is copied into a string, so the message outlives the record it came in.
void take_message(const MessageRecord* record) { messages.emplace_back(record->text); }

// Callbacks not named here stay null from the value initialisation.
HostCallbacks callbacks() {
    HostCallbacks record{};
    record.version = HOST_RECORD_VERSION;
    record.output_fn = take_output;
    record.message_fn = take_message;
    return record;
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The names of the DLLs a loaded module imports from, and for one of them
// the ordinals it imports by (0 for an import by name).
struct Imports {
    std::set<std::string> modules;
    std::set<unsigned> ordinals_of_quernex;
};

// Reads the import table out of the mapped image: a module handle is the address the image is
// loaded at, so each relative address in the headers is added to base. The headers are read as
// 64-bit ones, so the module must be a 64-bit image.
Imports imports_of(HMODULE module) {
    Imports found;
    auto* base = reinterpret_cast<const unsigned char*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    // The descriptor table has no count; an entry without a name ends it.
    for (; entry->Name != 0; ++entry) {
        std::string name = reinterpret_cast<const char*>(base + entry->Name);
        // DLL names are compared without regard to case on Windows, so they are lowered before the
        // comparison below. The cast to unsigned char matters because tolower is undefined for
        // negative values.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        found.modules.insert(name);
        if (name != "quernex.dll") continue;
        // OriginalFirstThunk still holds the ordinals and names after loading, while the loader
        // overwrites the FirstThunk table with the resolved addresses.
        auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + entry->OriginalFirstThunk);
        for (; thunk->u1.Ordinal != 0; ++thunk)
            found.ordinals_of_quernex.insert(IMAGE_SNAP_BY_ORDINAL64(thunk->u1.Ordinal)
                                                 ? static_cast<unsigned>(IMAGE_ORDINAL64(thunk->u1.Ordinal))
                                                 : 0u);
    }
    return found;
}

// A DLL counts as a system one when a file of that name exists in the system directory. The length
// returned by GetSystemDirectoryW leaves out the terminating null, as the wstring needs.
bool is_system_dll(const std::string& name) {
    wchar_t directory[MAX_PATH];
    UINT length = ::GetSystemDirectoryW(directory, MAX_PATH);
    return fs::exists(fs::path(std::wstring(directory, length)) / name);
}

class IdeHost : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the load, so that the unload test has a baseline free of any thread the
        // library starts.
        threads_before_ = thread_count();
        module_ = ::LoadLibraryW(fs::path(TARVO_DLL).wstring().c_str());
        ASSERT_NE(module_, nullptr) << ::GetLastError();
        directory_ = fs::temp_directory_path() / ("tarvo ide " + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(directory_);
        fs::create_directories(directory_ / "bin");
        // The build's tool, found through PATH and PATHEXT by the name "tool".
        fs::copy_file(TARVO_TEST_PROGRAM, directory_ / "bin" / "tool.exe");
        // The buffer is made large enough for the longest environment value, then cut to the
        // length actually read. TearDown puts this value back.
        saved_path_.resize(32768);
        saved_path_.resize(::GetEnvironmentVariableA("PATH", saved_path_.data(), 32768));
        std::string path = (directory_ / "bin").string() + ";" + saved_path_;
        ::SetEnvironmentVariableA("PATH", path.c_str());
        // The tests name their files relative to this directory, and the change holds for the
        // whole process.
        fs::current_path(directory_);
        output.clear();
        messages.clear();
    }
    void TearDown() override {
        ::SetEnvironmentVariableA("PATH", saved_path_.c_str());
        // Windows does not remove a directory that is a process's current one, so the process
        // leaves it first.
        fs::current_path(fs::temp_directory_path());
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
        // Null here when the load failed or when a test has already unloaded the library, which
        // must not be freed twice.
        if (module_) {
            EXPECT_TRUE(::FreeLibrary(module_));
        }
    }

    // Words are taken by value because argv points into them as writable text for the length of
    // the call. The closing null is not counted: run({"make"}) passes a count of 1. Without
    // options the call goes through ordinal 2, with them through ordinal 21.
    int run(std::vector<std::string> words, const TarvoRunOptions* options = nullptr) {
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        HostCallbacks record = callbacks();
        auto tarvo_run = function_at<RunFunction>(module_, 21);
        auto entry = function_at<EntryFunction>(module_, 2);
        int count = static_cast<int>(words.size());
        return options ? tarvo_run(count, argv.data(), &record, options) : entry(count, argv.data(), &record);
    }

    HMODULE module_ = nullptr;
    int threads_before_ = 0;
    fs::path directory_;
    std::string saved_path_;
};

TEST_F(IdeHost, EveryExportStandsAtItsOrdinal) {
    for (int ordinal = 1; ordinal <= EXPORT_COUNT; ++ordinal) {
        SCOPED_TRACE(EXPORTS[ordinal - 1]);
        FARPROC found = by_ordinal(module_, ordinal);
        EXPECT_NE(found, nullptr);
        // Looking the export up by name must give the same address, which catches two entries that
        // have changed places.
        EXPECT_EQ(found, ::GetProcAddress(module_, EXPORTS[ordinal - 1]));
    }
    // Nothing may follow the last listed name, so an export added to the library must be added to
    // EXPORTS too.
    EXPECT_EQ(by_ordinal(module_, EXPORT_COUNT + 1), nullptr);
    EXPECT_EQ(function_at<VersionFunction>(module_, 1)(), 0);
    EXPECT_EQ(function_at<VersionFunction>(module_, 4)(), 3);
    EXPECT_STREQ(function_at<const char* (*)()>(module_, 15)(), TARVO_PRODUCT_VERSION);
}

TEST_F(IdeHost, TheLibrariesNeedOnlySystemDllsAndImportTheToolLibraryByOrdinal) {
    Imports tarvo = imports_of(module_);
    // An import by name would add 0 to the set and fail this comparison.
    EXPECT_EQ(tarvo.ordinals_of_quernex, (std::set<unsigned>{1, 2, 4}));
    for (const std::string& name : tarvo.modules)
        EXPECT_TRUE(name == "quernex.dll" || is_system_dll(name)) << name;
    // The handle comes from the copy already loaded as a dependency of module_; GetModuleHandleW
    // takes no reference, so it is not freed here.
    HMODULE quernex = ::GetModuleHandleW(L"quernex.dll");
    ASSERT_NE(quernex, nullptr);
    for (const std::string& name : imports_of(quernex).modules) EXPECT_TRUE(is_system_dll(name)) << name;
    // The operations the library imports have no name there, as in the host's.
    EXPECT_EQ(::GetProcAddress(quernex, "quernex_find_tool"), nullptr);
    EXPECT_NE(::GetProcAddress(quernex, MAKEINTRESOURCEA(2)), nullptr);
}

// A serial build and one of four jobs: a cmd.exe built-in and the tool found
// through PATH and PATHEXT, their output, and a failing line's message.
TEST_F(IdeHost, BuildsSeriallyAndInJobsThroughTheOrdinals) {
    write_file("in.txt", "input\r\n");
    write_file("makefile",
               "all: out.txt a.txt b.txt c.txt d.txt\n"
               "out.txt: in.txt\n\tcopy in.txt out.txt\n\ttool out made\n"
               "a.txt b.txt c.txt d.txt:\n\ttool sleep 200 out $@\n\ttype in.txt > $@\n");
    EXPECT_EQ(run({"make"}), 0) << output;
    EXPECT_NE(output.find("made"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists("out.txt") && fs::exists("d.txt"));
    // With the targets gone, the run with jobs has to make them all again.
    for (const char* name : {"out.txt", "a.txt", "b.txt", "c.txt", "d.txt"}) fs::remove(name);
    // Cleared so that the first run's output cannot satisfy the checks on the second.
    output.clear();
    TarvoRunOptions options{};
    function_at<void (*)(TarvoRunOptions*)>(module_, 19)(&options);
    options.jobs = 4;
    EXPECT_EQ(run({"make"}, &options), 0) << output;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) EXPECT_NE(output.find(name), std::string::npos);

    write_file("makefile", "all:\n\ttool exit 3\n");
    output.clear();
    EXPECT_EQ(run({"make"}), 3);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("tool"), std::string::npos) << messages.back();
}

// A cancel from another thread ends a build of four programs at once, and the
// target they cut off is deleted.
TEST_F(IdeHost, ACancelEndsTheProgramsAndDeletesWhatTheyCutOff) {
    // Each target's first line creates its file and the second keeps its program running, so the
    // file marks a job that is under way but not done.
    write_file("makefile", "all: a b c d\na b c d:\n\ttype nul > $@\n\ttool sleep 20000\n");
    auto cancel_new = function_at<TarvoCancel* (*)()>(module_, 16);
    auto cancel_request = function_at<void (*)(TarvoCancel*)>(module_, 17);
    auto cancel_free = function_at<void (*)(TarvoCancel*)>(module_, 18);
    TarvoCancel* cancel = cancel_new();
    ASSERT_NE(cancel, nullptr);
    TarvoRunOptions options{};
    function_at<void (*)(TarvoRunOptions*)>(module_, 19)(&options);
    options.jobs = 4;
    options.cancel = cancel;
    // Waits up to 500 times 20 ms, or 10 seconds, for the last target's file, then 300 ms more for
    // the programs to start. The request is sent even if the file never appears.
    std::thread canceller([&] {
        for (int i = 0; i < 500 && !fs::exists("d"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel_request(cancel);
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"make"}, &options), 1) << output;
    // The thread uses the cancel object and refers to locals of this test, so it is joined before
    // the object is freed.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    for (const char* name : {"a", "b", "c", "d"}) EXPECT_FALSE(fs::exists(name)) << name << "\n" << output;
    cancel_free(cancel);
}

// Once the last run has returned and the library is unloaded, the process
// has the threads it had before the load.
TEST_F(IdeHost, UnloadingLeavesTheThreadsAsTheyWere) {
    write_file("makefile", "all:\n\ttool out x\n");
    EXPECT_EQ(run({"make"}), 0);
    EXPECT_TRUE(::FreeLibrary(module_));
    // Tells TearDown that the library is already released.
    module_ = nullptr;
    int now = thread_count();
    // Threads may still be ending when FreeLibrary returns, so the count is polled for up to 200
    // times 25 ms, or 5 seconds, before it is compared.
    for (int i = 0; i < 200 && now > threads_before_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        now = thread_count();
    }
    EXPECT_EQ(now, threads_before_);
}

}  // namespace
