/*
 * Runs the protocol's conversation on two threads that share a message queue, a set of cancelled
 * request ids and one mutex for both. One thread parses the input, puts cancels straight into the
 * set and queues the rest. The thread in serve() takes messages in order and uses idle moments to
 * refresh stale analyses. A request passes the life-cycle checks and ends in one reply, while a
 * notification changes the workspace and gets none. Nothing but exit has an effect before
 * initialize has succeeded.
 */
#include "server.h"

#include <algorithm>
#include <thread>
#include <unistd.h>

#include "transport.h"

namespace tarvo_lsp {

namespace {

// When the set already holds this many ids, the next cancel empties it before adding its own: the
// 4097th distinct id leaves a set of one.
constexpr std::size_t MOST_CANCELS_KEPT = 4096;

// The dumped form keeps an id's type: the number 1 gives 1, while the string "1" keeps its quotes,
// so a cancel of one does not hit the other.
std::string id_text(const json& id) { return id.dump(); }

// Notifications whose arrival makes the read in progress answer an older text.
bool supersedes_read(const std::string& method) {
    // exit is in the list because serve() cannot see the queued message until the read in progress
    // returns.
    return method == "textDocument/didChange" || method == "textDocument/didOpen" ||
           method == "textDocument/didClose" || method == "workspace/didChangeConfiguration" || method == "exit";
}

std::string current_directory() {
    char buffer[4096];
    // getcwd fails when the path and its closing null need more than 4096 bytes, among other
    // cases; the root then stands in.
    return getcwd(buffer, sizeof buffer) ? buffer : "/";
}

}  // namespace

// ---- The input's thread ---------------------------------------------------

void Server::read_input() {
    MessageReader reader(in_);
    std::string body;
    for (;;) {
        MessageReader::Status status = reader.next(body);
        if (status == MessageReader::Status::END) break;
        if (status == MessageReader::Status::BAD_HEADER) {
            // Bad input is queued as a marker, so that the serving thread writes the error reply
            // in its turn.
            push(Incoming{Incoming::BAD_HEADER, {}});
            continue;
        }
        // With exceptions turned off, broken text gives a discarded value; a throw would find no
        // handler on this thread and end the process. Arrays and bare values are refused too, so a
        // MESSAGE body is always an object, which the later calls of value() rely on.
        json message = json::parse(body, nullptr, false);
        if (message.is_discarded() || !message.is_object()) {
            push(Incoming{Incoming::BAD_JSON, {}});
            continue;
        }
        const json* method = message.contains("method") ? &message["method"] : nullptr;
        std::string name = method && method->is_string() ? method->get<std::string>() : "";
        if (name == "$/cancelRequest") {
            const json& params = message.value("params", json::object());
            if (params.is_object() && params.contains("id")) {
                // A cancel skips the queue: placed behind the request it names, it would be seen
                // only after the answer.
                std::lock_guard<std::mutex> lock(mutex_);
                // Cancels of requests answered already are never taken out:
                // a client that sends many gets them forgotten now and then.
                if (cancelled_.size() >= MOST_CANCELS_KEPT) cancelled_.clear();
                cancelled_.insert(id_text(params["id"]));
            }
            continue;
        }
        // The cancel comes before the push. The other way round, the serving thread could have
        // handled the change and begun a new read, which the late cancel would then stop.
        if (supersedes_read(name)) workspace_.cancel_read();
        push(Incoming{Incoming::MESSAGE, std::move(message)});
    }
    // A read still running is stopped here too, so that serve() gets to the END message soon.
    workspace_.cancel_read();
    push(Incoming{Incoming::END, {}});
}

void Server::push(Incoming message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(message));
    }
    arrived_.notify_one();
}

Incoming Server::pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested under the lock before sleeping and after each wake, so an earlier
    // push is not missed and front() is not called on an empty queue.
    arrived_.wait(lock, [this] { return !queue_.empty(); });
    Incoming message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

