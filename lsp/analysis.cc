/*
 * Turns a finished makefile read into one list of places per file, sorted by line and column, and
 * answers lookups from them. The constructor resolves each file name against the directory, then
 * index() gathers the occurrences in all_ and points by_file_ at them. A file index means the same
 * file in record_.files, paths_ and by_file_, and an occurrence carries indexes that name_of()
 * resolves in the record. Position lookups search one file's sorted list; lookups by name scan
 * whole lists.
 */
#include "analysis.h"

#include <algorithm>
#include <filesystem>

namespace tarvo_lsp {

// Lowers only the ASCII letters A to Z, whatever the locale, so the result is as long as the name.
// target() and target_uses() rely on that when they compare sizes before folding.
std::string folded(const std::string& name) {
    std::string f = name;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return f;
}

// Works on the text of the path alone: the file need not exist and links are not followed. With
// directory /w/src, ../inc/a.mak becomes /w/inc/a.mak, while an absolute name ignores the
// directory.
std::string absolute_path(const std::string& name, const std::string& directory) {
    std::filesystem::path p(name);
    if (p.is_relative()) p = std::filesystem::path(directory) / p;
    return p.lexically_normal().string();
}

std::string place_text(const Analysis& analysis, const RecordedPlace& place) {
    if (place.file < 0) return "";
    return analysis.shown_name(place.file) + ":" + std::to_string(place.line);
}

Analysis::Analysis(ReadRecord record, std::string directory)
    : record_(std::move(record)), directory_(std::move(directory)) {
    record_.find_text = nullptr;
    for (const tarvo::RecordedFile& f : record_.files) paths_.push_back(absolute_path(f.name, directory_));
    index();
}

void Analysis::add(Occurrence::Kind kind, int32_t index, int32_t item, const RecordedPlace& place) {
    // Dropping a negative file here lets index() use the file as a subscript with only an upper
    // check.
    if (place.file < 0) return;
    all_.push_back(Occurrence{kind, index, item, place});
}

void Analysis::index() {
    const ReadRecord& r = record_;
    std::size_t total = r.references.size() + r.definitions.size() + r.files.size() + r.inference_rules.size();
    for (const auto& rule : r.rule_lines) total += rule.targets.size() + rule.dependencies.size();
    all_.reserve(total);
    for (std::size_t i = 0; i < r.references.size(); ++i)
        add(Occurrence::REFERENCE, static_cast<int32_t>(i), 0, r.references[i].place);
    for (std::size_t i = 0; i < r.definitions.size(); ++i) {
        add(Occurrence::DEFINITION, static_cast<int32_t>(i), 0, r.definitions[i].place);
    }
    for (std::size_t i = 0; i < r.rule_lines.size(); ++i) {
        const auto& rule = r.rule_lines[i];
        for (std::size_t t = 0; t < rule.targets.size(); ++t)
            add(Occurrence::TARGET, static_cast<int32_t>(i), static_cast<int32_t>(t), rule.targets[t].place);
        for (std::size_t d = 0; d < rule.dependencies.size(); ++d)
            add(Occurrence::DEPENDENCY, static_cast<int32_t>(i), static_cast<int32_t>(d),
                rule.dependencies[d].place);
    }
    for (std::size_t i = 0; i < r.files.size(); ++i)
        if (r.files[i].included_from >= 0) {
            // The occurrence stands on the include line, so its place gets the including file,
            // while its index stays that of the file read in. definition() and hover_text() depend
            // on this to name the included file.
            RecordedPlace word = r.files[i].include_word;
            word.file = r.files[i].included_from;
            add(Occurrence::INCLUDE, static_cast<int32_t>(i), 0, word);
        }
    for (std::size_t i = 0; i < r.inference_rules.size(); ++i)
        add(Occurrence::INFERENCE_RULE, static_cast<int32_t>(i), 0, r.inference_rules[i].place);

    // Pointers into all_ are taken only from here on, once it is full; growing it later could move
    // the elements and leave by_file_ dangling.
    by_file_.assign(r.files.size(), {});
    for (const Occurrence& o : all_)
        if (o.place.file < static_cast<int32_t>(by_file_.size())) by_file_[o.place.file].push_back(&o);
    // Occurrences with equal line and begin keep the order they were added in, so a reference
    // stays ahead of a definition there. at() needs the line order for its binary search.
    for (auto& list : by_file_)
        std::stable_sort(list.begin(), list.end(), [](const Occurrence* a, const Occurrence* b) {
            return a->place.line != b->place.line ? a->place.line < b->place.line : a->place.begin < b->place.begin;
        });
}

int32_t Analysis::file_of(const std::string& path) const {
    for (std::size_t i = 0; i < paths_.size(); ++i)
        if (paths_[i] == path) return static_cast<int32_t>(i);
    return -1;
}

std::string Analysis::shown_name(int32_t file) const {
    const std::string& path = paths_[file];
    // The closing slash keeps siblings out: for /w the prefix is /w/, so /w/a.mak shows as a.mak
    // but /w2/a.mak stays whole.
    std::string inside = directory_ + (directory_.empty() || directory_.back() != '/' ? "/" : "");
    return path.compare(0, inside.size(), inside) == 0 ? path.substr(inside.size()) : path;
}

int32_t Analysis::file_named(const std::string& written) const {
    // The name as recorded is tried first; another spelling of the same path is then found through
    // its normal form.
    for (std::size_t i = 0; i < record_.files.size(); ++i)
        if (record_.files[i].name == written) return static_cast<int32_t>(i);
    return file_of(absolute_path(written, directory_));
}

const std::vector<const Occurrence*>& Analysis::occurrences_of(int32_t file) const {
    static const std::vector<const Occurrence*> none;
    if (file < 0 || file >= static_cast<int32_t>(by_file_.size())) return none;
    return by_file_[file];
}

const Occurrence* Analysis::at(int32_t file, int32_t line, uint32_t column) const {
    const auto& list = occurrences_of(file);
    auto first = std::lower_bound(list.begin(), list.end(), line,
                                  [](const Occurrence* o, int32_t l) { return o->place.line < l; });
    // Stays null when no word covers the column. Of words with equal length, the first in the list
    // wins.
    const Occurrence* found = nullptr;
    for (auto it = first; it != list.end() && (*it)->place.line == line; ++it) {
        const RecordedPlace& p = (*it)->place;
        // The column just after a word still counts as on it, as editors put the cursor there.
        if (column >= p.begin && column <= p.end) {
            // A reference inside another's place (a definition's name from one) is the closer one.
            if (!found || p.end - p.begin < found->place.end - found->place.begin) found = *it;
        }
    }
    return found;
}

const std::string& Analysis::name_of(const Occurrence& o) const {
    const ReadRecord& r = record_;
    switch (o.kind) {
    case Occurrence::REFERENCE: return r.references[o.index].name;
    case Occurrence::DEFINITION: return r.definitions[o.index].name;
    case Occurrence::TARGET: return r.rule_lines[o.index].targets[o.item].name;
    case Occurrence::DEPENDENCY: return r.rule_lines[o.index].dependencies[o.item].name;
    case Occurrence::INCLUDE: return r.files[o.index].name;
    case Occurrence::INFERENCE_RULE: return r.inference_rules[o.index].name;
    }
    return r.files[0].name;
}

// Every occurrence that keep takes, in the order of the files and their text.
template <class Keep>
std::vector<const Occurrence*> uses_where(const std::vector<std::vector<const Occurrence*>>& by_file, Keep keep) {
    std::vector<const Occurrence*> uses;
    for (const auto& list : by_file)
        for (const Occurrence* o : list)
            if (keep(*o)) uses.push_back(o);
    return uses;
}

std::vector<const Occurrence*> Analysis::macro_uses(const std::string& name) const {
    return uses_where(by_file_, [&](const Occurrence& o) {
        return (o.kind == Occurrence::REFERENCE || o.kind == Occurrence::DEFINITION) && name_of(o) == name;
    });
}

std::vector<const Occurrence*> Analysis::target_uses(const std::string& name) const {
    std::string key = folded(name);
    return uses_where(by_file_, [&](const Occurrence& o) {
        if (o.kind != Occurrence::TARGET && o.kind != Occurrence::DEPENDENCY) return false;
        const std::string& n = name_of(o);
        return n.size() == key.size() && folded(n) == key;
    });
}

const tarvo::RecordedTarget* Analysis::target(const std::string& name) const {
    std::string key = folded(name);
    for (const auto& t : record_.targets)
        if (t.name.size() == key.size() && folded(t.name) == key) return &t;
    return nullptr;
}

// Tries a rule line whose file and line match those the record gives for the commands, then the
// inference rule, then the first rule line that has the target. An inference rule therefore comes
// before a rule line that merely lists the target.
RecordedPlace Analysis::target_definition(const std::string& name) const {
    const tarvo::RecordedTarget* t = target(name);
    std::vector<const Occurrence*> uses = target_uses(name);
    const Occurrence* first_rule = nullptr;
    for (const Occurrence* o : uses) {
        if (o->kind != Occurrence::TARGET) continue;
        if (!first_rule) first_rule = o;
        if (t && t->from == tarvo::CommandsFrom::RULE_LINE && o->place.line == t->rule_line &&
            o->place.file == t->rule_file)
            return o->place;
    }
    if (t && t->from == tarvo::CommandsFrom::INFERENCE) {
        // Inference rules give no TARGET occurrence, so the loop above cannot find them; file and
        // line pick the right one.
        for (const auto& rule : record_.inference_rules)
            if (rule.place.file == t->rule_file && rule.place.line == t->rule_line) return rule.place;
    }
    if (first_rule) return first_rule->place;
    return RecordedPlace{};
}

const tarvo::RecordedDefinition* Analysis::any_definition(const std::string& name) const {
    // Definitions marked ignored are skipped, so a hint never points at one without effect.
    for (const auto& d : record_.definitions)
        if (!d.ignored && d.name == name) return &d;
    return nullptr;
}

}  // namespace tarvo_lsp
