// A small language-server client for the tests of tarvo-lsp: it starts the
// server on pipes, sends messages (framed or as raw bytes) and reads what
// comes back, each wait bounded so that a hung server fails the test.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvo_test {

class LspClient {
public:
    explicit LspClient(const std::string& directory);
    ~LspClient();
    LspClient(const LspClient&) = delete;
    LspClient& operator=(const LspClient&) = delete;

    void send(const nlohmann::json& message);
    void send_bytes(const std::string& bytes);
    void close_input();
    // The next message, or nullopt after seconds.
    std::optional<nlohmann::json> receive(double seconds = 20);
    // Messages are read until the answer to id (what came before it is
    // kept in skipped), or nullopt.
    std::optional<nlohmann::json> answer(int id, double seconds = 20);
    // The next publishDiagnostics of uri, skipping everything else.
    std::optional<nlohmann::json> diagnostics(const std::string& uri, double seconds = 20);
    // A request: sends it and waits for its answer.
    nlohmann::json request(const std::string& method, const nlohmann::json& params);
    // initialize (with these options and capabilities) and initialized.
    nlohmann::json initialize(const nlohmann::json& options = nullptr,
                              const nlohmann::json& capabilities = nlohmann::json::object());
    void open(const std::string& uri, const std::string& text, int version = 1);
    // The exit status, or -1 when it did not end within seconds.
    int wait(double seconds);

    std::vector<nlohmann::json> skipped;
    std::string directory;

private:
    pid_t pid_ = -1;
    int to_server_ = -1;
    int from_server_ = -1;
    std::string buffer_;
    int next_id_ = 1000;
    bool reaped_ = false;
    int status_ = -1;
};

std::string file_uri(const std::string& path);

}  // namespace tarvo_test