bool Server::try_pop(Incoming& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    message = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

// ---- The main loop ---------------------------------------------------------

Server::~Server() {
    // Destroying a std::thread that is still joinable would terminate the process. After END or
    // leave_input() there is nothing left to join.
    if (input_.joinable()) input_.join();
}

void Server::leave_input() {
    // The detached thread goes on using this object's queue, mutex and workspace, so the server
    // must stay alive until the process ends.
    if (input_.joinable()) input_.detach();
}

int Server::serve() {
    workspace_.settings.directory = current_directory();
    workspace_.published = [this](const std::string& root, const Analysis& analysis) { publish(root, analysis); };
    // The thread starts last, once the directory and the callback are in place.
    input_ = std::thread([this] { read_input(); });
    for (;;) {
        Incoming message;
        if (!try_pop(message)) {
            // Nothing waits: the time to read what changes made stale.
            bool read = false;
            try {
                // One refresh at a time, then back to the queue, so that waiting messages go
                // first. A throw leaves read false, and the loop sleeps in pop() instead of
                // repeating the failing read at once.
                read = workspace_.refresh_one();
            } catch (const std::exception&) {
            }
            if (read) continue;
            message = pop();
        }
        if (message.kind == Incoming::END) {
            input_.join();  // it ends at the end of the input
            return 1;
        }
        // exit is taken here because handle_notification() drops everything before initialize. The
        // status is 0 only if a shutdown request came first.
        if (message.kind == Incoming::MESSAGE && message.body.value("method", json()) == "exit")
            return shut_down_ ? 0 : 1;
        handle(message);
    }
}

void Server::handle(const Incoming& message) {
    if (message.kind == Incoming::BAD_JSON) {
        // The id is null because none could be read from such a message.
        reply_error(nullptr, PARSE_ERROR, "the message is not a JSON object");
        return;
    }
    if (message.kind == Incoming::BAD_HEADER) {
        reply_error(nullptr, PARSE_ERROR, "the message has no usable Content-Length");
        return;
    }
    const json& body = message.body;
    const json method = body.value("method", json());
    // Absent parameters become an empty object, so a handler's at() reports the missing key as bad
    // parameters.
    json params = body.contains("params") ? body["params"] : json::object();
    // The key alone decides: a message with "id": null counts as a request too.
    bool is_request = body.contains("id");
    if (!method.is_string()) {
        // A response to a request of ours, or nothing at all.
        if (is_request && !body.contains("result") && !body.contains("error"))
            reply_error(body["id"], INVALID_REQUEST, "a request needs a method");
        return;
    }
    if (is_request) handle_request(body["id"], method.get<std::string>(), params);
    else handle_notification(method.get<std::string>(), params);
}

void Server::handle_request(const json& id, const std::string& method, const json& params) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // erase() returns how many ids it took out, so one step both tests for the cancel and uses
        // it up.
        if (cancelled_.erase(id_text(id))) {
            reply_error(id, REQUEST_CANCELLED, "the request was cancelled");
            return;
        }
    }
    if (initialized_ && method == "initialize") {
        reply_error(id, INVALID_REQUEST, "the server is initialized already");
        return;
    }
    if (!initialized_ && method != "initialize") {
        reply_error(id, SERVER_NOT_INITIALIZED, "the server is not initialized yet");
        return;
    }
    if (shut_down_) {
        reply_error(id, INVALID_REQUEST, "the server is shut down");
        return;
    }
    try {
        json result = answer(method, params);
        // A cancel that came while the answer was worked out is honoured too.
        std::unique_lock<std::mutex> lock(mutex_);
        if (cancelled_.erase(id_text(id))) {
            lock.unlock();
            reply_error(id, REQUEST_CANCELLED, "the request was cancelled");
            return;
        }
        lock.unlock();
        reply(id, std::move(result));
    } catch (const std::out_of_range&) {
        // This is what answer() throws for a name it does not know. The JSON library's own
        // out_of_range, as from at() on a missing key, derives from json::exception and is
        // reported as bad parameters below.
        reply_error(id, METHOD_NOT_FOUND, "unknown method '" + method + "'");
    } catch (const json::exception& e) {
        reply_error(id, INVALID_PARAMS, std::string("bad parameters: ") + e.what());
    } catch (const std::exception& e) {
        reply_error(id, INTERNAL_ERROR, e.what());
    }
}

