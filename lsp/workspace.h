// The server's view of the build: its settings, the open documents with
// their unsaved texts, and one analysis for each root makefile read. A
// document belongs to the configured root when that root includes it (its
// first including root otherwise), else it is read as a root of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis.h"
#include "text_lines.h"
#include "tarvo/tarvo.h"

namespace tarvo_lsp {

struct Settings {
    std::string makefile;                // absolute; "" : makefile in the directory
    std::vector<std::string> arguments;  // as a build's
    std::string directory;               // absolute
    std::string build_log = ".tarvo_log";
};

struct Document {
    std::string uri;
    std::string text;
    int64_t version = 0;
};

class Workspace {
public:
    Settings settings;

    std::string root_makefile() const;

    void open(const std::string& path, Document document);
    void change(const std::string& path, std::string text, int64_t version);
    void close(const std::string& path);
    const Document* document(const std::string& path) const;
    const std::map<std::string, Document>& documents() const { return documents_; }

    // The text of a file: the open document's, else the file's on disk
    // (cached until the next read); nullopt when it cannot be read.
    std::optional<std::string_view> text_of(const std::string& path);

    // The root that the document at path belongs to, reading roots as needed.
    std::string root_of(const std::string& path);
    // The analysis of that root, read again first when a change made it stale;
    // nullptr when no read of it ever finished.
    const Analysis* analysis(const std::string& root);
    // Reads every stale root; true when it read one. Each finished read is
    // handed to published.
    bool refresh_one();
    std::function<void(const std::string& root, const Analysis&)> published;

    // What tarvo -q TARGET answers now, from root's makefile and the open texts.
    std::string question(const std::string& root, const std::string& target);

    // Asks the read in progress, if any, to stop: a newer change supersedes it.
    void cancel_read();
    // Every analysis and its root, in the order read.
    const std::vector<std::pair<std::string, std::unique_ptr<Analysis>>>& analyses() const { return analyses_; }

private:
    Analysis* find(const std::string& root);
    // Reads root; false when a cancel stopped it (the old analysis stays).
    bool read(const std::string& root);
    void mark_stale(const std::string& path);
    void settings_changed();
    void settle_roots(const Analysis& main);
    std::string root_of_without_reading(const std::string& path) const;

    std::map<std::string, Document> documents_;
    std::vector<std::pair<std::string, std::unique_ptr<Analysis>>> analyses_;
    std::set<std::string> stale_;
    std::set<std::string> undecided_;  // changed before the configured root was first read
    std::map<std::string, std::string> disk_texts_;
    std::mutex cancel_mutex_;
    TarvoCancel* cancel_ = nullptr;
    bool superseded_ = false;  // the read of cancel_ was asked to stop

    friend class Server;
};

}  // namespace tarvo_lsp
