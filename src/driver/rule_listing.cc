/*
 * Walks the rule targets kept by the reader, then the database, and sends the host one event per
 * distinct target or inference rule.
 */
#include "driver/rule_listing.h"

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "host/events.h"
#include "host/instance.h"

namespace tarvo {

namespace {

void report(int32_t kind, const char* name, const SourcePosition& where) {
    TarvoRuleEvent event{};
    event.size = sizeof event;
    event.kind = kind;
    event.name = name;
    event.file = where.file;
    event.line = where.line;
    report_rule(event);
}

}  // namespace

void report_rules() {
    const Database& db = run().db;
    // The rule line that gave a target its commands, else its first one.
    std::unordered_map<const Target*, SourcePosition> first_lines;
    std::vector<const Target*> order;
    for (const RuleTarget& r : run().reader.rule_targets)
        if (first_lines.emplace(r.target, r.where).second) order.push_back(r.target);
    // A default target without commands or a rule line gets a value-initialized position from the
    // lookup.
    auto position = [&](const Target* t) { return has_commands(t) ? t->commands->where : first_lines[t]; };
    for (const Target* t : order)
        if (t != db.default_target) report(TARVO_RULE_TARGET, t->name(), position(t));
    if (const Target* d = db.default_target) report(TARVO_RULE_DEFAULT, d->name(), position(d));
    for (const ImplicitRule* r = db.implicit_rules; r; r = r->next) {
        // This buffer lasts for one pass of the loop, so the event's name pointer does too;
        // suffixes "c" and "obj" give ".c.obj".
        char name[2 * sizeof r->from_suffix + 2];
        std::snprintf(name, sizeof name, ".%s.%s", r->from_suffix, r->to_suffix);
        report(TARVO_RULE_INFERENCE, name, r->commands->where);
    }
}

}  // namespace tarvo