json Server::answer(const std::string& method, const json& params) {
    if (method == "initialize") return initialize(params);
    if (method == "shutdown") {
        // From here on handle_request() refuses further requests, and exit returns 0. The nullptr
        // is sent as a JSON null result.
        shut_down_ = true;
        return nullptr;
    }
    if (method == "textDocument/definition") return definition(params);
    if (method == "textDocument/hover") return hover(params);
    if (method == "textDocument/completion") return completion(params);
    if (method == "textDocument/documentSymbol") return document_symbols(params);
    if (method == "textDocument/references") return references(params);
    throw std::out_of_range(method);
}

void Server::handle_notification(const std::string& method, const json& params) {
    if (!initialized_) return;  // before initialize, every notification but exit is dropped
    try {
        if (method == "textDocument/didOpen") {
            const json& d = params.at("textDocument");
            std::string uri = d.at("uri").get<std::string>();
            workspace_.open(path_of_uri(uri),
                            Document{uri, d.at("text").get<std::string>(), d.value("version", int64_t{0})});
        } else if (method == "textDocument/didChange") {
            const json& d = params.at("textDocument");
            std::string path = path_of_uri(d.at("uri").get<std::string>());
            // The new text is worked out before change() is entered, so a malformed change throws
            // and leaves the stored document as it was.
            workspace_.change(path, changed_text(path, params.at("contentChanges")), d.value("version", int64_t{0}));
        } else if (method == "textDocument/didClose") {
            std::string uri = params.at("textDocument").at("uri").get<std::string>();
            workspace_.close(path_of_uri(uri));
            // The empty list clears what the editor shows for the file; publish() would not do so,
            // as it skips documents that are not open.
            notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
        } else if (method == "workspace/didChangeConfiguration") {
            json settings = params.value("settings", json::object());
            // Both {"tarvo": {"makefile": "x"}} and a bare {"makefile": "x"} are accepted.
            if (settings.is_object() && settings.contains("tarvo")) settings = settings["tarvo"];
            configure(settings);
            workspace_.settings_changed();
        }
    } catch (const std::exception&) {
        // A malformed notification has no one to answer: it is dropped.
    }
}

// Full texts are what the server asks for; a client that sends ranges
// anyway gets them applied in order.
std::string Server::changed_text(const std::string& path, const json& changes) const {
    const Document* document = workspace_.document(path);
    std::string text = document ? document->text : "";
    auto offset = [&](const json& position) {
        TextLines lines(text);
        auto line = position.at("line").get<int64_t>();
        if (line < 0) return std::size_t{0};
        if (static_cast<std::size_t>(line) >= lines.count()) return text.size();
        std::string_view physical = lines.line(static_cast<std::size_t>(line));
        auto units = static_cast<uint32_t>(std::clamp<int64_t>(position.at("character"), 0, INT32_MAX));
        return static_cast<std::size_t>(physical.data() - text.data()) + byte_at_units(physical, units, encoding_);
    };
    for (const json& c : changes) {
        if (!c.contains("range")) {
            text = c.at("text").get<std::string>();
            continue;
        }
        std::size_t start = offset(c.at("range").at("start"));
        // An end before the start is raised to it; otherwise the unsigned end - start would wrap
        // round.
        std::size_t end = std::max(start, offset(c.at("range").at("end")));
        text.replace(start, end - start, c.at("text").get<std::string>());
    }
    return text;
}

