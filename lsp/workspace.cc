#include "workspace.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/editor_read.h"

namespace tarvo_lsp {

namespace {

std::optional<std::string> file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A cancel object that the workspace can reach from the input's thread
// while the read it belongs to goes on.
class ReadCancel {
public:
    ReadCancel(std::mutex& mutex, TarvoCancel*& slot, bool& superseded)
        : mutex_(mutex), slot_(slot), cancel_(tarvo_cancel_new()) {
        std::lock_guard<std::mutex> lock(mutex_);
        slot_ = cancel_;
        superseded = false;
    }
    ~ReadCancel() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot_ = nullptr;
        }
        tarvo_cancel_free(cancel_);
    }
    TarvoCancel* get() const { return cancel_; }

private:
    std::mutex& mutex_;
    TarvoCancel*& slot_;
    TarvoCancel* cancel_;
};

}  // namespace

std::string Workspace::root_makefile() const {
    if (!settings.makefile.empty()) return absolute_path(settings.makefile, settings.directory);
    return absolute_path("makefile", settings.directory);
}

void Workspace::open(const std::string& path, Document document) {
    documents_[path] = std::move(document);
    mark_stale(path);
}

void Workspace::change(const std::string& path, std::string text, int64_t version) {
    Document& d = documents_[path];
    d.text = std::move(text);
    d.version = version;
    mark_stale(path);
}

void Workspace::close(const std::string& path) {
    documents_.erase(path);
    mark_stale(path);
}

const Document* Workspace::document(const std::string& path) const {
    auto found = documents_.find(path);
    return found == documents_.end() ? nullptr : &found->second;
}

std::optional<std::string_view> Workspace::text_of(const std::string& path) {
    if (const Document* d = document(path)) return std::string_view(d->text);
    auto cached = disk_texts_.find(path);
    if (cached == disk_texts_.end()) {
        std::optional<std::string> text = file_text(path);
        if (!text) return std::nullopt;
        cached = disk_texts_.emplace(path, std::move(*text)).first;
    }
    return std::string_view(cached->second);
}

void Workspace::mark_stale(const std::string& path) {
    bool included = false;
    for (auto& [root, analysis] : analyses_)
        if (analysis && analysis->file_of(path) >= 0) {
            stale_.insert(root);
            included = true;
        }
    if (included) return;
    // Until the configured root is read it is not known whether it includes
    // the file: the root is read first, and the file after it if it does not.
    std::string root = root_makefile();
    if (path != root && !find(root)) {
        stale_.insert(root);
        undecided_.insert(path);
        return;
    }
    stale_.insert(root_of_without_reading(path));
}

void Workspace::settings_changed() {
    analyses_.clear();
    stale_.clear();
    undecided_.clear();
    disk_texts_.clear();
    stale_.insert(root_makefile());
    for (const auto& [path, document] : documents_) stale_.insert(path);
}

Analysis* Workspace::find(const std::string& root) {
    for (auto& [name, analysis] : analyses_)
        if (name == root) return analysis.get();  // nullptr while it is read again
    return nullptr;
}

std::string Workspace::root_of_without_reading(const std::string& path) const {
    std::string root = root_makefile();
    if (path == root) return root;
    for (const auto& [name, analysis] : analyses_)
        if (name == root && analysis && analysis->file_of(path) >= 0) return root;
    for (const auto& [name, analysis] : analyses_)
        if (name != path && analysis && analysis->file_of(path) >= 0) return name;
    return path;
}

std::string Workspace::root_of(const std::string& path) {
    std::string root = root_makefile();
    if (path != root && !find(root)) read(root);
    return root_of_without_reading(path);
}

const Analysis* Workspace::analysis(const std::string& root) {
    if (stale_.count(root) || !find(root)) read(root);
    return find(root);
}

bool Workspace::refresh_one() {
    if (stale_.empty()) return false;
    // The configured root first: the others may turn out to be its includes.
    std::string root = stale_.count(root_makefile()) ? root_makefile() : *stale_.begin();
    read(root);
    return true;
}

