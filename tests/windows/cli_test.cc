// tarvo.exe as a user of cmd.exe runs it: a build of cmd.exe built-ins and a
// program found through PATH and PATHEXT, its exit status, and Ctrl-Break
// through its console control handler.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A started tarvo.exe whose standard output and error come through one pipe.
class Command {
public:
    Command(const std::string& arguments, DWORD flags = 0) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE write = nullptr;
        ::CreatePipe(&read_, &write, &inheritable, 0);
        ::SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        start.hStdOutput = start.hStdError = write;
        std::string line = "\"" + fs::path(TARVO_CLI).string() + "\" " + arguments;
        started_ = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &start,
                                    &process_);
        ::CloseHandle(write);
    }
    ~Command() {
        if (started_) {
            ::CloseHandle(process_.hThread);
            ::CloseHandle(process_.hProcess);
        }
        ::CloseHandle(read_);
    }
    bool started() const { return started_; }
    // Ends it and what it started, for a test that cannot go on.
    void terminate() {
        ::TerminateProcess(process_.hProcess, 1);
        std::string ignored;
        finish(&ignored);
    }
    DWORD id() const { return process_.dwProcessId; }
    // Everything it wrote, and its exit status.
    DWORD finish(std::string* output) {
        char buffer[4096];
        DWORD count = 0;
        while (::ReadFile(read_, buffer, sizeof buffer, &count, nullptr) && count > 0) output->append(buffer, count);
        ::WaitForSingleObject(process_.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

private:
    HANDLE read_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() / ("tarvo cli " + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(directory_);
        fs::create_directories(directory_ / "bin");
        fs::copy_file(TARVO_TEST_PROGRAM, directory_ / "bin" / "tool.exe");
        saved_path_.resize(32768);
        saved_path_.resize(::GetEnvironmentVariableA("PATH", saved_path_.data(), 32768));
        ::SetEnvironmentVariableA("PATH", ((directory_ / "bin").string() + ";" + saved_path_).c_str());
        fs::current_path(directory_);
    }
    void TearDown() override {
        ::SetEnvironmentVariableA("PATH", saved_path_.c_str());
        fs::current_path(fs::temp_directory_path());
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    fs::path directory_;
    std::string saved_path_;
};

TEST_F(Cli, BuildsWithCmdBuiltInsAndAProgramFoundThroughPath) {
    write_file("in.txt", "hello\r\n");
    write_file("makefile",
               "all: sub\\out.txt\n"
               "sub\\out.txt: in.txt\n\t-md sub\n\tcopy in.txt sub\\out.txt\n\ttype sub\\out.txt\n\ttool out made\n");
    for (const char* jobs : {"", "-j 4"}) {
        SCOPED_TRACE(jobs);
        std::error_code ignored;
        fs::remove_all("sub", ignored);
        Command tarvo(jobs);
        ASSERT_TRUE(tarvo.started());
        std::string output;
        EXPECT_EQ(tarvo.finish(&output), 0u) << output;
        EXPECT_NE(output.find("hello\r\n"), std::string::npos) << output;
        EXPECT_NE(output.find("made"), std::string::npos) << output;
        EXPECT_TRUE(fs::exists("sub/out.txt"));
    }
    write_file("makefile", "all:\n\ttool exit 3\n");
    Command failing("");
    std::string output;
    EXPECT_EQ(failing.finish(&output), 3u) << output;
}

// Ctrl-Break reaches tarvo.exe's handler: its program is stopped, the
// target it cut off is deleted, and tarvo ends as a program stopped by
// Ctrl-C does. tarvo gets a console of its own, which the test joins to
// send the event through (real Windows; wine's headless console delivers
// none, and the test says so).
TEST_F(Cli, CtrlBreakStopsTheBuildAndEndsWithTheStatusOfAnInterrupt) {
    write_file("makefile", "all: cut\ncut:\n\ttype nul > cut\n\ttool sleep 20000\n");
    Command tarvo("", CREATE_NEW_PROCESS_GROUP | CREATE_NEW_CONSOLE);
    ASSERT_TRUE(tarvo.started());
    for (int i = 0; i < 500 && !fs::exists("cut"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    ::FreeConsole();
    ASSERT_TRUE(::AttachConsole(tarvo.id())) << ::GetLastError();
    ::SetConsoleCtrlHandler(nullptr, TRUE);  // the event is not this test's to end on
    HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    ::SetStdHandle(STD_INPUT_HANDLE, input);
    if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, tarvo.id())) {
        // wine's headless console takes the join but delivers no event.
        tarvo.terminate();
        GTEST_SKIP() << "the console delivers no control event here (error " << ::GetLastError() << ")";
    }
    std::string output;
    EXPECT_EQ(tarvo.finish(&output), 0xC000013Au) << output;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(output.find("tarvo: interrupted"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists("cut")) << output;
}

}  // namespace
