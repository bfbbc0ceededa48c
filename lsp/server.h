// The language server: JSON-RPC messages in from one descriptor and out to
// another, the protocol's life cycle, and the requests it answers. The
// input is read on a thread of its own, so that a change or a cancel that
// arrives while a makefile is read can stop that read; everything else
// happens on the calling thread, in the order the messages came.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <string>

#include <nlohmann/json.hpp>

#include "text_lines.h"
#include "workspace.h"

namespace tarvo_lsp {

using nlohmann::json;

// JSON-RPC's and the protocol's error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int INTERNAL_ERROR = -32603;
constexpr int SERVER_NOT_INITIALIZED = -32002;
constexpr int REQUEST_CANCELLED = -32800;

// One message as the input's thread hands it on.
struct Incoming {
    enum Kind { MESSAGE, BAD_JSON, BAD_HEADER, END } kind;
    json body;
};

class Server {
public:
    Server(int in, int out) : in_(in), out_(out) {}
    // Waits for the input's thread, which ends at the end of the input.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    // Serves until exit or the end of the input; the process's exit status.
    // After exit the input may still be open: a process ends without
    // destroying the server.
    int serve();
    // After exit: the input's thread is left to itself, for a process that
    // ends now rather than wait for its input to close.
    void leave_input();

private:
    // The input's thread.
    void read_input();
    void push(Incoming message);
    Incoming pop();
    bool try_pop(Incoming& message);

    void handle(const Incoming& message);
    void handle_request(const json& id, const std::string& method, const json& params);
    void handle_notification(const std::string& method, const json& params);
    json answer(const std::string& method, const json& params);

    void reply(const json& id, json result);
    void reply_error(const json& id, int code, const std::string& message);
    void notify(const std::string& method, json params);

    json initialize(const json& params);
    std::string changed_text(const std::string& path, const json& changes) const;
    void configure(const json& options);
    void publish(const std::string& root, const Analysis& analysis);

    // Features (features.cc).
    struct Spot {
        std::string root;
        const Analysis* analysis = nullptr;
        int32_t file = -1;
        int32_t line = 0;  // the file's own number, 1 first
        uint32_t column = 0;
        std::string line_text;
        const Occurrence* occurrence = nullptr;
    };
    Spot spot_at(const json& params);
    json range_of(const Analysis& analysis, const RecordedPlace& place);
    json location_of(const Analysis& analysis, const RecordedPlace& place);
    json definition(const json& params);
    json hover(const json& params);
    json completion(const json& params);
    json document_symbols(const json& params);
    json references(const json& params);
    json diagnostics_of(const Analysis& analysis, int32_t file);
    void note_diagnostics(std::string_view text, const TextLines& lines,
                          const std::function<void(RecordedPlace, int, const std::string&)>& diagnostic);
    std::string hover_text(const Spot& spot);
    std::string target_hover(const Spot& spot, const std::string& name);

    // The lines of each text that places of one request are on.
    std::map<const char*, TextLines> lines_cache_;

    int in_;
    int out_;
    Workspace workspace_;
    Encoding encoding_ = Encoding::UTF16;
    bool initialized_ = false;
    bool shut_down_ = false;

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Incoming> queue_;
    std::set<std::string> cancelled_;  // request ids, as JSON text
    std::thread input_;
};

std::string path_of_uri(const std::string& uri);
std::string uri_of_path(const std::string& path);

}  // namespace tarvo_lsp
