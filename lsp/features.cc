// The requests about a place of a makefile: definition, hover, completion,
// symbols and references.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "server.h"

namespace tarvo_lsp {

using tarvo::CommandsFrom;
using tarvo::MacroSource;

namespace {

// The dialect's automatic macros, for command lines.
const std::pair<const char*, const char*> AUTOMATIC_MACROS[] = {
    {"@", "the target's full name"},
    {"*", "the target's name without its extension"},
    {"**", "every dependency"},
    {"?", "the dependencies newer than the target"},
    {"<", "the source, when an inference rule gives the commands"},
    {"$", "a dollar sign"},
};
// The second text of each pair is the detail shown beside the name in a completion list.
const std::pair<const char*, const char*> SPECIAL_NAMES[] = {
    {".SILENT", "no command line is echoed"},
    {".IGNORE", "the status of every command line is ignored"},
    {".DEFAULT", "the commands for a target that nothing else makes"},
    {"include", "reads another makefile here"},
};
// A completion list is cut at this many names, and marked incomplete.
constexpr std::size_t MOST_COMPLETIONS = 1000;
// A hover lists this many dependencies at most.
constexpr std::size_t MOST_DEPENDENCIES_SHOWN = 40;

bool starts_with_folded(const std::string& name, const std::string& prefix) {
    return name.size() >= prefix.size() && folded(name.substr(0, prefix.size())) == folded(prefix);
}

// Markdown ends a fenced block at a run of backticks at least as long as the opening one, so the
// fence grows until value does not contain it: a value holding a run of three gets a fence of
// four.
std::string fenced(const std::string& value) {
    std::string fence = "```";
    while (value.find(fence) != std::string::npos) fence += "`";
    return fence + "text\n" + value + "\n" + fence;
}

}  // namespace

// ---- Places ------------------------------------------------------------------

json Server::range_of(const Analysis& analysis, const RecordedPlace& place) {
    std::string_view line;
    std::optional<std::string_view> text;
    if (place.file >= 0) text = workspace_.text_of(analysis.paths()[place.file]);
    if (text) {
        // The text's lines are found once for every place of a request.
        auto& lines = lines_cache_[text->data()];
        // A fresh entry has no lines yet and is filled here. The key is the text's address, which
        // may be reused once a text is replaced, so spot_at(), document_symbols() and
        // diagnostics_of() clear the cache before any range is made.
        if (lines.count() == 0) lines = TextLines(*text);
        line = lines.line(static_cast<std::size_t>(std::max(place.line - 1, 0)));
    }
    // A column takes two steps: from the reader's column to a byte of the line, then to the units
    // of encoding_ before that byte. spot_at() goes the same way backwards.
    auto character = [&](uint32_t column) {
        return units_before(line, byte_of_reader_column(line, column), encoding_);
    };
    int32_t number = std::max(place.line - 1, 0);
    return {{"start", {{"line", number}, {"character", character(place.begin)}}},
            {"end", {{"line", number}, {"character", character(place.end)}}}};
}

json Server::location_of(const Analysis& analysis, const RecordedPlace& place) {
    return {{"uri", uri_of_path(analysis.paths()[place.file])}, {"range", range_of(analysis, place)}};
}

// Turns a request's document and cursor into an analysis, a place in it and the occurrence there.
// It stops at the first thing it cannot find and returns what it has, so a set analysis can come
// with a null occurrence. Callers must test the one they use, as hover() tests occurrence and
// completion() tests analysis.
Server::Spot Server::spot_at(const json& params) {
    lines_cache_.clear();
    Spot spot;
    std::string path = path_of_uri(params.at("textDocument").at("uri").get<std::string>());
    const json& position = params.at("position");
    auto line = position.at("line").get<int64_t>();
    auto character = position.at("character").get<int64_t>();
    spot.root = workspace_.root_of(path);
    spot.analysis = workspace_.analysis(spot.root);
    if (!spot.analysis) return spot;
    spot.file = spot.analysis->file_of(path);
    std::optional<std::string_view> text = workspace_.text_of(path);
    // INT32_MAX is refused because the reader's line number is one higher and would overflow.
    if (spot.file < 0 || !text || line < 0 || character < 0 || line >= INT32_MAX) return spot;
    TextLines lines(*text);
    std::string_view physical = lines.line(static_cast<std::size_t>(line));
    // The cap keeps a huge character huge; the bare cast could wrap it to a small one.
    std::size_t byte = byte_at_units(physical, static_cast<uint32_t>(std::min<int64_t>(character, INT32_MAX)), encoding_);
    spot.line = static_cast<int32_t>(line) + 1;
    spot.column = reader_column_of_byte(physical, byte);
    // Holds only the text before the cursor, from which completion() chooses its names.
    spot.line_text = std::string(physical.substr(0, byte));
    spot.occurrence = spot.analysis->at(spot.file, spot.line, spot.column);
    return spot;
}

// ---- Definition -----------------------------------------------------------------

json Server::definition(const json& params) {
    Spot spot = spot_at(params);
    if (!spot.occurrence) return nullptr;
    const Analysis& a = *spot.analysis;
    const Occurrence& o = *spot.occurrence;
    const std::string& name = a.name_of(o);
    switch (o.kind) {
    case Occurrence::REFERENCE: {
        const auto& ref = a.record().references[o.index];
        // Only a macro set in a makefile has a place to go to; one from the environment, the
        // command line or the predefined set has none.
        if (ref.source != MacroSource::MAKEFILE || ref.definition < 0) return nullptr;
        return location_of(a, a.record().definitions[ref.definition].place);
    }
    case Occurrence::DEFINITION:
    case Occurrence::INFERENCE_RULE: return location_of(a, o.place);
    case Occurrence::TARGET:
    case Occurrence::DEPENDENCY: {
        // The lookup goes by name, so a dependency leads to the rule that makes it, not to its own
        // place.
        RecordedPlace place = a.target_definition(name);
        if (place.file < 0) return nullptr;
        return location_of(a, place);
    }
    case Occurrence::INCLUDE:
        return {{"uri", uri_of_path(a.paths()[o.index])},
                {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}}};
    }
    return nullptr;
}

