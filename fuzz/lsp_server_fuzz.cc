// The whole language server on fuzzed input, in a scratch directory with
// standard input on /dev/null. An input that starts with "Content-Length"
// is the protocol's byte stream itself, after an initialize; any other is
// the text of an open makefile, asked every request at the start, middle
// and end of each of its first lines. The server must answer and end
// without a fault, whatever comes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "server.h"

namespace {

using nlohmann::json;

constexpr int LINES_ASKED = 16;

std::string framed(const json& message) {
    std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string requests_for(const std::string& text) {
    const std::string uri = "file:///fuzz/makefile";
    std::string input = framed({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                                {"params", {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", text}}}}}});
    int id = 10;
    int line = 0;
    for (std::size_t start = 0; start <= text.size() && line < LINES_ASKED; ++line) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        for (std::size_t character : {std::size_t{0}, (end - start) / 2, end - start + 1})
            for (const char* method : {"textDocument/hover", "textDocument/definition", "textDocument/completion",
                                       "textDocument/references"})
                input += framed({{"jsonrpc", "2.0"}, {"id", ++id}, {"method", method},
                                 {"params", {{"textDocument", {{"uri", uri}}},
                                             {"position", {{"line", line}, {"character", character}}}}}});
        start = end + 1;
    }
    input += framed({{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "textDocument/documentSymbol"},
                     {"params", {{"textDocument", {{"uri", uri}}}}}});
    return input;
}

void feed(int fd, std::string bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        ssize_t put = write(fd, bytes.data() + at, bytes.size() - at);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
    }
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char scratch[] = "/tmp/tarvo-lsp-fuzz-XXXXXX";
    if (!mkdtemp(scratch) || chdir(scratch) != 0) abort();
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string input = framed({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                                {"params", {{"rootUri", "file:///fuzz"}, {"capabilities", json::object()}}}});
    input += text.rfind("Content-Length", 0) == 0 ? text : requests_for(text);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) abort();
    // The answers are read and dropped as they come, so that no pipe fills.
    std::thread drain([fd = out[0]] {
        char block[65536];
        while (read(fd, block, sizeof block) > 0) {
        }
        close(fd);
    });
    std::thread writer(feed, in[1], std::move(input));
    {
        tarvo_lsp::Server server(in[0], out[1]);
        int status = server.serve();
        if (status != 0 && status != 1) abort();
        writer.join();
    }
    close(in[0]);
    close(out[1]);
    drain.join();
    return 0;
}
