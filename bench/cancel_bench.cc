// How fast a build stops when it is asked to: tarvo -j 8 with eight 30 s
// programs after SIGINT (the programs asked with SIGTERM first); the same
// programs when they ignore SIGTERM, after the grace and after a second
// SIGINT; and a host's request from another thread during one 30 s program,
// serial and with 4 jobs. Each figure is the time from the (last) signal or
// request to the end of the build, with no program of it left; min and
// median of the rounds.
//
// usage: bench_cancel_bench [ROUNDS] [TARVO]   (default 5, the tarvo beside
// this program's folder)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tarvo/tarvo.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

// Waits until every name exists; false after 20 s.
bool wait_for(const std::vector<std::string>& names) {
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
        if (std::all_of(names.begin(), names.end(), [](const std::string& n) { return fs::exists(n); })) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool programs_left(const std::string& marker) {
    std::string pattern = "[" + marker.substr(0, 1) + "]" + marker.substr(1);
    return std::system(("pgrep -f '" + pattern + "' >/dev/null").c_str()) == 0;
}

std::vector<std::string> names(int count, const char* suffix) {
    std::vector<std::string> all;
    for (int i = 0; i < count; ++i) all.push_back("t" + std::to_string(i) + suffix);
    return all;
}

// Eight targets, each running one program that sleeps 30 s; stubborn ones
// ignore SIGTERM. A program that is asked with SIGTERM leaves a .term file.
void write_makefile(const std::string& marker, bool stubborn) {
    std::string text = "all:";
    for (const std::string& t : names(8, "")) text += " " + t;
    text += "\n";
    std::string trap = stubborn ? "trap '' TERM" : "trap 'touch $@.term; exit 1' TERM";
    for (const std::string& t : names(8, ""))
        text += t + ":\n\t@sh -c \"" + trap + "; touch $@.up; " + marker + " & wait; wait\"\n";
    write("makefile", text);
}

void clean() {
    for (const auto& entry : fs::directory_iterator(".")) fs::remove(entry.path());
}

struct Figure {
    double seconds = -1;
    bool clean = false;  // no program left, and the SIGTERM was seen where asked
};

// tarvo -j 8; signals at once after every program is up, the second (if
// any) after a pause. The time counts from the last signal.
Figure tarvo_signals(const std::string& tarvo, bool stubborn, int signals) {
    std::string marker = "sleep 30." + std::to_string(::getpid());
    clean();
    write_makefile(marker, stubborn);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(tarvo.c_str(), tarvo.c_str(), "-j", "8", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Figure figure;
    if (!wait_for(names(8, ".up"))) return figure;
    ::kill(pid, SIGINT);
    if (signals == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(pid, SIGINT);
    }
    auto start = Clock::now();
    int status;
    ::waitpid(pid, &status, 0);
    figure.seconds = seconds_since(start);
    figure.clean = !programs_left(marker);
    if (!stubborn)
        for (const std::string& t : names(8, ".term"))
            if (!fs::exists(t)) figure.clean = false;
    return figure;
}

// In this process: one 30 s program, a request from another thread.
Figure host_request(int jobs) {
    std::string marker = "sleep 30." + std::to_string(::getpid());
    clean();
    write("makefile", "all:\n\t@sh -c \"touch up; exec " + marker + "\"\n");
    TarvoCancel* cancel = tarvo_cancel_new();
    HostCallbacks callbacks{};
    callbacks.version = HOST_RECORD_VERSION;
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
    options.jobs = jobs;
    options.cancel = cancel;
    Clock::time_point requested{};
    std::thread requester([&] {
        if (wait_for({"up"})) {
            requested = Clock::now();
            tarvo_cancel_request(cancel);
        }
    });
    char name[] = "tarvo";
    char* argv[] = {name, nullptr};
    tarvo_run(1, argv, &callbacks, &options);
    auto ended = Clock::now();
    requester.join();
    tarvo_cancel_free(cancel);
    Figure figure;
    figure.seconds = std::chrono::duration<double>(ended - requested).count();
    figure.clean = !programs_left(marker);
    return figure;
}

template <class Measure>
void report(const char* title, int rounds, Measure measure) {
    std::vector<double> seconds;
    bool all_clean = true;
    for (int i = 0; i < rounds; ++i) {
        Figure f = measure();
        if (f.seconds < 0) {
            std::printf("%-58s  could not be measured\n", title);
            return;
        }
        seconds.push_back(f.seconds);
        all_clean = all_clean && f.clean;
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%-58s  min %8.1f ms  median %8.1f ms%s\n", title, 1000 * seconds.front(),
                1000 * seconds[seconds.size() / 2],
                all_clean ? "" : "  (programs left or not asked with SIGTERM)");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::string tarvo = argc > 2 ? fs::absolute(argv[2]).string()
                                 : (fs::canonical("/proc/self/exe").parent_path().parent_path() / "tarvo").string();
    fs::path work = fs::temp_directory_path() / ("tarvo-cancel-bench." + std::to_string(::getpid()));
    fs::create_directories(work);
    fs::current_path(work);
    report("tarvo -j 8, eight 30 s programs: SIGINT", rounds, [&] { return tarvo_signals(tarvo, false, 1); });
    report("the same, SIGTERM ignored: SIGINT (the grace)", rounds, [&] { return tarvo_signals(tarvo, true, 1); });
    report("the same, SIGTERM ignored: a second SIGINT", rounds, [&] { return tarvo_signals(tarvo, true, 2); });
    report("tarvo_run, one 30 s program: a request from a thread", rounds, [] { return host_request(1); });
    report("tarvo_run -j 4, one 30 s program: a request from a thread", rounds, [] { return host_request(4); });
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    return 0;
}