// Once the configured root is read: the files changed before it was read
// that it does not include are read as roots of their own, and those read
// so that it includes now belong to it.
void Workspace::settle_roots(const Analysis& main) {
    for (const std::string& path : undecided_)
        if (main.file_of(path) < 0) stale_.insert(path);
    undecided_.clear();
    for (auto it = analyses_.begin(); it != analyses_.end();) {
        if (it->first != root_makefile() && main.file_of(it->first) >= 0) {
            stale_.erase(it->first);
            it = analyses_.erase(it);
        } else {
            ++it;
        }
    }
}

bool Workspace::read(const std::string& root) {
    stale_.erase(root);
    disk_texts_.clear();
    // The old analysis goes first, so that it and the new read are not held
    // at once: a big makefile's record is as big as the run's database.
    for (auto& entry : analyses_)
        if (entry.first == root) entry.second.reset();
    std::map<std::string, int64_t> versions;
    tarvo::ReadRecord record;
    record.find_text = [this, &versions](std::string_view name, std::string_view& text) {
        std::string path = absolute_path(std::string(name), settings.directory);
        const Document* d = document(path);
        if (!d) return false;
        versions[path] = d->version;
        text = d->text;
        return true;
    };
    tarvo::EditorRead request;
    request.arguments = {"-f", root};
    request.arguments.insert(request.arguments.end(), settings.arguments.begin(), settings.arguments.end());
    request.directory = settings.directory;
    tarvo::EditorReadEnd end;
    {
        ReadCancel cancel(cancel_mutex_, cancel_, superseded_);
        request.cancel = cancel.get();
        end = tarvo::read_for_editor(request, record);
    }
    if (end == tarvo::EditorReadEnd::STOPPED) {
        if (superseded_) {
            stale_.insert(root);
            return false;
        }
        // Not by a change (out of memory): what was read is dropped, and the
        // error stands at the root until its next change.
        tarvo::RecordedError error = record.errors.empty() ? tarvo::RecordedError{} : record.errors.back();
        record = tarvo::ReadRecord{};
        record.files.push_back(tarvo::RecordedFile{root, -1, {}});
        error.line = RecordedPlace{};
        record.errors.push_back(std::move(error));
        versions.clear();
    }
    auto analysis = std::make_unique<Analysis>(std::move(record), settings.directory);
    analysis->versions = std::move(versions);
    Analysis* kept = analysis.get();
    auto slot = std::find_if(analyses_.begin(), analyses_.end(), [&](const auto& e) { return e.first == root; });
    if (slot != analyses_.end()) slot->second = std::move(analysis);
    else analyses_.emplace_back(root, std::move(analysis));
    if (root == root_makefile()) settle_roots(*kept);
    if (published) published(root, *kept);
    return true;
}

std::string Workspace::question(const std::string& root, const std::string& target) {
    tarvo::ReadRecord record;
    record.find_text = [this](std::string_view name, std::string_view& text) {
        const Document* d = document(absolute_path(std::string(name), settings.directory));
        if (!d) return false;
        text = d->text;
        return true;
    };
    tarvo::EditorRead request;
    request.arguments = {"-q", "-f", root};
    request.arguments.insert(request.arguments.end(), settings.arguments.begin(), settings.arguments.end());
    request.arguments.push_back(target);
    request.directory = settings.directory;
    request.make_goals = true;
    request.build_log = settings.build_log;
    tarvo::EditorReadEnd end;
    {
        ReadCancel cancel(cancel_mutex_, cancel_, superseded_);
        request.cancel = cancel.get();
        end = tarvo::read_for_editor(request, record);
    }
    if (end == tarvo::EditorReadEnd::STOPPED) return "not known (the question was cancelled)";
    if (end == tarvo::EditorReadEnd::FAILED || !record.errors.empty())
        return "1, an error: " + (record.errors.empty() ? std::string("?") : record.errors.front().text);
    return record.status == 0 ? "0, up to date" : "1, would be made";
}

void Workspace::cancel_read() {
    std::lock_guard<std::mutex> lock(cancel_mutex_);
    if (!cancel_) return;
    superseded_ = true;
    tarvo_cancel_request(cancel_);
}

}  // namespace tarvo_lsp