// ---- Hover ------------------------------------------------------------------------

json Server::hover(const json& params) {
    Spot spot = spot_at(params);
    if (!spot.occurrence) return nullptr;
    return {{"contents", {{"kind", "markdown"}, {"value", hover_text(spot)}}},
            {"range", range_of(*spot.analysis, spot.occurrence->place)}};
}

std::string Server::hover_text(const Spot& spot) {
    const Analysis& a = *spot.analysis;
    const Occurrence& o = *spot.occurrence;
    const std::string& name = a.name_of(o);
    switch (o.kind) {
    case Occurrence::REFERENCE: {
        const auto& ref = a.record().references[o.index];
        std::string text = "**$(" + name + ")** at this line:\n\n" + fenced(ref.value) + "\n\n";
        switch (ref.source) {
        case MacroSource::MAKEFILE:
            return text + "Defined at " + place_text(a, a.record().definitions[ref.definition].place) + ".";
        case MacroSource::COMMAND_LINE: return text + "Given on the command line (it wins over the makefile).";
        case MacroSource::ENVIRONMENT: return text + "From the environment: the makefile does not define it.";
        case MacroSource::PREDEFINED: return text + "Predefined.";
        // Leaves the switch so that the text built above, with its value block, is replaced by the
        // sentence below.
        case MacroSource::UNDEFINED: break;
        }
        text = "**$(" + name + ")** is not defined at this line and expands to nothing.";
        if (const auto* later = a.any_definition(name))
            text += " It is defined further down, at " + place_text(a, later->place) + ".";
        return text;
    }
    case Occurrence::DEFINITION: {
        const auto& d = a.record().definitions[o.index];
        std::string text = "**" + name + "** =\n\n" + fenced(d.value);
        if (d.ignored) text += "\n\nThis definition takes no effect: the command line's " + name + " wins.";
        return text;
    }
    case Occurrence::TARGET:
    case Occurrence::DEPENDENCY: return target_hover(spot, name);
    case Occurrence::INCLUDE: return "**include** " + name + "\n\n`" + a.paths()[o.index] + "`";
    case Occurrence::INFERENCE_RULE: {
        // Counts the targets whose commands the read took from this rule, comparing rule names
        // without regard to case.
        std::size_t made = 0;
        for (const auto& t : a.record().targets)
            if (t.from == CommandsFrom::INFERENCE && folded(t.inference_rule) == folded(name)) ++made;
        return "**inference rule** " + name + "\n\nGives the commands of " + std::to_string(made) + " target" +
               (made == 1 ? "" : "s") + ".";
    }
    }
    return "";
}

