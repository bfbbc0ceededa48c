#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "server.h"

namespace tarvo_lsp {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// "file:///a/b%20c" to "/a/b c"; a text that is no file URI is taken as a name.
std::string path_of_uri(const std::string& uri) {
    const std::string scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0) return uri;
    std::string encoded = uri.substr(scheme.size());
    // "file://host/path": the host is not ours to resolve; only the path counts.
    if (!encoded.empty() && encoded[0] != '/') encoded = encoded.substr(std::min(encoded.find('/'), encoded.size()));
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size() && hex_value(encoded[i + 1]) >= 0 &&
            hex_value(encoded[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2])));
            i += 2;
        } else {
            path.push_back(encoded[i]);
        }
    }
    return path;
}

std::string uri_of_path(const std::string& path) {
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

}  // namespace tarvo_lsp