json Server::initialize(const json& params) {
    std::string folder;
    // The first form present wins, and only the first folder counts. An empty folder list falls
    // through to rootUri.
    if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array() &&
        !params["workspaceFolders"].empty())
        folder = path_of_uri(params["workspaceFolders"][0].at("uri").get<std::string>());
    else if (params.contains("rootUri") && params["rootUri"].is_string())
        folder = path_of_uri(params["rootUri"].get<std::string>());
    else if (params.contains("rootPath") && params["rootPath"].is_string())
        folder = params["rootPath"].get<std::string>();
    // This comes before configure(), which resolves relative names in the options against the
    // directory.
    if (!folder.empty()) workspace_.settings.directory = absolute_path(folder, workspace_.settings.directory);
    if (params.contains("initializationOptions")) configure(params["initializationOptions"]);

    json encodings = json::array();
    if (params.contains("capabilities"))
        encodings = params["capabilities"].value("general", json::object()).value("positionEncodings", json::array());
    // UTF-16 is the protocol's default. utf-8 is taken wherever it stands in the client's list:
    // ["utf-16", "utf-8"] gives utf-8.
    std::string encoding = "utf-16";
    for (const json& e : encodings)
        if (e == "utf-8") encoding = "utf-8";
    encoding_ = encoding == "utf-8" ? Encoding::UTF8 : Encoding::UTF16;
    // Set only after the parameters are read: if they throw, the client can send initialize again.
    initialized_ = true;
    return {
        {"capabilities",
         {{"positionEncoding", encoding},
          {"textDocumentSync", {{"openClose", true}, {"change", 1}}},
          {"definitionProvider", true},
          {"hoverProvider", true},
          {"referencesProvider", true},
          {"documentSymbolProvider", true},
          {"completionProvider", {{"triggerCharacters", {"(", "$", " "}}}}}},
        {"serverInfo", {{"name", "tarvo-lsp"}, {"version", tarvo_version()}}}};
}

// initializationOptions and didChangeConfiguration's settings:
// {"makefile": NAME, "arguments": [...], "directory": DIR, "buildLog": NAME}.
void Server::configure(const json& options) {
    if (!options.is_object()) return;
    Settings& s = workspace_.settings;
    // The directory goes first because the makefile's name is resolved against the new one. Keys
    // that are absent or of the wrong type leave their setting alone.
    if (options.contains("directory") && options["directory"].is_string())
        s.directory = absolute_path(options["directory"].get<std::string>(), s.directory);
    if (options.contains("makefile") && options["makefile"].is_string())
        s.makefile = absolute_path(options["makefile"].get<std::string>(), s.directory);
    if (options.contains("arguments") && options["arguments"].is_array()) {
        // The list is replaced as a whole, so an empty array clears it.
        s.arguments.clear();
        for (const json& a : options["arguments"])
            if (a.is_string()) s.arguments.push_back(a.get<std::string>());
    }
    if (options.contains("buildLog") && options["buildLog"].is_string()) s.build_log = options["buildLog"];
}

void Server::publish(const std::string&, const Analysis& analysis) {
    for (std::size_t file = 0; file < analysis.paths().size(); ++file) {
        const std::string& path = analysis.paths()[file];
        const Document* d = workspace_.document(path);
        if (!d) continue;
        json params = {{"uri", d->uri}, {"diagnostics", diagnostics_of(analysis, static_cast<int32_t>(file))}};
        // The number comes from the analysis and not from the open document, whose text may have
        // changed since.
        auto version = analysis.versions.find(path);
        if (version != analysis.versions.end()) params["version"] = version->second;
        notify("textDocument/publishDiagnostics", std::move(params));
    }
}

// ---- Output ------------------------------------------------------------------

void Server::reply(const json& id, json result) {
    // A strict dump throws on invalid UTF-8; with replace, such bytes go out as U+FFFD.
    write_message(out_, json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}.dump(
                            -1, ' ', false, json::error_handler_t::replace));
}

void Server::reply_error(const json& id, int code, const std::string& message) {
    // Replacing matters here as well: handle_request() calls this from its catch blocks, where a
    // throw would escape serve().
    write_message(out_, json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}
                            .dump(-1, ' ', false, json::error_handler_t::replace));
}

void Server::notify(const std::string& method, json params) {
    write_message(out_, json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}.dump(
                            -1, ' ', false, json::error_handler_t::replace));
}

}  // namespace tarvo_lsp