std::string Server::target_hover(const Spot& spot, const std::string& name) {
    const Analysis& a = *spot.analysis;
    // A null record means the read holds no target of that name, so the hover describes a plain
    // file. Both outcomes end with the answer of workspace_.question() for the spot's root.
    const tarvo::RecordedTarget* t = a.target(name);
    std::string text = "**" + name + "**";
    if (!t) {
        text += "\n\nNo rule and no inference rule makes it: a file that must exist.";
        return text + "\n\n`tarvo -q " + name + "` answers " + workspace_.question(spot.root, name) + ".";
    }
    text += "\n\nDepends on: ";
    if (t->dependency_count == 0) text += "nothing";
    // end moves just past the blank after each name shown, so the string must have a blank after
    // every name, the last one too. For "a.obj b.obj " and a count of 2 it goes to 6 and then 12,
    // and the first 11 bytes are shown.
    std::size_t end = 0;
    for (std::size_t i = 0; i < t->dependency_count && i < MOST_DEPENDENCIES_SHOWN; ++i)
        end = t->dependencies.find(' ', end) + 1;
    // With no names end is still 0, and the test keeps end - 1 from wrapping round and taking the
    // whole string.
    text += t->dependencies.substr(0, end > 0 ? end - 1 : 0);
    if (t->dependency_count > MOST_DEPENDENCIES_SHOWN)
        text += " and " + std::to_string(t->dependency_count - MOST_DEPENDENCIES_SHOWN) + " more";
    std::string where = (t->rule_file >= 0 ? a.shown_name(t->rule_file) : "?") + ":" + std::to_string(t->rule_line);
    switch (t->from) {
    case CommandsFrom::RULE_LINE: text += "\n\nCommands: the rule line at " + where; break;
    case CommandsFrom::INFERENCE:
        text += "\n\nCommands: the inference rule " + t->inference_rule + " at " + where + ", from " + t->source;
        break;
    case CommandsFrom::DEFAULT: text += "\n\nCommands: .DEFAULT's, at " + where; break;
    case CommandsFrom::NONE: text += "\n\nCommands: none"; break;
    }
    text += "\n\n`tarvo -q " + name + "` answers " + workspace_.question(spot.root, name) + ".";
    return text;
}

// ---- Completion -----------------------------------------------------------------

