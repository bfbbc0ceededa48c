// --graph: the goals' dependency graph after inference, in Graphviz DOT. A
// dry run in which every target that would be made counts as newer after
// it, so "out of date" marks what a build would make. A dependency that
// the build log recorded, and that makes its target out of date, is drawn
// dashed: the library names that one of a target's recorded dependencies.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console_output.h"
#include "ide_modes.h"

namespace tarvo_cli {

namespace {

// name as a DOT string: quoted, the quote and backslash escaped (in a label
// a backslash starts an escape of its own), control characters as
// character references.
std::string dot_string(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "&#" + std::to_string(byte) + ";";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::vector<std::string> blank_separated(const char* text) {
    std::vector<std::string> names;
    std::string name;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p != ' ') name += *p;
        else if (!name.empty()) names.push_back(std::move(name)), name.clear();
    }
    if (!name.empty()) names.push_back(name);
    return names;
}

struct Node {
    std::string name;
    bool out_of_date = false;
    std::vector<std::string> dependencies;
    std::string source;  // the inference rule's source, among the dependencies
    // Dependencies the build log recorded that make it out of date.
    std::vector<std::string> recorded;
};

class GraphMode : public IdeMode {
public:
    void visit(const TarvoVisitEvent& e) override {
        if (!e.target) return;
        auto [at, first] = index_.try_emplace(e.target, nodes_.size());
        if (first) {
            nodes_.push_back(Node{e.target, false, blank_separated(e.dependencies), e.source ? e.source : "", {}});
        }
        Node& node = nodes_[at->second];
        if (e.made) node.out_of_date = true;
        if (e.made && e.reason == TARVO_REASON_RECORDED_NEWER && e.recorded &&
            std::find(node.recorded.begin(), node.recorded.end(), e.recorded) == node.recorded.end())
            node.recorded.push_back(e.recorded);
    }
    // The line of a goal found up to date tells nothing the graph does not,
    // and the graph is all that is asked for.
    bool shows(const char* text) const override {
        constexpr std::string_view head = "Target '", tail = "' is up to date\r\n";
        std::string_view piece = text;
        if (!piece.starts_with(head) || !piece.ends_with(tail)) return true;
        auto at = index_.find(std::string(piece.substr(head.size(), piece.size() - head.size() - tail.size())));
        return at == index_.end() || nodes_[at->second].out_of_date;
    }
    int finish(int status) override {
        if (status != 0) return status;
        if (lost_event) {
            print_error_line("out of memory; no graph shown");
            return 1;
        }
        std::string dot = text();
        write_all(1, dot.data(), dot.size());
        return 0;
    }

private:
    std::string text() const {
        std::string out =
            "digraph build {\n"
            "  rankdir=LR;\n"
            "  node [shape=box, style=filled, fillcolor=\"#ffffff\", fontname=\"Helvetica\"];\n";
        for (const Node& n : nodes_) {
            std::string name = dot_string(n.name);
            out += "  " + name + " [label=" + name;
            if (n.out_of_date) out += ", fillcolor=\"#f4c7c3\", tooltip=\"out of date\"";
            out += "];\n";
        }
        for (const Node& n : nodes_) {
            for (const std::string& d : n.dependencies) {
                out += "  " + dot_string(n.name) + " -> " + dot_string(d);
                if (d == n.source) out += " [style=dashed, label=\"inferred\"]";
                out += ";\n";
            }
            for (const std::string& d : n.recorded)
                out += "  " + dot_string(n.name) + " -> " + dot_string(d) + " [style=dashed, label=\"recorded\"];\n";
        }
        return out + "}\n";
    }

    std::vector<Node> nodes_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

std::unique_ptr<IdeMode> make_graph_mode() { return std::make_unique<GraphMode>(); }

}  // namespace tarvo_cli
