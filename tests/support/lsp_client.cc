/*
 * Runs a language server as a child process and exchanges messages with it over two pipes, each
 * message framed by a Content-Length header. What the server writes collects in buffer_ until
 * receive() can cut a whole message off its front. answer() and diagnostics() loop over receive()
 * and put messages they were not asked for into skipped, which diagnostics() searches before it
 * reads more. Their time limit covers the whole loop, not each message.
 */
#include "support/lsp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace tarvo_test {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::string file_uri(const std::string& path) { return "file://" + path; }

LspClient::LspClient(const std::string& dir) : directory(dir) {
    int in[2], out[2];
    // O_CLOEXEC makes the original pipe ends vanish at execl, while the dup2 copies on 0 and 1
    // stay open. Otherwise the server would hold the write end of its own input and never see it
    // end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (chdir(dir.c_str()) != 0) _exit(127);
        // ThreadSanitizer sleeps a second at the exit of a process that has
        // threads left, and how soon the server ends is what some tests check.
        setenv("TSAN_OPTIONS", "atexit_sleep_ms=0", 0);
        execl(TARVO_LSP, TARVO_LSP, static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the child's ends closed here, a read from the server reports end of file once the
    // server is gone.
    close(in[0]);
    close(out[1]);
    to_server_ = in[1];
    from_server_ = out[0];
}

LspClient::~LspClient() {
    // The end of its input is the server's cue to stop; it gets 5 seconds before it is killed and
    // reaped.
    close_input();
    if (from_server_ >= 0) close(from_server_);
    if (!reaped_ && wait(5) == -1) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void LspClient::send_bytes(const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // A write may take only part of the bytes, so the rest is offered again.
        ssize_t put = write(to_server_, p, left);
        if (put <= 0) return;
        p += put;
        left -= static_cast<std::size_t>(put);
    }
}

void LspClient::send(const nlohmann::json& message) {
    std::string body = message.dump();
    send_bytes("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void LspClient::close_input() {
    if (to_server_ >= 0) close(to_server_);
    // The -1 makes a second call harmless, such as the destructor's after a test closed the input
    // itself.
    to_server_ = -1;
}

std::optional<nlohmann::json> LspClient::receive(double seconds) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        std::size_t header_end = buffer_.find("\r\n\r\n");
        if (header_end != std::string::npos) {
            std::size_t length = std::stoul(buffer_.substr(buffer_.find(':') + 1));
            // The 4 is the blank line's "\r\n\r\n". With "Content-Length: 8", header_end is 17 and
            // the message is whole at 29 bytes; anything beyond stays for the next call.
            if (buffer_.size() >= header_end + 4 + length) {
                auto message = nlohmann::json::parse(buffer_.substr(header_end + 4, length));
                buffer_.erase(0, header_end + 4 + length);
                return message;
            }
        }
        // The time is checked after the buffer, so a message already read is returned even when no
        // time is left.
        double left = seconds - seconds_since(start);
        if (left <= 0) return std::nullopt;
        pollfd p{from_server_, POLLIN, 0};
        // The added millisecond keeps a rest below 1 ms from becoming a poll that does not wait.
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char block[65536];
        ssize_t got = read(from_server_, block, sizeof block);
        if (got <= 0) return std::nullopt;
        buffer_.append(block, static_cast<std::size_t>(got));
    }
}

std::optional<nlohmann::json> LspClient::answer(int id, double seconds) {
    auto start = std::chrono::steady_clock::now();
    while (auto message = receive(seconds - seconds_since(start))) {
        // A request from the server may carry the same id, but it has a method and an answer has
        // none.
        if (message->contains("id") && (*message)["id"] == id && !message->contains("method")) return message;
        skipped.push_back(*message);
    }
    return std::nullopt;
}

std::optional<nlohmann::json> LspClient::diagnostics(const std::string& uri, double seconds) {
    auto start = std::chrono::steady_clock::now();
    for (auto it = skipped.begin(); it != skipped.end(); ++it)
        if ((*it).value("method", "") == "textDocument/publishDiagnostics" && (*it)["params"]["uri"] == uri) {
            // The copy is made first because erase destroys the element.
            nlohmann::json found = (*it)["params"];
            skipped.erase(it);
            return found;
        }
    while (auto message = receive(seconds - seconds_since(start))) {
        if (message->value("method", "") == "textDocument/publishDiagnostics" && (*message)["params"]["uri"] == uri)
            return (*message)["params"];
        skipped.push_back(*message);
    }
    return std::nullopt;
}

nlohmann::json LspClient::request(const std::string& method, const nlohmann::json& params) {
    int id = ++next_id_;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    std::optional<nlohmann::json> reply = answer(id);
    return reply ? *reply : nlohmann::json{{"error", "no answer"}};
}

nlohmann::json LspClient::initialize(const nlohmann::json& options, const nlohmann::json& capabilities) {
    nlohmann::json params = {{"rootUri", file_uri(directory)}, {"capabilities", capabilities}};
    if (!options.is_null()) params["initializationOptions"] = options;
    nlohmann::json reply = request("initialize", params);
    send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", nlohmann::json::object()}});
    return reply;
}

void LspClient::open(const std::string& uri, const std::string& text, int version) {
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", uri}, {"languageId", "make"}, {"version", version}, {"text", text}}}}}});
}

int LspClient::wait(double seconds) {
    if (reaped_) return status_;
    auto start = std::chrono::steady_clock::now();
    while (seconds_since(start) < seconds) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            // A server ended by a signal gives 128 plus its number, so SIGKILL (9) reads as 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        usleep(5000);
    }
    return -1;
}

}  // namespace tarvo_test