json Server::completion(const json& params) {
    Spot spot = spot_at(params);
    json items = json::array();
    if (!spot.analysis) return {{"isIncomplete", false}, {"items", items}};
    const Analysis& a = *spot.analysis;
    const std::string& before = spot.line_text;
    // The word to complete begins after the last separator: "all: main.obj ut" gives the prefix
    // "ut". Without a separator find_last_of returns npos, and adding 1 wraps it to 0, so the
    // whole text is the prefix.
    std::size_t word_start = before.find_last_of(" \t:;=()$") + 1;
    if (word_start > before.size()) word_start = 0;
    std::string prefix = before.substr(word_start);
    bool incomplete = false;
    auto add = [&](const std::string& label, int kind, const std::string& detail) {
        // The flag is raised only when a name beyond the limit turns up, so a list of exactly 1000
        // still counts as complete.
        if (items.size() >= MOST_COMPLETIONS) {
            incomplete = true;
            return;
        }
        items.push_back({{"label", label}, {"kind", kind}, {"detail", detail}});
    };
    // Only the last "$(" matters: in "$(CC) $(CF" it is still open, so the cursor is in a
    // reference, while in "$(CC) " it is closed.
    std::size_t open = before.rfind("$(");
    bool in_reference = open != std::string::npos && before.find(')', open) == std::string::npos;
    bool command_line = !before.empty() && (before[0] == '\t' || before[0] == ' ');
    // The order of the branches matters: an open reference offers macro names even on a command
    // line, and a "$" just typed there offers the automatic macros. Other spots on a command line
    // get no names.
    if (in_reference) {
        // A macro defined more than once is listed once, with the value of its first definition.
        // The prefix must match in case too.
        std::unordered_set<std::string> seen;
        for (const auto& d : a.record().definitions)
            if (d.name.compare(0, prefix.size(), prefix) == 0 && seen.insert(d.name).second)
                add(d.name, 6, d.value);
        for (const auto& r : a.record().references)
            if (r.source == MacroSource::COMMAND_LINE && r.name.compare(0, prefix.size(), prefix) == 0 &&
                seen.insert(r.name).second)
                add(r.name, 6, r.value);
    } else if (command_line && !before.empty() && before.back() == '$') {
        for (const auto& [macro, detail] : AUTOMATIC_MACROS) add(macro, 6, detail);
    } else if (!command_line) {
        bool dependencies = before.find(':') != std::string::npos;
        if (!dependencies)
            for (const auto& [special, detail] : SPECIAL_NAMES)
                if (starts_with_folded(special, prefix)) add(special, 14, detail);
        // The names the makefile's rule lines give, each once, as the dialect compares them.
        std::unordered_set<std::string> seen;
        // Dependencies are offered as well as targets. Names that differ only in case share one
        // entry, in the spelling met first.
        for (const auto& rule : a.record().rule_lines)
            for (const auto* names : {&rule.targets, &rule.dependencies})
                for (const auto& n : *names)
                    if (starts_with_folded(n.name, prefix) && seen.insert(folded(n.name)).second)
                        add(n.name, 17, "target");
    }
    return {{"isIncomplete", incomplete}, {"items", items}};
}

// ---- Symbols and references ---------------------------------------------------------

json Server::document_symbols(const json& params) {
    lines_cache_.clear();
    std::string path = path_of_uri(params.at("textDocument").at("uri").get<std::string>());
    json symbols = json::array();
    const Analysis* a = workspace_.analysis(workspace_.root_of(path));
    int32_t file = a ? a->file_of(path) : -1;
    if (file < 0) return symbols;
    std::unordered_set<std::string> seen;
    for (const Occurrence* o : a->occurrences_of(file)) {
        int kind;
        const std::string& name = a->name_of(*o);
        switch (o->kind) {
        case Occurrence::TARGET: kind = 12; break;      // Function
        case Occurrence::DEFINITION: kind = 13; break;  // Variable
        case Occurrence::INFERENCE_RULE: kind = 6; break;  // Method
        default: continue;
        }
        // The kind in the key keeps a target and a macro of one name apart: target All gives
        // "12all" and macro All gives "13All". Occurrences come in line order, so the first of
        // equal keys is the one listed.
        std::string key = std::to_string(kind) + (kind == 12 ? folded(name) : name);
        if (!seen.insert(key).second) continue;
        json range = range_of(*a, o->place);
        symbols.push_back({{"name", name}, {"kind", kind}, {"range", range}, {"selectionRange", range}});
    }
    return symbols;
}

json Server::references(const json& params) {
    Spot spot = spot_at(params);
    json locations = json::array();
    if (!spot.occurrence) return locations;
    const Analysis& a = *spot.analysis;
    const Occurrence& o = *spot.occurrence;
    bool declarations = params.value("context", json::object()).value("includeDeclaration", true);
    std::vector<const Occurrence*> uses;
    // Included files and inference rules match neither branch and give an empty list.
    if (o.kind == Occurrence::REFERENCE || o.kind == Occurrence::DEFINITION) uses = a.macro_uses(a.name_of(o));
    else if (o.kind == Occurrence::TARGET || o.kind == Occurrence::DEPENDENCY) uses = a.target_uses(a.name_of(o));
    for (const Occurrence* use : uses) {
        // Each definition of a macro and each rule line with the name as a target counts as a
        // declaration, so leaving these out keeps just macro references and dependencies.
        bool declaration = use->kind == Occurrence::DEFINITION || use->kind == Occurrence::TARGET;
        if (declaration && !declarations) continue;
        locations.push_back(location_of(a, use->place));
    }
    return locations;
}

}  // namespace tarvo_lsp
