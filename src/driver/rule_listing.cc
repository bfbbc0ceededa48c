#include "driver/rule_listing.h"

#include <cstdio>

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

// The rule line that gave the target its commands, else its first one.
const SourcePosition& rule_position(const Target* target) {
    return has_commands(target) ? target->commands->where : target->first_rule;
}

}  // namespace

void report_rules() {
    const Database& db = run().db;
    for (const Target* t = db.target_list; t; t = t->next)
        if (t->first_rule.file && t != db.default_target) report(TARVO_RULE_TARGET, t->name, rule_position(t));
    if (const Target* d = db.default_target) report(TARVO_RULE_DEFAULT, d->name, rule_position(d));
    for (const ImplicitRule* r = db.implicit_rules; r; r = r->next) {
        char name[2 * sizeof r->from_suffix + 2];
        std::snprintf(name, sizeof name, ".%s.%s", r->from_suffix, r->to_suffix);
        report(TARVO_RULE_INFERENCE, name, r->commands->where);
    }
}

}  // namespace tarvo
